# A position that is not a number ("TOP3=abc"): start-up stops there. The
# default handler's box, captioned with the program's name, shows the
# conversion error before "Form1" is ever visible; after the box is closed
# "Form1" is shown and stays, as the timer was never started, so a card file
# in the spool folder is neither printed nor deleted. "Fechar" ends it.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TOP3=abc TIME=200

e2e_start_program
# Watch both windows from the start: the box must come first.
deadline=$((SECONDS + 10))
box=
while [ -z "$box" ]; do
  ((SECONDS < deadline)) || e2e_fail "no error box captioned \"morvika\" appeared"
  window_not_shown Form1 || e2e_fail "\"Form1\" became visible before the error box"
  box=$(e2e_error_box)
  [ -n "$box" ] || sleep 0.05
done
window_not_shown Form1 || e2e_fail "\"Form1\" is visible while the start-up error box is open"
tray_icon_present || e2e_fail "the tray icon is not in the tray while the error box is open"
e2e_expect_window_text "$box" "'abc' is not a valid floating point value."
e2e_screenshot bad-position-error-box

e2e_close_box "$box"
e2e_wait_for "\"Form1\" to be shown" 5 window_shown Form1
form=$(e2e_window Form1)
read -r _ _ w h <<<"$(e2e_geometry "$form")"
[ "$w $h" = "468 208" ] || e2e_fail "\"Form1\" is ${w}x${h}, expected 468x208"

# No tick runs: with a 200 ms interval a tick would have hidden the window
# and printed the card many times over in two seconds.
e2e_card_lines card | e2e_card "$E2E_SPOOL/card.car"
form_stays() { window_shown Form1 && [ -e "$E2E_SPOOL/card.car" ] && error_box_not_shown; }
e2e_holds_for 2000 form_stays || e2e_fail "a tick ran after start-up stopped on the error (window hidden, card taken or another box)"
[ "$(e2e_job_count)" -eq 0 ] || e2e_fail "a card was printed although start-up failed"
e2e_expect_running "after the start-up error"

e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0
[ -e "$E2E_SPOOL/card.car" ] || e2e_fail "the card file was deleted"

e2e_pass
