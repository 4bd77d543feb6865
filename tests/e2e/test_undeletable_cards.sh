# Printed cards whose files cannot be deleted (an immutable spool folder):
# each is printed once, and each refusal is shown once, one box at a time:
# the refusals that come while the first box is open follow it, in order.
# Nothing is printed again afterwards and no file is lost.
source "$(dirname "$0")/lib.sh" "$@"

INTERVAL=300
names=(alfa bravo charlie)

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=$INTERVAL
for name in "${names[@]}"; do e2e_card_lines "$name" | e2e_card "$E2E_SPOOL/$name.car"; done
chattr +i "$E2E_SPOOL" || { e2e_log "SKIP: the file system of $E2E_SPOOL cannot make a folder immutable"; exit 0; }
# The harness's cleanup removes the folder: it must be mutable again first.
trap 'rc=$?; set +e; chattr -i "$E2E_SPOOL" 2>/dev/null; (exit $rc); e2e_cleanup' EXIT
e2e_start_program

box_count() { e2e_error_boxes | grep -c . || true; }
one_box() { (($(box_count) == 1)); }
three_jobs_one_box() { (($(e2e_job_count) == 3)) && one_box; }

e2e_wait_for "the first refusal" 10 error_box_shown
e2e_wait_for "all three cards to print while the first box is open" 15 job_count_at_least 3
e2e_holds_for $((4 * INTERVAL)) three_jobs_one_box ||
  e2e_fail "while the first box was open: $(box_count) boxes, $(e2e_job_count) jobs"

for name in "${names[@]}"; do
  e2e_wait_for "the refusal for $name.car" 10 error_box_shown
  box=$(e2e_error_box)
  e2e_expect_window_text "$box" "Cannot delete file"
  e2e_expect_window_text "$box" "$name.car"
  one_box || e2e_fail "$(box_count) boxes open at once"
  e2e_close_box "$box"
done

nothing_more() { error_box_not_shown && (($(e2e_job_count) == 3)); }
e2e_holds_for $((6 * INTERVAL)) nothing_more ||
  e2e_fail "after the three refusals: another box, or a card printed again ($(e2e_job_count) jobs)"
for name in "${names[@]}"; do
  [ -e "$E2E_SPOOL/$name.car" ] || e2e_fail "$name.car is gone from the immutable folder"
done

e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

e2e_pass
