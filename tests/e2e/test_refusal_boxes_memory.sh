# 300 printed cards whose files cannot be deleted (an immutable spool
# folder) queue 300 refusals while the first box is open. Closing the boxes
# one after another keeps the program's memory flat: a closed box is gone
# before the next one opens. The resident size after the 10th box closed and
# after the 250th differ by less than 15 MB.
source "$(dirname "$0")/lib.sh" "$@"

CARDS=300
FIRST=10
LAST=250
LIMIT_KB=$((15 * 1024))

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=20
# Written before the program starts, so each is written in place.
for ((n = 1; n <= CARDS; n++)); do
  printf -v name 'card%03d' "$n"
  printf "$name L%s\n" 1 2 3 4 5 6 7 8 >"$E2E_SPOOL/$name.car"
done
chattr +i "$E2E_SPOOL" || { e2e_log "SKIP: the file system of $E2E_SPOOL cannot make a folder immutable"; exit 0; }
# The harness's cleanup removes the folder: it must be mutable again first.
trap 'rc=$?; set +e; chattr -i "$E2E_SPOOL" 2>/dev/null; (exit $rc); e2e_cleanup' EXIT
e2e_start_program

e2e_wait_for "the first refusal" 15 error_box_shown
e2e_wait_for "all $CARDS cards to print while the first box is open" 150 job_count_at_least $CARDS

resident_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$E2E_PID/status"; }

# Each box takes the keyboard focus when it opens (no window manager runs):
# the box is the focused window once it is not the one just closed.
closed=0
box=
next_box_focused() {
  box=$(xdotool getwindowfocus 2>/dev/null) || return 1
  ((box > 1 && box != closed)) && [ "$(xprop -id "$box" WM_NAME 2>/dev/null)" = 'WM_NAME(STRING) = "morvika"' ]
}

# Closes the focused box with its default button and waits for the next.
close_box_for_next() {
  xdotool key --clearmodifiers Return
  closed=$box
  e2e_poll_until 3 next_box_focused && return 0
  # A key pressed before the box could take it is pressed once more.
  window_gone "$closed" || xdotool key --clearmodifiers Return
  e2e_poll_until 10 next_box_focused
}

e2e_step "closing $LAST boxes"
e2e_poll_until 10 next_box_focused || e2e_fail "the first box does not have the keyboard focus"
for ((n = 1; n <= LAST; n++)); do
  close_box_for_next || e2e_fail "no box followed box $n"
  if ((n == FIRST || n == LAST)); then
    rss[n]=$(resident_kb)
    e2e_log "+${SECONDS}s resident after box $n closed: ${rss[n]} kB"
  fi
done
e2e_expect_running "after $LAST boxes"
grown=$((rss[LAST] - rss[FIRST]))
((grown < LIMIT_KB)) || e2e_fail "the resident size grew by $grown kB from box $FIRST to box $LAST"

kill -TERM "$E2E_PID"
e2e_expect_exit_code 0

e2e_pass
