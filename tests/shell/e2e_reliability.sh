# Scenarios of end_to_end.sh that hold the program to its promises under
# abuse: hostile messages from inside the page, and the key kept out of every
# file, output and page state. They need the connected build, whose test
# hooks run a script in the page on SIGUSR2 (src/platform/linux/page/page_test_hooks.hpp).
# Sourced by end_to_end.sh; uses its helpers and those of e2e_gestures.sh.

# From inside the page, every command with missing, mistyped, misspelt,
# 10 MB and ill-formed arguments, unknown commands and messages that are no
# command: every one is refused, the program keeps running, and neither
# settings file changes by a byte.
hostile_bridge_input() {
  use_page_hook
  start_service
  place_orb_at 600 300
  mkdir -p "$config"
  write_preferences en
  connect_first_key
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88
  local before after report
  before=$(sha256sum "$config/api-key-profiles.json" "$config/preferences.json")
  report=$(run_in_page "$page_scripts/bridge_abuse.js" 120)
  kill -0 "$app_pid" || fail "the program ended under hostile messages"
  after=$(sha256sum "$config/api-key-profiles.json" "$config/preferences.json")
  [ "$before" = "$after" ] || fail "hostile messages changed the settings files"
  echo "$report" | node -e '
    const { result } = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const cell = (text) => String(text).replace(/\|/g, "\\|").replace(/\n/g, " ");
    const rows = ["| input | reply |", "|---|---|"];
    const wrong = [];
    for (const r of result.refused) {
      rows.push(`| ${cell(r.input)} | ${!r.answered ? "NO REPLY" : r.ok ? "SERVED: " + cell(r.reply) : "refused: " + cell(r.reply)} |`);
      if (!r.answered || r.ok) wrong.push(`${r.input}: ${r.answered ? "served " + r.reply : "no reply"}`);
    }
    for (const r of result.served) {
      rows.push(`| ${cell(r.input)} | ${r.ok ? "served (extra keys are ignored)" : "refused: " + cell(r.reply)} |`);
      if (!r.ok) wrong.push(`${r.input}: refused ${r.reply}`);
    }
    for (const r of result.unsendable) {
      rows.push(`| ${cell(r.input)} | ${!r.answered ? "never sent (the engine cannot copy it)" : r.ok ? "SERVED: " + cell(r.reply) : "refused: " + cell(r.reply)} |`);
      if (r.ok) wrong.push(`${r.input}: served ${r.reply}`);
    }
    require("fs").writeFileSync(process.argv[1], rows.join("\n") + "\n");
    console.log(`${result.refused.length} hostile messages, ${result.served.length} reads with extra keys`);
    if (wrong.length) { console.error(wrong.join("\n")); process.exit(1); }' "$artifacts/bridge-abuse.md" ||
    fail "a hostile message was not refused (table in $artifacts/bridge-abuse.md)"
  # Still whole: the page's own next request is answered.
  click_at 644 344
  check "the card still opens after the abuse" wait_for_size "$id" 328x328
}

# Every process started below the given one, the sandboxed ones included.
descendants() {  # pid
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# A key added, another bound in its place, a third added and the first
# profile removed, all through the real key manager; then no file the
# program could write, none of its output and nothing the page holds
# carries any of the three. No process of it can dump its memory, and the web
# view keeps no website data.
the_key_in_no_file() {
  use_page_hook
  start_service
  place_orb_at 600 300
  mkdir -p "$config"
  write_preferences en
  local stamp first second third
  stamp=$(date +%s%N | tail -c 9)
  first="sk-good-first-$stamp" second="sk-good-second-$stamp" third="sk-good-third-$stamp"
  # Started where a crash would leave its core file, with no limit on its size.
  mkdir -p "$work/cores/widget" "$work/cores/control"
  local whole_path
  whole_path=$(readlink -f "$program")
  (cd "$work/cores/widget" && { ulimit -c unlimited 2>/dev/null || true; } && exec "$whole_path" >"$work/stdout" 2>"$work/stderr") &
  app_pid=$!
  pids+=($app_pid)
  id=$(widget_window) || fail "no widget window appeared"
  check "key manager window is 328x328" wait_for_size "$id" 328x328
  type_name_and_key Main "$first"
  xdotool key Return
  for _ in $(seq 100); do grep -q '"activeProfileId": "' "$config/api-key-profiles.json" 2>/dev/null && break; sleep 0.1; done
  local profile
  profile=$(grep -o '"activeProfileId": "[^"]*"' "$config/api-key-profiles.json" | cut -d'"' -f4)
  [ -n "$profile" ] || fail "adding the key made no active profile"
  check "the card opens once the key is taken" wait_for_view card

  click_at 660 362  # the profile chip: the key manager
  check "the key manager opens" wait_for_size "$id" 328x328
  click_button "Manage Main"
  click_button "Rebind Key Main"
  local asked
  asked=$(grep -c 'GET /v1/usage' "$work/service")
  type_into_field password "$second"
  xdotool key Return
  for _ in $(seq 50); do [ "$(grep -c 'GET /v1/usage' "$work/service")" -gt "$asked" ] && break; sleep 0.1; done
  [ "$(grep -c 'GET /v1/usage' "$work/service")" -gt "$asked" ] || fail "the rebound key was not verified"
  check "a rebound key closes the key manager" wait_for_view card

  click_at 660 362  # open it again
  click_button "Add API Key"
  type_name_and_key Spare "$third"
  xdotool key Return
  for _ in $(seq 100); do grep -q '"name": "Spare"' "$config/api-key-profiles.json" && break; sleep 0.1; done
  grep -q '"name": "Spare"' "$config/api-key-profiles.json" || fail "the second profile was not added"
  check "the card shows the added key" wait_for_view card
  click_at 660 362
  click_button "Manage Main"
  click_button "Delete Main"
  question=$(question_window) || fail "no delete question appeared"
  xdotool windowactivate --sync "$question" key Tab Return
  for _ in $(seq 50); do grep -q "\"id\": \"$profile\"" "$config/api-key-profiles.json" || break; sleep 0.1; done
  grep -q "\"id\": \"$profile\"" "$config/api-key-profiles.json" && fail "the first profile was not removed"
  eventually 50 keyring_lacks_profile_key "$profile" || fail "removing left the key in the keyring"
  eventually 100 page_settled || fail "the page did not come to rest after the removal"

  # The page: document, field values, globals, storages, databases.
  local state
  state=$(run_in_page "$page_scripts/page_state.js")
  echo "$state" >"$work/page-state.json"
  grep -q '"dumpable":0' "$work/page-state.json" || fail "the program can dump its memory: $(head -c 40 "$work/page-state.json")"
  grep -q '"storage":0' "$work/page-state.json" || fail "the page keeps something in its storages"
  # Every file under the home folder except the keyring's own.
  local files=0 key file
  while IFS= read -r -d '' file; do
    files=$((files + 1))
    for key in "$first" "$second" "$third"; do
      grep -qaF "$key" "$file" && fail "the key is in $file"
    done
  done < <(find "$HOME" -type f -not -path "$XDG_DATA_HOME/keyrings/*" -not -path "$XDG_RUNTIME_DIR/*" -print0)
  for key in "$first" "$second" "$third"; do
    for file in "$work/stdout" "$work/stderr" "$work/page-state.json"; do
      grep -qaF "$key" "$file" && fail "the key is in $(basename "$file")"
    done
  done
  # Ephemeral website data: no WebKit folder anywhere in the home.
  local webkit
  webkit=$(find "$HOME" -ipath '*webkit*' -not -path "$XDG_RUNTIME_DIR/*" | head -3)
  [ -z "$webkit" ] || fail "the web view wrote website data: $webkit"
  echo "key scan: $files files under the home folder ($(find "$HOME" -type f -not -path "$XDG_DATA_HOME/keyrings/*" \
    -not -path "$XDG_RUNTIME_DIR/*" -printf '%P ')), standard output and error, the page's state"

  # The web process, where the keys were typed, is a program of its own and
  # could dump its memory again: no process of the widget may write a core
  # file, though it was started with no limit on one. Where bubblewrap can
  # make the web process's sandbox, the web process lives in it.
  local process web="" command limit
  for process in "$app_pid" $(descendants "$app_pid"); do
    command=$(tr '\0' '\n' <"/proc/$process/cmdline" 2>/dev/null | head -1) || continue
    [ -n "$command" ] || continue
    # The soft limit is the one read at a crash; the hard one stays the
    # session's, for the programs started for the user.
    limit=$(awk '/^Max core file size/{print $5 " " $6}' "/proc/$process/limits")
    [ "${limit%% *}" = 0 ] || fail "$(basename "$command") ($process) may write a core file (limits $limit)"
    [ "$(basename "$command")" = WebKitWebProcess ] && web=$process
  done
  [ -n "$web" ] || fail "no web process among the widget's processes: $(descendants "$app_pid" | tr '\n' ' ')"
  if bwrap --ro-bind / / --proc /proc --dev /dev --unshare-all --die-with-parent true 2>/dev/null; then
    [ "$(readlink "/proc/$web/ns/mnt")" != "$(readlink "/proc/$app_pid/ns/mnt")" ] ||
      fail "the web process runs outside a sandbox though bubblewrap works here"
  fi
  echo "core file size limit 0 in $(descendants "$app_pid" | wc -l) processes below the widget and in the widget"

  # A crash leaves no core file: where this machine writes one into the
  # working folder, a process that may dump does (the control) and the
  # widget does not.
  if [ "$(cat /proc/sys/kernel/core_pattern)" = core ]; then
    # SIGABRT: the JavaScript engine catches SIGSEGV for itself.
    (cd "$work/cores/control" && { ulimit -c unlimited 2>/dev/null || true; } && exec sleep 30) &
    local control=$!
    # Signalled once it is the sleep in its folder, not the shell on its way there.
    eventually 50 grep -qx sleep "/proc/$control/comm" || fail "the control process did not start"
    kill -ABRT "$control"
    wait "$control" 2>/dev/null || true
    if ls "$work/cores/control"/core* >/dev/null 2>&1; then
      kill -ABRT "$app_pid"
      for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$app_pid" 2>/dev/null && fail "the widget outlived SIGABRT"
      ls "$work/cores/widget"/core* >/dev/null 2>&1 && fail "the crashed widget left a core file"
      echo "core dump: the control left one, the widget none"
    fi
  fi
  return 0
}

# The program's web processes (the page's), wherever they sit below it.
web_processes() {
  local child
  for child in $(pgrep -P "${1:-$app_pid}"); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = WebKitWebProces ] && echo "$child"
    web_processes "$child"
  done
}

no_web_process() { [ -z "$(web_processes)" ]; }
wait_for_a_new_web_process() {  # the pid that ended
  local now
  for _ in $(seq 100); do
    now=$(web_processes | head -n1)
    [ -n "$now" ] && [ "$now" != "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# The page's process killed with the card open: the window is the orb again,
# in its place, and the next click opens the card. A page that keeps ending is
# loaded again only after a wait, said once on standard error.
the_page_comes_back_after_its_process_ends() {
  connected_orb_at 600 300
  click_at 644 344
  check "a click opens the card" wait_for_size "$id" 328x328
  check "the card has opened" wait_for_view card
  local web
  web=$(web_processes | head -n1)
  [ -n "$web" ] || fail "no web process below the program"
  kill -KILL "$web"
  check "the window is the orb again once the page's process ended" wait_for_size "$id" 88x88
  check "the orb is in its place" wait_for_origin "$id" 600,300
  check "the page is loaded again at once" wait_for_a_new_web_process "$web"
  check "the page loaded again shows the orb" wait_for_view orb
  pointer_away
  click_at 644 344
  check "the next click opens the card" wait_for_size "$id" 328x328
  pointer_away
  check "the card closes into the orb" wait_for_size "$id" 88x88

  # Two more ends within the minute: the third waits.
  web=$(web_processes | head -n1)
  kill -KILL "$web"
  check "the page is loaded again after the second end" wait_for_a_new_web_process "$web"
  web=$(web_processes | head -n1)
  kill -KILL "$web"
  # The program says it waits; the page ended is then gone, and none comes in its place.
  eventually 100 grep -q 'loading it again in 30 s' "$work/stderr" || fail "the wait was not said: $(cat "$work/stderr")"
  eventually 50 no_web_process || fail "the page was loaded again at once after its third end within a minute"
  kill -0 "$app_pid" || fail "the program ended with its page"
  [ "$(grep -c 'loading it again in 30 s' "$work/stderr")" = 1 ] ||
    fail "the wait was not said once on standard error: $(cat "$work/stderr")"
  [ "$(geometry "$id")" = 88x88 ] || fail "the window is $(geometry "$id") while the page waits"
}

# The card's site button opens the program the desktop chose for https, as
# if the user had started it: with the session's variables and core file
# limit, not those the widget set for itself and its web process.
the_site_opens_as_the_session_would() {
  use_page_hook
  start_service
  place_orb_at 600 300
  write_preferences en
  # A browser of the test's own, that writes down what it was started with.
  cat >"$work/browser" <<SH
#!/bin/sh
{ env; grep '^Max core file size' /proc/self/limits; echo "opened \$1"; } >"$work/browser.part"
mv "$work/browser.part" "$work/browser.out"
SH
  chmod +x "$work/browser"
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n' \
    "$work/browser" >"$XDG_DATA_HOME/applications/test-browser.desktop"
  printf '[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  # The session's own: core files allowed, no backend forced, the script
  # compilers on.
  unset JSC_useJIT GDK_BACKEND
  ulimit -S -c unlimited 2>/dev/null || true
  local session_limit
  session_limit=$(ulimit -S -c)
  connect_first_key
  click_button "Open Velaro main site"
  eventually 100 test -s "$work/browser.out" || fail "the site was not opened"
  grep -q '^opened https://' "$work/browser.out" || fail "the browser was not given the site: $(grep opened "$work/browser.out")"
  grep -q '^JSC_useJIT=' "$work/browser.out" && fail "the browser inherited the widget's $(grep '^JSC_useJIT=' "$work/browser.out")"
  grep -q '^GDK_BACKEND=' "$work/browser.out" && fail "the browser inherited the widget's $(grep '^GDK_BACKEND=' "$work/browser.out")"
  local limit
  limit=$(awk '/^Max core file size/{print $5}' "$work/browser.out")
  [ "$limit" = "$session_limit" ] || fail "the browser's core file limit is $limit, the session's $session_limit"
  return 0
}
