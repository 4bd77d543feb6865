# Card files that cannot be printed yet stay in the spool folder and lose
# nothing:
# - a card still held open by its writer is not printed while it is held; its
#   loading error is shown, and once the writer closes it, it is printed and
#   deleted;
# - a card of seven lines stays; its error "List index out of bounds (7)."
#   is shown in one box captioned "morvika", not in a new box at every tick;
#   once it is removed and the box closed, the next good card prints.
source "$(dirname "$0")/lib.sh" "$@"

INTERVAL=300

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=$INTERVAL
e2e_start_program
e2e_wait_for "the first tick to hide \"Form1\"" 10 window_not_shown Form1

no_jobs() { (($(e2e_job_count) == 0)); }
box_count() { e2e_error_boxes | grep -c . || true; }
one_box() { (($(box_count) == 1)); }
card_gone() { [ ! -e "$1" ]; }

# --- a card held open by its writer
# Written and held open aside, then moved in while held, so no tick can take
# it before it is held.
e2e_card_lines Held | e2e_card "$E2E_TMP/held.car"
exec 9>>"$E2E_TMP/held.car"
mv "$E2E_TMP/held.car" "$E2E_SPOOL/held.car"

e2e_wait_for "the loading error of the held card" 10 error_box_shown
box=$(e2e_error_box)
e2e_expect_window_text "$box" "Cannot open file"
e2e_expect_window_text "$box" "held.car"
held_back() { [ -e "$E2E_SPOOL/held.car" ] && no_jobs && one_box; }
e2e_holds_for $((5 * INTERVAL)) held_back ||
  e2e_fail "while its writer held it open the card was printed, deleted, or more boxes opened"

# The writer closes it: the card prints, even with the box still open.
exec 9>&-
e2e_wait_for "the released card to print" 10 job_count_at_least 1
e2e_wait_for "the released card to be deleted" 5 card_gone "$E2E_SPOOL/held.car"
[ "$(pdftotext "$(e2e_jobs | sed -n 1p)" - | grep -v '^[[:space:]]*$' | tr -d '\f')" = "$(e2e_card_lines Held)" ] ||
  e2e_fail "the released card was not printed whole"
e2e_close_box "$box"
error_box_not_shown || e2e_fail "another error box is open after the card printed"

# --- a card of seven lines
e2e_card_lines Short | sed '8,$d' | e2e_card "$E2E_SPOOL/short.car"
before=$(cat "$E2E_SPOOL/short.car")
e2e_wait_for "the error box of the short card" 10 error_box_shown
box=$(e2e_error_box)
e2e_expect_window_text "$box" "List index out of bounds (7)."
# The ticks go on failing on the same card while the box is open: they must
# not stack further boxes over it.
short_held() { [ -e "$E2E_SPOOL/short.car" ] && one_box && (($(e2e_job_count) == 1)); }
e2e_holds_for $((8 * INTERVAL)) short_held ||
  e2e_fail "while the short card failed, $(box_count) error boxes were open, $(e2e_job_count) jobs printed, or the card went"
[ "$(cat "$E2E_SPOOL/short.car")" = "$before" ] || e2e_fail "the short card file was changed"
e2e_screenshot short-card-error-box

rm "$E2E_SPOOL/short.car"
e2e_close_box "$box"
e2e_card_lines Good | e2e_card "$E2E_SPOOL/good.car"
e2e_wait_for "the good card to print" 10 job_count_at_least 2
e2e_wait_for "the good card to be deleted" 5 card_gone "$E2E_SPOOL/good.car"
[ "$(pdftotext "$(e2e_jobs | tail -n1)" - | grep -v '^[[:space:]]*$' | tr -d '\f')" = "$(e2e_card_lines Good)" ] ||
  e2e_fail "the good card was not printed whole"
error_box_not_shown || e2e_fail "an error box is open after the good card printed"

e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

e2e_pass
