# A print server that stops answering for longer than a print may wait: the
# print fails after 30 s with one error box that names the server; the box
# can be closed while the next print waits; once the server answers again
# the card prints and is deleted, with no further box.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=300
e2e_start_program
# A first card proves the program up and printing before the server stops.
e2e_card_lines First | e2e_card "$E2E_SPOOL/first.car"
e2e_wait_for "the first card to print" 20 job_count_at_least 1
e2e_wait_for "the first card to be deleted" 10 eval '[ ! -e "$E2E_SPOOL/first.car" ]'

e2e_freeze_cups
e2e_card_lines Late | e2e_card "$E2E_SPOOL/late.car"
dropped=$SECONDS

e2e_wait_for "the time-out error box" 90 error_box_shown
waited=$((SECONDS - dropped))
((waited >= 29)) || e2e_fail "the print gave up after ${waited} s, before its 30 s"
box=$(e2e_error_box)
e2e_expect_window_text "$box" "did not answer within 30 s"
[ -e "$E2E_SPOOL/late.car" ] || e2e_fail "the card left the spool folder although it was not printed"
box_count() { e2e_error_boxes | grep -c . || true; }
one_box() { (($(box_count) == 1)) && e2e_program_running; }
# The next tick waits on the server inside the box; no second box opens.
e2e_holds_for 2000 one_box || e2e_fail "$(box_count) error boxes are open"
e2e_screenshot server-timeout-error-box
e2e_close_box "$box"

e2e_thaw_cups
e2e_wait_for "the card to print once the server answers" 40 job_count_at_least 2
e2e_wait_for "the printed card to be deleted" 10 eval '[ ! -e "$E2E_SPOOL/late.car" ]'
[ "$(pdftotext "$(e2e_jobs | sed -n 2p)" - | grep -v '^[[:space:]]*$' | tr -d '\f')" = "$(e2e_card_lines Late)" ] ||
  e2e_fail "the card was not printed whole"
one_job_no_box() { (($(e2e_job_count) == 2)) && error_box_not_shown; }
e2e_holds_for 2000 one_job_no_box || e2e_fail "another box opened or the card printed twice"

e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

e2e_pass
