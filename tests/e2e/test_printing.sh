# Three card files dropped into the spool folder together are printed one
# per tick, in the listing's order (a.car, B.car, c.CAR: names compared
# without regard to case), each as one CR80 job holding its own eight lines,
# and each file is deleted once printed. Nothing is printed twice.
source "$(dirname "$0")/lib.sh" "$@"

INTERVAL=1000
# Every field at its own place, so a position given to the wrong field shows.
TOPS=(1.852 7.144 12.965 18.256 23.813 28.575 33.867 38.894)
LEFTS=(5 10 15 20 30.5 40 50 60.25)

settings=("TIME=$INTERVAL")
for n in 1 2 3 4 5 6 7 8; do settings+=("TOP$n=${TOPS[n - 1]}" "LEFT$n=${LEFTS[n - 1]}"); done

e2e_start_display
e2e_start_cups
e2e_make_app
e2e_write_ini "${settings[@]}"

# The three cards are in the folder before the first tick, so every tick
# sees all of them and the listing alone decides the order.
names=(a.car B.car c.CAR)
prefixes=(Alfa Bravo Charlie)
for i in 0 1 2; do
  e2e_card_lines "${prefixes[i]}" | e2e_card "$E2E_SPOOL/${names[i]}"
done

e2e_start_program

# The files go in listing order: a card file is never gone while one listed
# before it is still there.
deleted_in_order() {
  local i
  for i in 1 2; do
    [ -e "$E2E_SPOOL/${names[i - 1]}" ] && [ ! -e "$E2E_SPOOL/${names[i]}" ] && return 1
  done
  return 0
}

# Note when each card file goes. The program deletes a card's file as soon
# as the print server has taken its job, so these times follow the card
# steps themselves; when the server hands a job on to its queue depends on
# the server's own load.
gone=()
cards_deleted() { local n=0 name; for name in "${names[@]}"; do [ -e "$E2E_SPOOL/$name" ] || n=$((n + 1)); done; echo "$n"; }
deadline=$((SECONDS + 30))
while (($(cards_deleted) < 3)); do
  ((SECONDS < deadline)) || e2e_fail "only $(cards_deleted) of 3 card files printed and deleted in 30 s"
  count=$(cards_deleted)
  while ((${#gone[@]} < count)); do gone+=("$(date +%s%N)"); done
  e2e_expect_running "while printing"
  deleted_in_order || e2e_fail "card files were deleted out of listing order: $(ls "$E2E_SPOOL" | tr '\n' ' ')"
  sleep 0.02
done
while ((${#gone[@]} < 3)); do gone+=("$(date +%s%N)"); done
three_jobs_arrived() { (($(e2e_job_count) >= 3)); }
e2e_wait_for "the three jobs to reach the queue" 30 three_jobs_arrived

cards_gone() { [ -z "$(find "$E2E_SPOOL" -mindepth 1 -print -quit)" ]; }
e2e_wait_for "the printed card files to be deleted" 5 cards_gone
# No card is printed a second time.
three_jobs() { (($(e2e_job_count) == 3)); }
e2e_holds_for $((3 * INTERVAL)) three_jobs || e2e_fail "a card was printed twice: $(e2e_jobs | tr '\n' ' ')"
error_box_not_shown || e2e_fail "an error box was shown while printing good cards"

mapfile -t jobs < <(e2e_jobs)
for i in 0 1 2; do
  job=${jobs[i]}
  expected=$(e2e_card_lines "${prefixes[i]}")
  # The eight fields, top to bottom, hold the card's lines in order.
  lines=$(e2e_pdf_lines "$job")
  actual=$(cut -d' ' -f5- <<<"$lines")
  [ "$actual" = "$expected" ] || e2e_fail "job $((i + 1)) ($(basename "$job")) should be card ${names[i]}:
expected:
$expected
printed:
$actual"
  # Each field's text starts at its configured top; fields 1 to 3 start at
  # their configured left, fields 4 to 8 end 11.906 mm to its right.
  n=0
  while read -r top bottom left right _; do
    n=$((n + 1))
    awk -v t="$top" -v b="$bottom" -v l="$left" -v r="$right" -v n="$n" \
      -v T="${TOPS[n - 1]}" -v L="${LEFTS[n - 1]}" 'BEGIN {
        edge = n <= 3 ? l : r; want = n <= 3 ? L : L + 11.906
        ok = t >= T - 0.1 && t <= T + 1.0 && b <= T + 4.498 + 0.3 && edge >= want - 0.3 && edge <= want + 0.3
        exit !ok }' ||
      e2e_fail "$(basename "$job"): field $n is at top $top mm, left $left mm, right $right mm; configured top ${TOPS[n - 1]}, left ${LEFTS[n - 1]}"
  done <<<"$lines"
  pages=$(pdfinfo "$job" | awk '/^Pages:/ {print $2}')
  [ "$pages" = 1 ] || e2e_fail "$(basename "$job") has $pages pages, expected 1"
  # One CR80 card held landscape: 85.7 x 54 mm is 242.9 x 153.1 points.
  size=$(pdfinfo "$job" | awk '/^Page size:/ {printf "%.0f %.0f", $3, $5}')
  [ "$size" = "243 153" ] || e2e_fail "$(basename "$job") has a page of $size pt, expected 243 153 (85.7 x 54 mm)"
done

# One card per tick: each card step begins a full interval after the
# previous one ended, so card files go at least about an interval apart.
for i in 1 2; do
  gap_ms=$(((gone[i] - gone[i - 1]) / 1000000))
  ((gap_ms >= INTERVAL / 2)) || e2e_fail "cards $i and $((i + 1)) were printed ${gap_ms} ms apart, less than the ${INTERVAL} ms interval"
done

e2e_open_tray_menu
e2e_choose_fechar
e2e_expect_exit_code 0

e2e_pass
