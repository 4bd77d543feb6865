# The tray menu never lies over the tray icon, wherever the tray host's
# panel is: with the panel at each corner of the screen, and once with the
# program scaled by 2, a right click on the icon's centre opens the menu
# beside the icon, and a second right click anywhere on the icon (on each of
# its corners, on each corner 2 px inside the edges, 2 px inside the middle
# of each edge, on its centre) chooses
# nothing; "Fechar" then still ends the program with exit code 0.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display --no-tray-host
e2e_start_cups
e2e_make_app
e2e_write_ini TIME=300

# The icon's rectangle, "X Y W H", once the panel has stopped moving it.
icon_settled() {
  local before
  before=$(e2e_tray_icon)
  sleep 0.2
  [ -n "$before" ] && [ "$before" = "$(e2e_tray_icon)" ]
}

# Presses and releases the right button at X Y. One xdotool command sends
# the move, the press and the release, which the display takes in order.
right_click_at() {
  xdotool mousemove "$1" "$2" mousedown 3 sleep 0.1 mouseup 3
}

# The open menu's window in menu_id; fails when the menu is closed. Qt gives
# the menu a new window at every opening. The first opening of a run finds
# it with e2e_menu_window, which asks every window of the program; later
# ones look in one walk of the window tree for a top-level window of the
# program of the menu's size, and ask only those whether they are shown.
menu_id=
menu_size=
menu_open() {
  local w
  menu_id=
  if [ -z "$menu_size" ]; then
    menu_id=$(e2e_menu_window)
    [ -n "$menu_id" ] || return 1
    menu_size=$(e2e_geometry "$menu_id" | awk '{print $3 "x" $4}')
    return 0
  fi
  for w in $(e2e_tree | SIZE=$menu_size awk '
    /^     0x/ && index($0, "\"morvika\": (\"morvika\" ") && index($0, " " ENVIRON["SIZE"] "+") {print $1}'); do
    if xwininfo -id "$w" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null; then
      menu_id=$w
      return 0
    fi
  done
  return 1
}
menu_closed() { ! menu_open; }

# Closes the menu with Esc (the open menu holds the keyboard) when it is open.
close_menu() {
  menu_open || return 0
  xdotool key Escape
  e2e_wait_for "the menu to close on Esc" 5 menu_closed
}

# The open menu shares no pixel with the icon at ix iy iw ih.
menu_clear_of_icon() {
  local mx my mw mh
  read -r mx my mw mh <<<"$(e2e_geometry "$menu_id")"
  [ -n "$mh" ] || e2e_fail "the tray menu is not open ($where)"
  ((mx + mw <= ix || ix + iw <= mx || my + mh <= iy || iy + ih <= my)) ||
    e2e_fail "the menu at $mx,$my ${mw}x$mh covers part of the icon at $ix,$iy ${iw}x$ih ($where)"
}

# Opens the menu with a right click on the icon's centre (cx cy) and checks
# that it lies clear of the icon. A program that ended meanwhile (a click
# before chose "Fechar") fails the test at once.
open_menu_at_centre() {
  right_click_at "$cx" "$cy"
  e2e_wait_for "the tray menu to open ($where)" 5 menu_open_while_running
  menu_clear_of_icon
}
menu_open_while_running() {
  e2e_expect_running "after the right clicks on the icon ($where)"
  menu_open
}

# corner_run EDGE ALIGN [SCALE]: one run of the program with the panel on
# EDGE aligned ALIGN, the program scaled by SCALE (1 unless told).
corner_run() {
  local edge=$1 align=$2 scale=${3:-1} where px py
  where="panel at the $edge $align, scale $scale"
  e2e_step "starting the program, $where"
  e2e_start_tray_host "$edge" "$align"
  export QT_SCALE_FACTOR=$scale
  e2e_start_program
  unset QT_SCALE_FACTOR
  e2e_wait_for "the tray icon" 10 tray_icon_present
  e2e_wait_for "the first tick to hide \"Form1\"" 10 window_not_shown Form1
  e2e_wait_for "the tray icon to settle" 10 icon_settled
  menu_size=
  read -r ix iy iw ih <<<"$(e2e_tray_icon)"
  local cx=$((ix + iw / 2)) cy=$((iy + ih / 2)) r=$((ix + iw - 1)) b=$((iy + ih - 1))
  local points=(
    "$ix $iy" "$r $iy" "$ix $b" "$r $b"
    "$((ix + 2)) $((iy + 2))" "$((r - 2)) $((iy + 2))" "$((ix + 2)) $((b - 2))" "$((r - 2)) $((b - 2))"
    "$cx $((iy + 2))" "$cx $((b - 2))" "$((ix + 2)) $cy" "$((r - 2)) $cy"
    "$cx $cy"
  )
  local point
  for point in "${points[@]}"; do
    read -r px py <<<"$point"
    close_menu
    open_menu_at_centre
    right_click_at "$px" "$py"
    # "Fechar" chosen ends the program.
    e2e_holds_for 300 e2e_program_running ||
      e2e_fail "a second right click at $px,$py on the icon at $ix,$iy ${iw}x$ih chose an item ($where)"
  done
  tray_icon_present || e2e_fail "the icon left the tray ($where)"
  error_box_not_shown || e2e_fail "the clicks on the icon opened a box ($where)"

  close_menu
  open_menu_at_centre
  e2e_choose_fechar
  e2e_expect_exit_code 0
  e2e_stop_tray_host
}

corner_run top left
corner_run top right
corner_run bottom left
corner_run bottom right
corner_run bottom right 2

e2e_pass
