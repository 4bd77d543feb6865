# The main window's context menu is the tray icon's menu: a right click in
# the client area opens it at the cursor, the keyboard's menu key at the
# client area's top-left corner; "Fechar" there ends the program. "Form1"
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

# The menu key opens it at the client area's top-left corner.
e2e_key "$form" Menu
e2e_wait_for "the context menu from the keyboard" 5 menu_shown
menu_at "$fx" "$fy"

e2e_choose_fechar
e2e_expect_exit_code 0
e2e_pass
