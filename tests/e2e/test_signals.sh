# A configured run: "Form1" is shown at start-up and the first tick hides it.
# SIGTERM, SIGINT and SIGHUP each end the program cleanly, with exit code 0,
# and its icon leaves the tray.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=500

for signal in TERM INT HUP; do
  e2e_start_program
  e2e_wait_for "\"Form1\" to be shown at start-up" 10 window_shown Form1
  e2e_wait_for "the tray icon" 10 tray_icon_present
  e2e_wait_for "the first tick to hide \"Form1\"" 10 window_not_shown Form1
  e2e_expect_running "before SIG$signal"
  kill -s "$signal" "$E2E_PID"
  e2e_expect_exit_code 0
  e2e_wait_for "the icon to leave the tray after SIG$signal" 5 tray_icon_absent
done

e2e_pass
