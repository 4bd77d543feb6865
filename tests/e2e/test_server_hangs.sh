# A print server that stops answering (its process stopped with SIGSTOP)
# while a card waits to be printed:
# - the utility stays alive: its tray menu opens within 2 s; SIGTERM ends it
#   within 2 s with exit code 0, the card stays in the spool folder, and no
#   job for it appears once the server runs again (the next run prints it);
# - a server silent for longer than a print may wait fails the print after
#   30 s with one error box naming the server; the box can be closed while
#   the next print waits; once the server answers the card prints and is
#   deleted, with no further box.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=300
e2e_start_program
e2e_print_first_card
e2e_wait_for "the tray icon" 10 tray_icon_present

# --- a quit while the print waits
jobs_before=$(e2e_server_job_count)
e2e_freeze_cups
e2e_card_lines Waiting | e2e_card "$E2E_SPOOL/waiting.car"

# A tick takes the card and waits on the silent server.
waiting() { [ -e "$E2E_SPOOL/waiting.car" ] && error_box_not_shown && e2e_program_running; }
e2e_holds_for 2000 waiting || e2e_fail "the card went, an error box opened or the program ended"

e2e_click_tray_icon 3
e2e_wait_for "the tray menu to open while the print waits" 2 menu_shown
e2e_key "$(e2e_menu_window)" Escape
e2e_wait_for "the menu to close on Esc" 5 menu_not_shown

e2e_step "SIGTERM while the print waits"
sent=$(date +%s%N)
kill -TERM "$E2E_PID"
e2e_wait_exit 10
took_ms=$((($(date +%s%N) - sent) / 1000000))
[ "$E2E_RC" = 0 ] || e2e_fail "the program ended with exit code $E2E_RC, expected 0"
((took_ms <= 2000)) || e2e_fail "the program took $took_ms ms to end after SIGTERM"
[ -e "$E2E_SPOOL/waiting.car" ] || e2e_fail "the card that was waiting left the spool folder"

e2e_thaw_cups
no_new_job() { (($(e2e_job_count) == 1 && $(e2e_server_job_count) == jobs_before)); }
e2e_holds_for 3000 no_new_job ||
  e2e_fail "a job appeared after the server ran again: $(e2e_job_count) printed, $(e2e_server_job_count) on the server"

# --- a server silent past the bound
# The next run prints the card that was kept.
e2e_start_program
e2e_wait_for "the kept card to print" 20 job_count_at_least 2
e2e_wait_for "the kept card to be deleted" 10 eval '[ ! -e "$E2E_SPOOL/waiting.car" ]'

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
e2e_wait_for "the card to print once the server answers" 40 job_count_at_least 3
e2e_wait_for "the printed card to be deleted" 10 eval '[ ! -e "$E2E_SPOOL/late.car" ]'
[ "$(pdftotext "$(e2e_jobs | sed -n 3p)" - | grep -v '^[[:space:]]*$' | tr -d '\f')" = "$(e2e_card_lines Late)" ] ||
  e2e_fail "the card was not printed whole"
three_jobs_no_box() { (($(e2e_job_count) == 3)) && error_box_not_shown; }
e2e_holds_for 2000 three_jobs_no_box || e2e_fail "another box opened or a card printed twice"

e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

e2e_pass
