# The start-up error box for a 300-character "TOP1" value shows its whole
# text on wide screens: the text is wrapped at half the screen's width and
# the box is as wide as that needs, so no line is cut at the box's edge and
# the last words, "valid floating point value.", are shown. The box lies on
# the screen and its frame, title bar included where a window manager draws
# one, is centred on it.
#
# Each screen runs in a display of its own: the script runs itself once for
# each of them.
source "$(dirname "$0")/lib.sh" "$@"

if [ "${2:-}" != --screen ]; then
  # screen size, QT_SCALE_FACTOR, window manager
  screens=(
    "1920x1080 1 none"
    "1920x1080 1 openbox"
    "3840x2160 1 none"
    "3840x2160 2 openbox"
  )
  for screen in "${screens[@]}"; do
    read -r size scale wm <<<"$screen"
    e2e_step "the box at $size, scale $scale, window manager: $wm"
    E2E_SCREEN=$size E2E_LIMIT=100 bash "$0" "$1" --screen "$scale" "$wm" ||
      e2e_fail "at $size, scale $scale, window manager $wm (see above)"
  done
  e2e_pass
  exit 0
fi

scale=$3 wm=$4
E2E_NAME="$E2E_NAME-$E2E_SCREEN-scale$scale-$wm"
command -v openbox >/dev/null || [ "$wm" = none ] || { e2e_log "SKIP: openbox is not installed"; exit 0; }

e2e_start_display
[ "$wm" = none ] || e2e_start_window_manager
e2e_start_cups
e2e_make_app
read -r sw sh <<<"$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')"

# 300 characters of words, as a mistyped position could hold.
value=$(printf '12,5 mm %.0s' $(seq 40))
value=${value:0:296}12,5
((${#value} == 300)) || e2e_fail "the value has ${#value} characters"

e2e_write_ini "TOP1=$value"
export QT_SCALE_FACTOR=$scale
e2e_start_program
e2e_wait_for "the start-up error box" 15 framed_error_box_shown
box=$(e2e_error_boxes_framed | sed -n 1p)

# A window manager reports the frame once it has put the box in one, and the
# box may be moved after that: the frame's place is read once it holds still.
frame_centred() {
  local x y w h
  read -r x y w h <<<"$(e2e_frame_geometry "$box")"
  ((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh)) || return 1
  local dx=$((2 * x + w - sw)) dy=$((2 * y + h - sh))
  ((dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4))
}
if ! e2e_poll_until 5 frame_centred; then
  read -r x y w h <<<"$(e2e_frame_geometry "$box")"
  e2e_fail "the box's frame at $x,$y of ${w}x${h} is not on the ${sw}x${sh} screen and centred on it"
fi
e2e_holds_for 500 frame_centred || e2e_fail "the box's frame moved off the centre"

e2e_edge_is_blank "$box" || {
  e2e_screenshot "$E2E_NAME-cut"
  e2e_fail "text reaches the box's right edge: its lines are cut"
}
e2e_expect_window_text "$box" "valid floating point value."

e2e_close_box "$box"
kill -TERM "$E2E_PID"
e2e_expect_exit_code 0

e2e_pass
