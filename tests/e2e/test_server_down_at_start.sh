# A print server that is not running when the utility starts and is started
# 2 s later: the utility reads its printer list with the first print, and a
# card dropped then prints in the same run, without any box:
# - with IMPRESSORA empty, on the server's default queue;
# - with IMPRESSORA=cards, on the queue "Cards" (named in other letter case,
#   and not the default), selected when the list is read.
source "$(dirname "$0")/lib.sh" "$@"

e2e_start_display
e2e_start_cups Other Cards
e2e_make_app

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# run_case IMPRESSORA QUEUE CARD: one run of the utility.
run_case() {
  local impressora=$1 queue=$2 card=$3
  e2e_step "IMPRESSORA='$impressora': the server is down at start-up"
  e2e_stop_cups
  e2e_write_ini "IMPRESSORA=$impressora"
  local started
  started=$(date +%s%N)
  e2e_start_program
  e2e_wait_for "the tray icon" 10 tray_icon_present
  local left=$((2000 - $(ms_since "$started")))
  ((left <= 0)) || e2e_holds_for "$left" e2e_program_running || e2e_fail "the program ended while the server was down"

  e2e_restart_cups
  local jobs_before
  jobs_before=$(e2e_job_count)
  e2e_card_lines "$card" | e2e_card "$E2E_SPOOL/$card.car"
  one_more_job_no_box() { error_box_not_shown && job_count_at_least $((jobs_before + 1)); }
  e2e_wait_for "the card to print" 20 one_more_job_no_box
  e2e_wait_for "the printed card to be deleted" 10 eval "[ ! -e '$E2E_SPOOL/$card.car' ]"
  [ "$(pdftotext "$(e2e_jobs | tail -n 1)" - | grep -v '^[[:space:]]*$' | tr -d '\f')" = "$(e2e_card_lines "$card")" ] ||
    e2e_fail "the card was not printed whole"
  [ "$(e2e_newest_job_queue)" = "$queue" ] || e2e_fail "the card went to '$(e2e_newest_job_queue)', expected '$queue'"
  just_one() { (($(e2e_job_count) == jobs_before + 1)) && error_box_not_shown; }
  e2e_holds_for 1500 just_one || e2e_fail "a box opened or the card printed again"

  e2e_open_tray_menu
  e2e_choose_fechar
  e2e_expect_exit_code 0
}

run_case "" Other Plain
run_case cards Cards Named

e2e_pass
