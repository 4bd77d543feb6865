# A print server that is silent (its process stopped with SIGSTOP) when the
# utility starts:
# - SIGTERM 3 s after the start, while start-up waits for the printer list,
#   ends the utility within 2 s with exit code 0, also where start-up would
#   go on to show a box; so does "Fechar";
# - start-up waits no longer than a print may (30 s) with the tray icon there
#   and its menu working, and so does the first print, which reads the list;
#   the server continued after 40 s: a card dropped before the start and one
#   dropped after the server answered print once each in the same run.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
# hold_until MS_AFTER_START COMMAND...: COMMAND holds until that moment.
hold_until() {
  local at=$1 left
  shift
  left=$((at - $(ms_since "$started")))
  ((left <= 0)) || e2e_holds_for "$left" "$@"
}
# The tray menu opens within 2 s, and closes on Esc.
menu_works() {
  e2e_click_tray_icon 3
  e2e_wait_for "the tray menu to open $1" 2 menu_shown
  e2e_key "$(e2e_menu_window)" Escape
  e2e_wait_for "the menu to close on Esc" 5 menu_not_shown
}

# --- SIGTERM while start-up waits; the start-up steps after the wait show
# no box once the quit was taken (a missing configuration file, a position
# that is not a number)
e2e_freeze_cups
for config in valid missing bad-position; do
  case $config in
    valid) e2e_write_ini ;;
    missing) rm -f "$E2E_APP/morvika.INI" ;;
    bad-position) e2e_write_ini TOP1=x ;;
  esac
  started=$(date +%s%N)
  e2e_start_program
  e2e_wait_for "the tray icon while start-up waits" 10 tray_icon_present
  hold_until 3000 e2e_program_running || e2e_fail "the program ended on its own"
  e2e_step "SIGTERM while start-up waits on the server ($config configuration)"
  sent=$(date +%s%N)
  kill -TERM "$E2E_PID"
  e2e_wait_exit 10
  took_ms=$(ms_since "$sent")
  [ "$E2E_RC" = 0 ] || e2e_fail "the program ended with exit code $E2E_RC, expected 0"
  ((took_ms <= 2000)) || e2e_fail "the program took $took_ms ms to end after SIGTERM ($config configuration)"
done
e2e_write_ini

# --- "Fechar" while start-up waits
e2e_start_program
e2e_wait_for "the tray icon while start-up waits" 10 tray_icon_present
e2e_open_tray_menu
e2e_choose_fechar
e2e_step "Fechar while start-up waits on the server"
chosen=$(date +%s%N)
e2e_expect_exit_code 0 10
took_ms=$(ms_since "$chosen")
((took_ms <= 2000)) || e2e_fail "the program took $took_ms ms to end after Fechar"

# --- the server answers after 40 s
e2e_card_lines Before | e2e_card "$E2E_SPOOL/before.car"
started=$(date +%s%N)
e2e_start_program
e2e_wait_for "the tray icon while start-up waits" 10 tray_icon_present
menu_works "while start-up waits"
waiting() { e2e_program_running && [ -e "$E2E_SPOOL/before.car" ] && (($(e2e_job_count) == 0)); }
hold_until 33000 waiting || e2e_fail "the program ended or the card went while the server was silent"
menu_works "while the first print waits"
hold_until 40000 waiting || e2e_fail "the program ended or the card went while the server was silent"
e2e_step "the server answers again"
e2e_thaw_cups

e2e_wait_closing_boxes "the card dropped before to print" 40 job_count_at_least 1
e2e_wait_closing_boxes "the card dropped before to be deleted" 10 eval '[ ! -e "$E2E_SPOOL/before.car" ]'
e2e_card_lines After | e2e_card "$E2E_SPOOL/after.car"
e2e_wait_closing_boxes "the card dropped after to print" 20 job_count_at_least 2
e2e_wait_closing_boxes "the card dropped after to be deleted" 10 eval '[ ! -e "$E2E_SPOOL/after.car" ]'
texts=$(for job in $(e2e_jobs); do pdftotext "$job" - | grep -v '^[[:space:]]*$' | tr -d '\f'; done)
[ "$texts" = "$(e2e_card_lines Before; e2e_card_lines After)" ] || e2e_fail "the cards printed were: $texts"
two_jobs() { (($(e2e_job_count) == 2)); }
e2e_holds_for 2000 two_jobs || e2e_fail "a card printed twice"

e2e_wait_closing_boxes "no box to be open" 10 error_box_not_shown
e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

e2e_pass
