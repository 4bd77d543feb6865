# The tray icon is added once, when the form is built:
# - when the tray host restarts, the icon leaves with the old host and is not
#   added to the new one;
# - when no tray host runs at start-up, the icon is not added to one started
#   later.
# Either way the utility goes on printing cards and ends cleanly on SIGTERM.
source "$(dirname "$0")/lib.sh" "$@"

INTERVAL=300

job_printed_and_deleted() { (($(e2e_job_count) >= $1)) && [ ! -e "$2" ]; }
no_tray_icon_and_running() { tray_icon_absent && e2e_program_running; }

# e2e_expect_prints PREFIX COUNT: a card dropped now is printed as job COUNT
# and its file deleted.
e2e_expect_prints() {
  e2e_card_lines "$1" | e2e_card "$E2E_SPOOL/$1.car"
  e2e_wait_for "card $1 to be printed and deleted" 10 job_printed_and_deleted "$2" "$E2E_SPOOL/$1.car"
}

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=$INTERVAL

# --- the tray host restarts
e2e_start_program
e2e_wait_for "the tray icon" 10 tray_icon_present
e2e_wait_for "the first tick to hide \"Form1\"" 10 window_not_shown Form1
e2e_stop_tray_host
e2e_start_tray_host
e2e_holds_for 3000 no_tray_icon_and_running ||
  e2e_fail "the icon was added to the restarted tray host, or the program ended"
e2e_expect_prints Restarted 1
tray_icon_absent || e2e_fail "the icon came back"
kill -TERM "$E2E_PID"
e2e_expect_exit_code 0

# --- no tray host at start-up
e2e_stop_tray_host
e2e_start_program
e2e_wait_for "the first tick to hide \"Form1\"" 10 window_not_shown Form1
e2e_start_tray_host
e2e_holds_for 3000 no_tray_icon_and_running ||
  e2e_fail "the icon was added to a tray host started after the program, or the program ended"
e2e_expect_prints Late 2
kill -TERM "$E2E_PID"
e2e_expect_exit_code 0

e2e_pass
