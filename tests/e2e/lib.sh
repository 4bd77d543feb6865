# Shared harness of the end-to-end tests: sourced by each tests/e2e/test_*.sh,
# which is run as `bash test_<name>.sh <path-to-built-morvika>`.
#
# It gives every test its own virtual display (Xvfb) with an XEmbed tray host
# (trayer), its own private CUPS server, an app folder holding a copy of the
# executable and its INI file, a spool folder, and helpers to drive and watch
# the program with xdotool and xwininfo. Everything it starts is stopped and
# every temporary folder removed when the test ends, however it ends.
#
# Waits poll with a timeout; no fixed sleep stands in for an assertion. Every
# outside tool runs under a time limit, and a watchdog stops a test that runs
# too long, saying which step it was on and what each of its processes was
# waiting in, so a hang is reported as a failure with its cause.

set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
  echo "usage: bash $0 <path-to-built-morvika>" >&2
  exit 2
fi

E2E_EXE=$(readlink -f "$1")
E2E_NAME=$(basename "$0" .sh)
E2E_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Short, so the CUPS socket path below stays within the unix socket limit.
E2E_TMP=$(mktemp -d /tmp/e2e.XXXXXX)
E2E_APP=$E2E_TMP/app
E2E_SPOOL=$E2E_TMP/spool
E2E_OUT=$E2E_TMP/out
E2E_LOG=$E2E_TMP/program.log
# Screenshots go into the build folder that holds the executable, never into
# the source tree or wherever the test was started from.
E2E_SHOTS=${E2E_SHOTS:-$(dirname "$E2E_EXE")/e2e-artifacts}
E2E_PID=
E2E_RC=
E2E_XVFB_PID=
E2E_TRAYER_PID=
E2E_CUPS_DIR=
E2E_CUPS_SOCKET=
mkdir -p "$E2E_APP" "$E2E_SPOOL" "$E2E_OUT" "$E2E_TMP/home" "$E2E_TMP/run"
chmod 0700 "$E2E_TMP/run"

# The program and every tool talk to our display only; nothing of the
# caller's desktop, print system or locale leaks in.
unset DISPLAY QT_QPA_PLATFORM LPDEST PRINTER CUPS_SERVER
export LC_ALL=C.UTF-8

e2e_log() { printf '[%s] %s\n' "$E2E_NAME" "$*" >&2; }

# e2e_step TEXT: notes what the test is doing now, for the log of a failure
# and for the watchdog.
E2E_STEP_FILE=$E2E_TMP/step
e2e_step() {
  printf '%s' "$*" >"$E2E_STEP_FILE"
  e2e_log "+${SECONDS}s $*"
}

# The outside tools, each under a time limit: a display or a file that stops
# answering fails the step that asked instead of hanging the test.
xwininfo() { timeout -k 1 10 xwininfo "$@"; }
xprop() { timeout -k 1 10 xprop "$@"; }
xdpyinfo() { timeout -k 1 10 xdpyinfo "$@"; }
xdotool() { timeout -k 1 20 xdotool "$@"; }
import() { timeout -k 1 20 import "$@"; }
# One thread: OpenMP threads gain nothing on one small image and can only
# contend with the program for the CPU.
tesseract() { OMP_THREAD_LIMIT=1 timeout -k 1 60 tesseract "$@"; }
pdftotext() { timeout -k 1 20 pdftotext "$@"; }

e2e_cleanup() {
  local rc=$?
  set +e
  ((rc == 0)) || e2e_log "ended with exit code $rc; last step: $(cat "$E2E_STEP_FILE" 2>/dev/null)"
  [ -n "$E2E_PID" ] && e2e_stop_process "$E2E_PID" KILL
  e2e_stop_process "$E2E_TRAYER_PID" TERM
  e2e_stop_process "$E2E_XVFB_PID" TERM
  [ -n "$E2E_CUPS_DIR" ] && timeout -k 1 10 "$E2E_TOP/scripts/private-cups" stop "$E2E_CUPS_DIR" >/dev/null 2>&1
  rm -rf "$E2E_TMP"
  e2e_stop_watchdog
  exit "$rc"
}
trap e2e_cleanup EXIT
# A failing command of the test script itself names itself before the exit.
trap 'e2e_log "FAIL: exit code $? from line $LINENO: $BASH_COMMAND"' ERR
trap 'exit 130' INT
trap 'exit 143' TERM

# e2e_stop_process PID SIGNAL: ends a background process of ours with
# SIGNAL, and with SIGKILL when it is still there after 5 s. Never waits
# longer than 10 s in all.
e2e_stop_process() {
  local pid=$1 signal=$2 _
  [ -n "$pid" ] || return 0
  kill "-$signal" "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 200); do
    process_alive "$pid" || break
    ((_ == 100)) && kill -KILL "$pid" 2>/dev/null
    sleep 0.05
  done
  process_alive "$pid" || wait "$pid" 2>/dev/null || true
}

# True while PID exists and has not ended (an ended process not yet waited
# for is a zombie).
process_alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# ---------------------------------------------------------------- watchdog

# The processes started by the shell PID, at any depth, one pid a line.
e2e_descendants() {
  ps -eo pid=,ppid= | awk -v root="$1" '
    {parent[$1] = $2}
    END {
      for (p in parent) {
        for (q = parent[p]; q > 1; q = parent[q]) if (q == root) {print p; break}
      }
    }'
}

# Stops the test after E2E_LIMIT seconds (below the test runner's own limit):
# reports the step it was on, what each of its processes was waiting in and
# what the program wrote, then ends the processes that hold it, so that the
# test fails and cleans up instead of being killed silently.
E2E_LIMIT=${E2E_LIMIT:-240}
e2e_watchdog() {
  set +eu
  local main=$1 me=$BASHPID
  sleep "$E2E_LIMIT" </dev/null >/dev/null 2>&1 &
  wait $!
  e2e_log "FAIL: still running after ${E2E_LIMIT}s, at: $(cat "$E2E_STEP_FILE" 2>/dev/null)"
  e2e_log "its processes (pid, state, waiting in, command) and their kernel stacks:"
  local pid held=()
  for pid in $(e2e_descendants "$main"); do
    ((pid == me)) && continue
    [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$me" ] && continue
    ps -o pid=,stat=,wchan:32=,args= -p "$pid" >&2
    sed 's/^/        /' "/proc/$pid/stack" >&2 2>/dev/null
    held+=("$pid")
  done
  if [ -s "$E2E_TMP/displayfd" ]; then
    local display=":$(tr -dc '0-9' <"$E2E_TMP/displayfd")"
    if DISPLAY=$display timeout -k 1 5 xdpyinfo >/dev/null 2>&1; then
      e2e_log "the display $display answers"
    else
      e2e_log "the display $display does not answer"
    fi
  fi
  e2e_show_logs
  # The shell runs its exit handler once the command it waits on has ended.
  ((${#held[@]})) && kill -TERM "${held[@]}" 2>/dev/null
  kill -TERM "$main" 2>/dev/null
  sleep 15 </dev/null >/dev/null 2>&1
  kill -0 "$main" 2>/dev/null || return 0
  e2e_log "the test did not end on request: killing it"
  kill -KILL $(e2e_descendants "$main" | grep -vx "$me") "$main" 2>/dev/null
  timeout -k 1 10 "$E2E_TOP/scripts/private-cups" stop "$E2E_TMP/c" >/dev/null 2>&1
}
e2e_stop_watchdog() {
  [ -n "${E2E_WATCHDOG_PID:-}" ] || return 0
  local sleeper
  sleeper=$(ps -o pid= --ppid "$E2E_WATCHDOG_PID" 2>/dev/null)
  kill -TERM "$E2E_WATCHDOG_PID" $sleeper 2>/dev/null
  wait "$E2E_WATCHDOG_PID" 2>/dev/null
  E2E_WATCHDOG_PID=
}

# What the program, the display server and the tray host wrote.
e2e_show_logs() {
  if [ -s "$E2E_LOG" ]; then
    e2e_log "program output:"
    sed 's/^/    /' "$E2E_LOG" >&2
  fi
  local log
  for log in xvfb trayer; do
    if [ -s "$E2E_TMP/$log.log" ]; then
      e2e_log "$log output:"
      tail -n 20 "$E2E_TMP/$log.log" | sed 's/^/    /' >&2
    fi
  done
}

# Report a failure with what the program wrote and end the test.
e2e_fail() {
  e2e_log "FAIL: $*"
  e2e_show_logs
  if [ -n "${DISPLAY:-}" ]; then
    mkdir -p "$E2E_SHOTS"
    local shot=$E2E_SHOTS/$E2E_NAME-failure.png
    import -window root "$shot" 2>/dev/null && e2e_log "screen at the failure: $shot"
  fi
  exit 1
}

e2e_pass() { e2e_log "PASS"; }

# e2e_wait_for DESCRIPTION TIMEOUT_SECONDS COMMAND...: polls COMMAND until it
# succeeds; fails the test when it has not succeeded in time.
e2e_wait_for() {
  local what=$1 timeout=$2
  shift 2
  e2e_step "waiting for: $what"
  local deadline=$((SECONDS + timeout))
  while ! "$@"; do
    ((SECONDS < deadline)) || e2e_fail "timed out after ${timeout}s waiting for: $what"
    sleep 0.05
  done
}

# e2e_holds_for MILLISECONDS COMMAND...: COMMAND succeeds at every poll
# during the whole period (shows that something does NOT happen).
e2e_holds_for() {
  local ms=$1
  local end=$(($(date +%s%N) + ms * 1000000))
  shift
  e2e_step "checking for ${ms} ms that $* holds"
  while (($(date +%s%N) < end)); do
    "$@" || return 1
    sleep 0.05
  done
  "$@"
}

# ---------------------------------------------------------------- display

# e2e_start_display [--no-tray-host]: starts Xvfb on a free display (chosen
# by the server itself) and, unless told not to, the tray host, and waits
# until they answer. The screen is E2E_SCREEN pixels (WIDTHxHEIGHT), 1024x768
# unless set.
e2e_start_display() {
  local fdfile=$E2E_TMP/displayfd
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1024x768}x24" -nolisten tcp 3>"$fdfile" >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  e2e_wait_for "Xvfb to pick a display" 10 test -s "$fdfile"
  DISPLAY=":$(tr -dc '0-9' <"$fdfile")"
  export DISPLAY
  e2e_wait_for "Xvfb on $DISPLAY" 10 xdpyinfo_ok
  [ "${1:-}" = --no-tray-host ] || e2e_start_tray_host
}

# e2e_start_tray_host [EDGE ALIGN]: starts the XEmbed tray host (a panel with
# a notification area) on the screen's EDGE (top, bottom; top unless told),
# aligned ALIGN (left, right; right unless told), and waits for its panel.
e2e_start_tray_host() {
  trayer --edge "${1:-top}" --align "${2:-right}" --widthtype request --height 32 >>"$E2E_TMP/trayer.log" 2>&1 &
  E2E_TRAYER_PID=$!
  e2e_wait_for "the tray host's panel" 10 tray_panel_present
}

# Ends the tray host and waits until its panel has gone.
e2e_stop_tray_host() {
  e2e_stop_process "$E2E_TRAYER_PID" TERM
  E2E_TRAYER_PID=
  e2e_wait_for "the tray host's panel to go" 10 tray_panel_absent
}

# The tray host's panel is there; a host that has ended fails the test.
tray_panel_present() {
  process_alive "$E2E_TRAYER_PID" || e2e_fail "the tray host ended"
  e2e_tree | grep '"panel": ("panel" "trayer")' >/dev/null
}
tray_panel_absent() { ! e2e_tree | grep '"panel": ("panel" "trayer")' >/dev/null; }

xdpyinfo_ok() { xdpyinfo >/dev/null 2>&1; }

# ---------------------------------------------------------------- printing

# e2e_start_cups [QUEUE...]: a private CUPS server whose queues write each
# job's document as $E2E_OUT/job-<id>.pdf; the first queue is the default.
e2e_start_cups() {
  E2E_CUPS_DIR=$E2E_TMP/c
  mkdir -p "$E2E_CUPS_DIR"
  E2E_CUPS_SOCKET=$("$E2E_TOP/scripts/private-cups" start "$E2E_CUPS_DIR" "$E2E_OUT" "${@:-Cards}" | sed -n 1p) ||
    e2e_fail "the private CUPS server did not start"
}

# e2e_freeze_cups / e2e_thaw_cups: stops the private server's process
# (SIGSTOP), so that it holds every connection and answers nothing, and lets
# it run again. The cleanup always continues it before stopping it.
e2e_freeze_cups() { kill -STOP "$(cat "$E2E_CUPS_DIR/cupsd.pid")"; }
e2e_thaw_cups() { kill -CONT "$(cat "$E2E_CUPS_DIR/cupsd.pid")"; }

# e2e_stop_cups / e2e_restart_cups: ends the private server, so that a client
# finds nothing listening, and starts it again in the same folder, with the
# same queues and default.
e2e_stop_cups() { timeout -k 1 10 "$E2E_TOP/scripts/private-cups" stop "$E2E_CUPS_DIR" >/dev/null; }
e2e_restart_cups() {
  timeout -k 1 30 "$E2E_TOP/scripts/private-cups" start "$E2E_CUPS_DIR" "$E2E_OUT" >/dev/null ||
    e2e_fail "the private CUPS server did not start again"
}

# The queue of the newest job the private server holds (ask it only while it
# runs).
e2e_newest_job_queue() {
  CUPS_SERVER=$E2E_CUPS_SOCKET timeout -k 1 10 lpstat -W all -o | awk '{print $1}' |
    sed -n 's/^\(.*\)-\([0-9][0-9]*\)$/\2 \1/p' | sort -n | tail -n 1 | cut -d' ' -f2-
}

# e2e_wait_closing_boxes DESCRIPTION TIMEOUT_SECONDS COMMAND...: as
# e2e_wait_for, closing each error box that opens meanwhile (its text is
# logged).
e2e_wait_closing_boxes() {
  local what=$1 timeout=$2 box
  shift 2
  e2e_step "waiting for: $what (closing boxes)"
  local deadline=$((SECONDS + timeout))
  while ! "$@"; do
    ((SECONDS < deadline)) || e2e_fail "timed out after ${timeout}s waiting for: $what"
    box=$(e2e_error_box)
    if [ -n "$box" ]; then
      e2e_log "closing an error box: $(e2e_window_text "$box" | tr '\n' ' ')"
      e2e_close_box "$box"
    fi
    sleep 0.05
  done
}

# The number of jobs the private server holds, in any state (ask it only
# while it runs).
e2e_server_job_count() {
  CUPS_SERVER=$E2E_CUPS_SOCKET timeout -k 1 10 lpstat -W all -o | grep -c . || true
}

# Prints a first card and waits until it is printed and deleted: proves the
# program up and printing (its printer list built) before a test goes on.
e2e_print_first_card() {
  e2e_card_lines First | e2e_card "$E2E_SPOOL/first.car"
  e2e_wait_for "the first card to print" 20 job_count_at_least 1
  e2e_wait_for "the first card to be deleted" 10 eval '[ ! -e "$E2E_SPOOL/first.car" ]'
}

# The job files written so far, in job id order, one path per line.
e2e_jobs() {
  find "$E2E_OUT" -maxdepth 1 -name 'job-*.pdf' -printf '%f\n' | sed 's/^job-\([0-9]*\)\.pdf$/\1/' | sort -n |
    sed "s|^|$E2E_OUT/job-|; s|$|.pdf|"
}

e2e_job_count() { e2e_jobs | grep -c . || true; }

job_count_at_least() { (($(e2e_job_count) >= $1)); }

# The text lines of a job's one-page PDF, top to bottom, one a line as
# "TOP BOTTOM LEFT RIGHT TEXT": the box of the line's words in millimetres
# from the page's top-left corner, then its words joined by single spaces.
# Words belong to one line when their boxes share their top.
e2e_pdf_lines() {
  pdftotext -bbox "$1" - 2>/dev/null | awk -F'"' '
    /<word / {
      x0 = $2; y0 = $4; x1 = $6; y1 = $8
      w = $9; sub(/^>/, "", w); sub(/<\/word>.*/, "", w)
      gsub(/&amp;/, "\\&", w); gsub(/&lt;/, "<", w); gsub(/&gt;/, ">", w); gsub(/&quot;/, "\"", w); gsub(/&apos;/, "\047", w)
      key = sprintf("%.2f", y0)
      if (!(key in text)) { top[key] = y0; bottom[key] = y1; left[key] = x0; right[key] = x1; text[key] = w }
      else {
        text[key] = text[key] " " w
        if (x0 < left[key]) left[key] = x0
        if (x1 > right[key]) right[key] = x1
        if (y1 > bottom[key]) bottom[key] = y1
      }
    }
    END {
      mm = 25.4 / 72
      for (k in text) printf "%.3f %.3f %.3f %.3f %s\n", top[k] * mm, bottom[k] * mm, left[k] * mm, right[k] * mm, text[k]
    }' | sort -n -k1,1
}

# ---------------------------------------------------------------- the app

# e2e_write_ini [KEY=VALUE | KEY ...]: writes the INI beside the executable
# copy: section [TELA] with a working configuration (the spool folder, a
# 300 ms poll, the default printer, the design positions of the fields),
# where KEY=VALUE replaces a key's value and a bare KEY leaves the key out.
e2e_write_ini() {
  local -A ini=([PATH]=$E2E_SPOOL [TIME]=300 [IMPRESSORA]="")
  local tops=(1.852 7.144 12.965 18.256 23.813 28.575 33.867 38.894) n
  for n in 1 2 3 4 5 6 7 8; do
    ini[TOP$n]=${tops[n - 1]}
    ini[LEFT$n]=8.731
  done
  local arg
  for arg in "$@"; do
    if [[ $arg == *=* ]]; then ini[${arg%%=*}]=${arg#*=}; else unset "ini[$arg]"; fi
  done
  {
    echo "[TELA]"
    local key
    for key in PATH TIME IMPRESSORA TOP1 TOP2 TOP3 TOP4 TOP5 TOP6 TOP7 TOP8 \
      LEFT1 LEFT2 LEFT3 LEFT4 LEFT5 LEFT6 LEFT7 LEFT8; do
      [ -n "${ini[$key]+set}" ] && printf '%s=%s\r\n' "$key" "${ini[$key]}"
    done
  } >"$E2E_APP/morvika.INI"
}

# Copies the executable into the app folder (no INI yet).
e2e_make_app() { cp "$E2E_EXE" "$E2E_APP/morvika"; }

# Starts the program in the background from the test's folder, with a
# private home, our display and our print server.
e2e_start_program() {
  [ -x "$E2E_APP/morvika" ] || e2e_make_app
  (
    cd "$E2E_TMP"
    exec env HOME="$E2E_TMP/home" XDG_RUNTIME_DIR="$E2E_TMP/run" DBUS_SESSION_BUS_ADDRESS=disabled: \
      ${E2E_CUPS_SOCKET:+CUPS_SERVER="$E2E_CUPS_SOCKET"} "$E2E_APP/morvika"
  ) >"$E2E_LOG" 2>&1 &
  E2E_PID=$!
  E2E_RC=
}

# True while the program's process exists and has not ended.
e2e_program_running() { [ -n "$E2E_PID" ] && process_alive "$E2E_PID"; }

program_ended() { ! e2e_program_running; }

# e2e_wait_exit [TIMEOUT]: waits for the program to end; sets E2E_RC.
e2e_wait_exit() {
  e2e_wait_for "the program to end" "${1:-10}" program_ended
  E2E_RC=0
  wait "$E2E_PID" || E2E_RC=$?
}

# e2e_expect_exit_code CODE [TIMEOUT]
e2e_expect_exit_code() {
  e2e_wait_exit "${2:-10}"
  [ "$E2E_RC" = "$1" ] || e2e_fail "the program ended with exit code $E2E_RC, expected $1"
}

e2e_expect_running() { e2e_program_running || e2e_fail "the program ended unexpectedly: $*"; }

# ---------------------------------------------------------------- windows

# The whole window tree. xwininfo fails when a window goes away while it walks
# the tree (a tooltip, a closing menu), so it is asked again.
e2e_tree() {
  local out _
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    if out=$(xwininfo -root -tree 2>/dev/null); then
      printf '%s\n' "$out"
      return 0
    fi
    sleep 0.02
  done
  e2e_fail "xwininfo cannot read the window tree"
}

# The visible (viewable) top-level windows of the program named exactly NAME,
# one id a line. The names come from xwininfo, which reads the window title
# the way a window manager would (xdotool misses Qt windows whose only title
# is _NET_WM_NAME, such as the tray menu).
e2e_windows() {
  local w
  for w in $(e2e_tree | NAME=$1 awk '
    /^     0x/ && index($0, "\"" ENVIRON["NAME"] "\": (\"morvika\" ") {print $1}'); do
    xwininfo -id "$w" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null && echo "$w"
  done
  return 0
}

e2e_window() { e2e_windows "$1" | sed -n 1p; }

window_shown() { [ -n "$(e2e_windows "$1")" ]; }
window_not_shown() { [ -z "$(e2e_windows "$1")" ]; }

# "X Y W H" of a window, X and Y absolute.
e2e_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
    END {if (w != "") print x, y, w, h}'
}

# The tray menu: a small top-level window named after the program. Error
# boxes bear the same name, so the menu is told apart by its size.
e2e_menu_window() {
  local w g
  for w in $(e2e_windows morvika); do
    g=$(e2e_geometry "$w") || continue
    set -- $g
    if (($# == 4 && $4 < 60 && $3 < 300)) && ! is_tooltip "$w"; then
      echo "$w"
      return 0
    fi
  done
  return 0
}
# The icon's tip is a small window of the program too.
is_tooltip() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep TOOLTIP >/dev/null; }

menu_shown() { [ -n "$(e2e_menu_window)" ]; }
menu_not_shown() { [ -z "$(e2e_menu_window)" ]; }

# A default-handler error box: a top-level window named after the program
# that is not the menu.
e2e_error_boxes() {
  local w g
  for w in $(e2e_windows morvika); do
    g=$(e2e_geometry "$w") || continue
    set -- $g
    (($# == 4 && ($4 >= 60 || $3 >= 300))) && echo "$w"
  done
  return 0
}
e2e_error_box() { e2e_error_boxes | sed -n 1p; }
error_box_shown() { [ -n "$(e2e_error_box)" ]; }
error_box_not_shown() { [ -z "$(e2e_error_box)" ]; }

# The tray icon: the window named after the program that the tray host has
# embedded, nested below the host's panel. Prints "X Y W H" (absolute).
e2e_tray_icon() {
  e2e_tree | awk '
    /^     0x/ {top = $0}
    !found && /^      +0x[0-9a-f]+ "morvika": \("morvika" "morvika"\)/ && top ~ /"panel": \("panel" "trayer"\)/ {
      split($(NF-1), s, "[x+]"); split($NF, a, "+"); print a[2], a[3], s[1], s[2]; found = 1
    }'
}
tray_icon_present() { [ -n "$(e2e_tray_icon)" ]; }
tray_icon_absent() { [ -z "$(e2e_tray_icon)" ]; }

# e2e_mouse_to X Y: moves the pointer and waits until it is there.
# (xdotool's own --sync waits long when the pointer is already there.)
e2e_mouse_to() {
  xdotool mousemove "$1" "$2"
  e2e_wait_for "the pointer to reach $1,$2" 5 pointer_at "$1" "$2"
}

pointer_at() { [ "$(xdotool getmouselocation | awk '{print $1, $2}')" = "x:$1 y:$2" ]; }

# Moves the pointer to the middle of the tray icon.
e2e_point_at_tray_icon() {
  local g
  g=$(e2e_tray_icon)
  [ -n "$g" ] || e2e_fail "no tray icon in the tray"
  set -- $g
  e2e_mouse_to $(($1 + $3 / 2)) $(($2 + $4 / 2))
}

# e2e_click_tray_icon BUTTON: presses and releases BUTTON on the tray icon.
e2e_click_tray_icon() {
  e2e_point_at_tray_icon
  xdotool mousedown "$1"
  sleep 0.2
  xdotool mouseup "$1"
}

# Opens the tray menu with a right press and release and waits for it.
e2e_open_tray_menu() {
  e2e_click_tray_icon 3
  e2e_wait_for "the tray menu to open" 5 menu_shown
}

# Clicks the menu's one item "Fechar" (the menu holds nothing else).
e2e_choose_fechar() {
  local w g
  w=$(e2e_menu_window)
  [ -n "$w" ] || e2e_fail "the tray menu is not open"
  g=$(e2e_geometry "$w")
  set -- $g
  e2e_mouse_to $(($1 + $3 / 2)) $(($2 + $4 / 2))
  xdotool click 1
}

# Gives a window the keyboard focus and types keys into it.
e2e_key() {
  local w=$1
  shift
  xdotool windowfocus "$w" 2>/dev/null || true
  e2e_wait_for "window $w to take the keyboard focus" 5 has_focus "$w"
  xdotool key --clearmodifiers "$@"
}

has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ]; }

# e2e_close_box WINDOW: confirms a message box with Enter (its OK button is
# the default button) and waits until it has gone.
e2e_close_box() {
  local w=$1
  e2e_key "$w" Return
  e2e_wait_for "box $w to close" 5 window_gone "$w"
}

# True when the window no longer exists or is no longer viewable.
window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null; }

# e2e_screenshot NAME: saves the whole screen as $E2E_SHOTS/NAME.png.
e2e_screenshot() {
  mkdir -p "$E2E_SHOTS"
  local shot=$E2E_SHOTS/$1.png
  import -window root "$shot"
  e2e_log "screenshot: $shot"
}

# ---------------------------------------------------------------- reading boxes

# e2e_window_text WINDOW: the text shown in a window, read from the screen
# with OCR (the boxes offer no other way to read them from outside).
e2e_window_text() {
  local g png=$E2E_TMP/ocr.png
  g=$(e2e_geometry "$1")
  set -- $g
  import -window root -crop "${3}x${4}+${1}+${2}" +repage -resize 300% "$png"
  tesseract "$png" - 2>/dev/null
}

# Letters and digits only, accents dropped, lower case.
ocr_fold() { iconv -f UTF-8 -t ASCII//TRANSLIT 2>/dev/null | tr -cd '[:alnum:]' | tr '[:upper:]' '[:lower:]'; }

# ocr_distance NEEDLE HAYSTACK: the fewest edits that turn NEEDLE into some
# part of HAYSTACK (approximate substring match).
ocr_distance() {
  awk -v n="$1" -v h="$2" 'BEGIN {
    m = length(n); k = length(h)
    for (j = 0; j <= k; j++) prev[j] = 0
    for (i = 1; i <= m; i++) {
      cur[0] = i
      for (j = 1; j <= k; j++) {
        c = prev[j - 1] + (substr(n, i, 1) != substr(h, j, 1))
        if (prev[j] + 1 < c) c = prev[j] + 1
        if (cur[j - 1] + 1 < c) c = cur[j - 1] + 1
        cur[j] = c
      }
      for (j = 0; j <= k; j++) prev[j] = cur[j]
    }
    best = m
    for (j = 0; j <= k; j++) if (prev[j] < best) best = prev[j]
    print best
  }'
}

# e2e_expect_window_text WINDOW TEXT: the window shows TEXT. OCR misreads
# quotes, accents and the odd letter, so the texts are compared on their
# letters and digits, allowing one edit in ten characters.
e2e_expect_window_text() {
  local shown want have dist
  shown=$(e2e_window_text "$1")
  want=$(printf '%s' "$2" | ocr_fold)
  have=$(printf '%s' "$shown" | ocr_fold)
  dist=$(ocr_distance "$want" "$have")
  ((dist * 10 <= ${#want})) || e2e_fail "window $1 does not show \"$2\"; it shows: $shown"
}

# ---------------------------------------------------------------- window manager and frames

# e2e_start_window_manager: starts openbox on our display and waits until it
# manages the screen. It is ended before the display when the test ends.
E2E_WM_PID=
e2e_start_window_manager() {
  HOME=$E2E_TMP/home openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_WM_PID=$!
  e2e_wait_for "the window manager to manage the screen" 10 window_manager_running
  trap 'rc=$?; set +e; e2e_stop_process "$E2E_WM_PID" TERM; (exit $rc); e2e_cleanup' EXIT
}
window_manager_running() {
  process_alive "$E2E_WM_PID" || e2e_fail "the window manager ended: $(tail -n 5 "$E2E_TMP/openbox.log")"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# e2e_poll_until TIMEOUT_SECONDS COMMAND...: polls COMMAND until it succeeds;
# returns 1 when it has not succeeded in time (the caller says what failed).
e2e_poll_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# The program's error boxes at any depth of the window tree (a window
# manager puts each into a frame window of its own), one id a line.
e2e_error_boxes_framed() {
  local w g
  for w in $(e2e_tree | awk '/^ +0x[0-9a-f]+ "morvika": \("morvika" /{print $1}'); do
    xwininfo -id "$w" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null || continue
    g=$(e2e_geometry "$w") || continue
    set -- $g
    (($# == 4 && ($4 >= 60 || $3 >= 300))) && echo "$w"
  done
  return 0
}
framed_error_box_shown() { [ -n "$(e2e_error_boxes_framed)" ]; }

# e2e_frame_geometry WINDOW: "X Y W H" of the window with the frame the
# window manager reports around it (_NET_FRAME_EXTENTS; none without one).
e2e_frame_geometry() {
  local x y w h l=0 r=0 t=0 b=0 extents
  read -r x y w h <<<"$(e2e_geometry "$1")"
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ',')
  [ -n "$extents" ] && read -r l r t b <<<"$extents"
  echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}

# e2e_edge_is_blank WINDOW: no text reaches the window's right edge: the
# last 3 pixel columns inside it hold one colour only.
e2e_edge_is_blank() {
  local x y w h
  read -r x y w h <<<"$(e2e_geometry "$1")"
  [ "$(import -window root -crop "3x${h}+$((x + w - 3))+${y}" +repage -format '%k' info:)" = 1 ]
}

# ---------------------------------------------------------------- spool

# e2e_card FILE: writes the lines read from stdin as a card file, through a
# temporary hidden name, so the program never sees it half written.
e2e_card() {
  local tmp
  tmp=$(dirname "$1")/.writing.$$
  cat >"$tmp"
  mv "$tmp" "$1"
}

# Eight lines of a card whose texts start with PREFIX.
e2e_card_lines() {
  local n
  for n in 1 2 3 4 5 6 7 8; do printf '%s\n' "$1 L$n"; done
}

# Started last, so that it knows every function above.
e2e_watchdog "$$" &
E2E_WATCHDOG_PID=$!
