# The tray icon and its menu on a running, configured program: only a right
# press and release on the icon opens the menu; left and middle clicks do
# nothing; Esc closes the menu with nothing else happening; "Fechar" ends the
# program with exit code 0 and the icon leaves the tray.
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

# Right press and release opens the menu at the cursor.
e2e_open_tray_menu
menu=$(e2e_menu_window)
read -r mx my _ _ <<<"$(e2e_geometry "$menu")"
read -r px py <<<"$(xdotool getmouselocation --shell | awk -F= '/^X=/ {x=$2} /^Y=/ {y=$2} END {print x, y}')"
# The menu's corner is at the cursor, moved left or up only as far as it
# takes to keep the menu on the screen.
((mx <= px && my >= py - 2 && my <= py + 2)) || e2e_fail "the menu opened at $mx,$my, not at the cursor $px,$py"
e2e_screenshot tray-menu-open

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
