# The sample configuration that scripts/run writes for a new user prints a
# sensible first card: every line of a card with typical texts lies wholly
# on the card, lines 1 to 3 start at 8.731 mm and lines 4 to 8 end at
# 71.906 mm (60 mm plus the field's 11.906 mm), as in the README's example.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups
e2e_make_app
"$E2E_TOP/scripts/sample-config" "$E2E_APP/morvika.INI" "$E2E_SPOOL"

# The README's example positions, read from the README itself.
readme_value() {
  awk -v key="$1" -F= '/^```ini/ {ini = 1; next} /^```/ {ini = 0} ini && $1 == key {print $2}' "$E2E_TOP/README.md"
}
for n in 1 2 3 4 5 6 7 8; do
  for key in TOP$n LEFT$n; do
    sample=$(awk -v key="$key" -F= '$1 == key {print $2}' "$E2E_APP/morvika.INI")
    [ "$sample" = "$(readme_value "$key")" ] ||
      e2e_fail "the sample has $key=$sample, the README's example $key=$(readme_value "$key")"
  done
done

{
  printf '%s\n' "MARIA DA SILVA SAURO" "Rua das Flores, 1234" "Sao Paulo - SP"
  for n in 4 5 6 7 8; do printf '%s\n' "123.456.789-0$n"; done
} | e2e_card "$E2E_SPOOL/first.car"

e2e_start_program
e2e_wait_for "the first card to print" 30 job_count_at_least 1
job=$(e2e_jobs | sed -n 1p)
lines=$(e2e_pdf_lines "$job")
(($(grep -c . <<<"$lines") == 8)) || e2e_fail "the card holds other lines than the eight of the file:
$lines"
n=0
while read -r top bottom left right text; do
  n=$((n + 1))
  awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" -v n="$n" 'BEGIN {
    edge = n <= 3 ? l : r; want = n <= 3 ? 8.731 : 71.906
    exit !(l >= 0 && r <= 85.7 && t >= 0 && b <= 54 && edge >= want - 0.3 && edge <= want + 0.3) }' ||
    e2e_fail "line $n \"$text\" lies at left $left mm, right $right mm, top $top mm, bottom $bottom mm: not as in the README's example, or off the 85.7 x 54 mm card"
done <<<"$lines"

e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0
e2e_pass
