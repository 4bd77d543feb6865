# The main window's context menu is the tray icon's menu: a right click in
# the client area opens it at the cursor (to the left of or above the cursor
# where it does not fit), the keyboard's menu key and Shift+F10 at the client
# area's top-left corner; a second right click chooses nothing; "Fechar"
# there ends the program. "Form1"
# stays visible because start-up stopped on a bad position.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini TOP3=abc TIME=200
e2e_start_program
e2e_wait_for "the start-up error box" 10 error_box_shown
e2e_close_box "$(e2e_error_box)"
e2e_wait_for "\"Form1\" to be shown" 5 window_shown Form1
form=$(e2e_window Form1)
read -r fx fy fw fh <<<"$(e2e_geometry "$form")"

# menu_at X Y: the open menu's top-left corner is at X, Y.
menu_at() {
  local x y w h
  read -r x y w h <<<"$(e2e_geometry "$(e2e_menu_window)")"
  [ "$x $y" = "$1 $2" ] || e2e_fail "the menu opened at $x,$y, expected $1,$2"
}

# Right click inside the client area.
cx=$((fx + 100)) cy=$((fy + 60))
e2e_mouse_to "$cx" "$cy"
xdotool click 3
e2e_wait_for "the context menu" 5 menu_shown
menu_at "$cx" "$cy"
e2e_key "$(e2e_menu_window)" Escape
e2e_wait_for "the menu to close" 5 menu_not_shown

# A second right click at the same point closes the menu or opens it again;
# it chooses nothing.
xdotool click 3
e2e_wait_for "the context menu" 5 menu_shown
sleep 0.8
xdotool click 3
e2e_holds_for 1500 e2e_program_running || e2e_fail "a second right click in the window chose an item"
if menu_shown; then
  e2e_key "$(e2e_menu_window)" Escape
  e2e_wait_for "the menu to close" 5 menu_not_shown
fi

# The menu key and Shift+F10 open it at the client area's top-left corner.
for key in Menu shift+F10; do
  e2e_key "$form" "$key"
  e2e_wait_for "the context menu from the key $key" 5 menu_shown
  menu_at "$fx" "$fy"
  e2e_key "$(e2e_menu_window)" Escape
  e2e_wait_for "the menu to close" 5 menu_not_shown
done

# Near the screen's bottom-right corner the menu does not fit to the right
# of the cursor nor below it: it opens to its left and above it, its
# bottom-right corner at the cursor.
read -r sw sh <<<"$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')"
xdotool windowmove "$form" $((sw - 300)) $((sh - 150))
form_moved() { [ "$(e2e_geometry "$form" | cut -d' ' -f1-2)" = "$((sw - 300)) $((sh - 150))" ]; }
e2e_wait_for "\"Form1\" to move to the bottom-right corner" 5 form_moved
cx=$((sw - 5)) cy=$((sh - 4))
e2e_mouse_to "$cx" "$cy"
xdotool click 3
e2e_wait_for "the context menu near the corner" 5 menu_shown
read -r _ _ mw mh <<<"$(e2e_geometry "$(e2e_menu_window)")"
menu_at $((cx - mw)) $((cy - mh))

e2e_choose_fechar
e2e_expect_exit_code 0
e2e_pass
