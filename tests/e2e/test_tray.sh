# The tray icon and its menu on a running, configured program: only a right
# press and release on the icon opens the menu, beside the icon and never
# over it; left and middle clicks do nothing; a second right click or a
# right double click on the icon chooses nothing; Esc closes the menu with
# nothing else happening; "Fechar" ends the program with exit code 0 and the
# icon leaves the tray.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=300

e2e_start_program
e2e_wait_for "the tray icon" 10 tray_icon_present
e2e_wait_for "the first tick to hide \"Form1\"" 10 window_not_shown Form1

# Nothing but the tray icon is on screen, and nothing opens.
quiet() {
  local why=
  e2e_program_running || why="the program ended"
  menu_not_shown || why="the menu is open"
  error_box_not_shown || why="an error box is open"
  window_not_shown Form1 || why="\"Form1\" is shown"
  tray_icon_present || why="the icon left the tray"
  [ -z "$why" ] || e2e_log "$why"
  [ -z "$why" ]
}

for button in 1 2; do
  e2e_click_tray_icon "$button"
  e2e_holds_for 1000 quiet || e2e_fail "mouse button $button on the tray icon opened something or ended the program"
done
# A double click of the left button does nothing either.
e2e_point_at_tray_icon
xdotool click --repeat 2 --delay 80 1
e2e_holds_for 1000 quiet || e2e_fail "a left double click on the tray icon opened something or ended the program"

# Right press and release opens the menu beside the icon, never over it: it
# shares no pixel with the icon and touches it along part of one side.
e2e_open_tray_menu
menu=$(e2e_menu_window)
read -r mx my mw mh <<<"$(e2e_geometry "$menu")"
read -r ix iy iw ih <<<"$(e2e_tray_icon)"
read -r px py <<<"$(xdotool getmouselocation --shell | awk -F= '/^X=/ {x=$2} /^Y=/ {y=$2} END {print x, y}')"
overlap_x=$((mx < ix + iw && ix < mx + mw))
overlap_y=$((my < iy + ih && iy < my + mh))
((!(overlap_x && overlap_y))) &&
  (((overlap_x && (my + mh == iy || iy + ih == my)) || (overlap_y && (mx + mw == ix || ix + iw == mx)))) ||
  e2e_fail "the menu opened at $mx,$my ${mw}x$mh; expected it beside the icon at $ix,$iy ${iw}x$ih, touching it"
e2e_screenshot tray-menu-open

# menu_not_under_pointer: no open menu lies under the pointer.
menu_not_under_pointer() {
  local w x y width height
  w=$(e2e_menu_window)
  [ -n "$w" ] || return 0
  read -r x y width height <<<"$(e2e_geometry "$w")"
  ((px < x || px >= x + width || py < y || py >= y + height))
}
# Closes the menu with Esc when it is open.
close_menu() {
  local w
  w=$(e2e_menu_window)
  [ -n "$w" ] || return 0
  e2e_key "$w" Escape
  e2e_wait_for "the menu to close on Esc" 5 menu_not_shown
}
# Still running, the icon in the tray, no box, and any open menu beside the
# pointer: no item was chosen.
nothing_chosen() { e2e_program_running && tray_icon_present && error_box_not_shown && menu_not_under_pointer; }

# A second right click (or a left click) on the icon 0.8 s after the first
# closes the menu or opens it again; it never chooses "Fechar".
close_menu
for button in 3 1; do
  first=$(date +%s%N)
  e2e_open_tray_menu
  sleep "$(awk -v t="$(($(date +%s%N) - first))" 'BEGIN {s = 0.8 - t / 1e9; print (s > 0 ? s : 0)}')"
  e2e_click_tray_icon "$button"
  e2e_holds_for 1500 nothing_chosen ||
    e2e_fail "button $button clicked on the tray icon while its menu was open chose an item or opened something"
  close_menu
done

# A right double click: the same.
e2e_point_at_tray_icon
xdotool click --repeat 2 --delay 80 3
e2e_holds_for 1500 nothing_chosen || e2e_fail "a right double click on the tray icon chose an item or opened something"
close_menu
e2e_holds_for 1000 quiet || e2e_fail "the clicks on the icon left something open"

e2e_open_tray_menu
menu=$(e2e_menu_window)
# Esc closes it; the program runs on and nothing else appears.
e2e_key "$menu" Escape
e2e_wait_for "the menu to close on Esc" 5 menu_not_shown
e2e_holds_for 1000 quiet || e2e_fail "closing the menu with Esc did something more"

# The menu opens again, and "Fechar" ends the program.
e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0
e2e_wait_for "the icon to leave the tray" 5 tray_icon_absent

e2e_pass
