# A print server that stops answering while a card waits to be printed: the
# utility stays alive (its tray menu opens within 2 s), and SIGTERM ends it
# within 2 s with exit code 0. The card stays in the spool folder, and no job
# for it appears once the server runs again.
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
e2e_wait_for "the tray icon" 10 tray_icon_present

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
e2e_holds_for 3000 no_new_job || e2e_fail "a job appeared after the server ran again: $(e2e_job_count) printed, $(e2e_server_job_count) on the server"

e2e_pass
