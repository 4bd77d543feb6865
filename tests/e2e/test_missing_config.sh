# Start-up without an INI file beside the executable: the "Error" dialog with
# the two-line message, shown while the tray icon is already in the tray; the
# program ends with exit code 0 after OK, and also when "Fechar" is chosen
# from the tray menu while the dialog is open. Nothing is created or deleted.
source "$(dirname "$0")/lib.sh" "$@"

MESSAGE_1="O arquivo de configuração não foi encontrado!"
MESSAGE_2="O gerênciador de impressão não irá funcionar corretamente!"

# A card in the folder the program starts in and one in the app folder: no
# tick may ever run, so both stay untouched.
snapshot() { (cd "$E2E_TMP" && find app home spool -printf '%p %s %T@\n' | sort); }

e2e_start_display
e2e_start_cups

# --- case 1: OK ends the program
e2e_make_app
e2e_card_lines start | e2e_card "$E2E_TMP/start.car"
e2e_card_lines app | e2e_card "$E2E_APP/app.car"
e2e_card_lines spool | e2e_card "$E2E_SPOOL/spool.car"
before=$(snapshot)

e2e_start_program
e2e_wait_for "the \"Error\" dialog" 10 window_shown Error
dialog=$(e2e_window Error)
tray_icon_present || e2e_fail "the tray icon is not in the tray while the dialog is open"
window_not_shown Form1 || e2e_fail "\"Form1\" is visible while the dialog is open"
e2e_expect_window_text "$dialog" "$MESSAGE_1"
e2e_expect_window_text "$dialog" "$MESSAGE_2"
# The two sentences are on two lines.
text=$(e2e_window_text "$dialog")
[ "$(printf '%s\n' "$text" | grep -c 'encontrado\|corretamente')" -ge 2 ] ||
  e2e_fail "the message is not shown on two lines: $text"
e2e_screenshot missing-configuration-dialog

e2e_close_box "$dialog"
e2e_expect_exit_code 0
window_not_shown Form1 || e2e_fail "\"Form1\" stayed after the program ended"
[ "$(snapshot)" = "$before" ] || e2e_fail "files changed although no tick may run:
before:
$before
after:
$(snapshot)"
[ ! -e "$E2E_APP/morvika.INI" ] || e2e_fail "an INI file was created"
[ "$(e2e_job_count)" -eq 0 ] || e2e_fail "something was printed"

# --- case 2: "Fechar" in the tray menu while the dialog is open
e2e_start_program
e2e_wait_for "the \"Error\" dialog" 10 window_shown Error
dialog=$(e2e_window Error)
e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0
window_gone "$dialog" || e2e_fail "the dialog stayed open"
[ "$(snapshot)" = "$before" ] || e2e_fail "files changed although no tick may run"

e2e_pass
