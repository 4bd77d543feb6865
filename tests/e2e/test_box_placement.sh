# Message boxes lie wholly on the screen and are centred on it with the size
# they are shown with, whatever their text: the start-up error box for a
# 150-character "TOP1" value (one long unbroken run) and the loading error of
# a card held open by its writer, whose "Cannot open file ..." text wraps.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
read -r sw sh <<<"$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')"

# expect_placed BOX: the box lies on the screen, centred within 2 pixels.
expect_placed() {
  local x y w h
  read -r x y w h <<<"$(e2e_geometry "$1")"
  ((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh)) ||
    e2e_fail "the box at $x,$y of ${w}x${h} does not lie on the ${sw}x${sh} screen"
  local dx=$((2 * x + w - sw)) dy=$((2 * y + h - sh))
  ((dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4)) ||
    e2e_fail "the box at $x,$y of ${w}x${h} is not centred on the ${sw}x${sh} screen"
}

# expect_lines BOX N: the box shows its text on at least N lines.
expect_lines() {
  local text
  text=$(e2e_window_text "$1")
  (($(grep -c '[[:alnum:]]' <<<"$text") >= $2)) || e2e_fail "the box shows its text on fewer than $2 lines: $text"
}

# --- a 150-character position value
value=$(printf "12.5mm%.0s" $(seq 25))
e2e_write_ini "TOP1=$value"
e2e_start_program
e2e_wait_for "the start-up error box" 10 error_box_shown
box=$(e2e_error_box)
expect_placed "$box"
e2e_expect_window_text "$box" "is not a valid floating point value."
expect_lines "$box" 2
e2e_screenshot long-value-error-box
e2e_close_box "$box"
e2e_wait_for "\"Form1\" to be shown" 5 window_shown Form1
e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

# --- a card held open by its writer, under a long name
e2e_write_ini TIME=300
e2e_start_program
e2e_wait_for "the first tick to hide \"Form1\"" 10 window_not_shown Form1
name=held-card-of-the-morning-batch-with-a-long-name-0001.car
e2e_card_lines Held | e2e_card "$E2E_TMP/$name"
exec 9>>"$E2E_TMP/$name"
mv "$E2E_TMP/$name" "$E2E_SPOOL/$name"
e2e_wait_for "the loading error of the held card" 10 error_box_shown
box=$(e2e_error_box)
expect_placed "$box"
e2e_expect_window_text "$box" "Cannot open file"
e2e_expect_window_text "$box" "Resource temporarily unavailable."
expect_lines "$box" 2
e2e_screenshot cannot-open-error-box
exec 9>&-
e2e_close_box "$box"
e2e_wait_for "the card to print once its writer closed it" 10 job_count_at_least 1
e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

e2e_pass
