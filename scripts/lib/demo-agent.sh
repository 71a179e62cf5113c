# shellcheck shell=bash
# The update agent's part of the demo, sourced by demo.sh (which has built
# the programs, started Xvfb and defined $here): the sample product of
# examples/sample is installed at version 1 with its agent, version 2 is
# published on a loopback web server, signed, and the agent updates the
# product as a user would see it; then a news item is published and shown.
# The demo answers the agent's boxes itself (Yes, as a user would) and prints
# a line per step, read from the agent's log.
#
# Safe under "set -euo pipefail".

agent_demo() {
  local d="build/demo/agent" www="build/demo/agent/www"
  local prefix="${VEL_WINEPREFIX:-$here/build/wineprefix}"
  local winst='C:\Program Files\Sample Product'
  local inst="$prefix/drive_c/Program Files/Sample Product"
  local agentlog="$inst/X_SampleProductAgent.log"
  local velpack="$here/out/velpack"
  local token=tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl
  local started=$SECONDS

  # A demo run before may have left the product and its agent running.
  scripts/winrun taskkill /f /im X_SampleProductAgent.exe >/dev/null 2>&1 || true
  scripts/winrun taskkill /f /im SampleProduct.exe >/dev/null 2>&1 || true
  rm -rf "$d" "$inst"
  mkdir -p "$www"
  cp -r examples/sample "$d/sample"
  cp out/examples/SampleProduct.exe out/examples/Engine.exe "$d/sample/payload/"
  # The demo's agent probes as soon as it starts; a real install waits a
  # random 0 to 600 s (the default), so that a log-on wave is spread out.
  sed -i 's/^\[OriginalSetup\]/&\nProbeSpreadSeconds=0/' "$d/sample/payload/SampleProduct.original"

  echo
  echo "== the update agent: Sample Product (examples/sample) is installed at version 1 and updated to 2"
  local pub
  pub="$("$velpack" keygen "$d/publisher.key" | sed -n 's/^PublicKey=//p')"
  echo "== velpack keygen $d/publisher.key: the public key goes into the agent, the key file stays with the publisher"
  python3 bench/serve.py "$www" --port-file "$d/serve.port" --log "$d/served.txt" >/dev/null 2>&1 &
  server2=$!
  local port=""
  for _ in $(seq 50); do [ -s "$d/serve.port" ] && break; sleep 0.1; done
  port="$(cat "$d/serve.port")"
  local location="http://127.0.0.1:$port"
  local sets=(--set "Address.PublicKey=$pub" --set "Address.UpdateLocation=$location")

  "$velpack" build --def "$d/sample/setup.ini" --out "$d/SampleProductSetup-1.exe" "${sets[@]}" \
    >>"$d/velpack.txt" 2>&1
  echo "== built $d/SampleProductSetup-1.exe (MakeAgentCopy: its agent looks for updates at $location)"
  scripts/winrun "$d/SampleProductSetup-1.exe" >/dev/null 2>&1
  echo "== SampleProductSetup-1.exe installed into $winst: $(cd "$inst" && echo *)"

  # Version 2: the product's files change, and so does the version of the
  # settings file a fresh install of 2 would get.
  sed -i 's/^Version=1/Version=2/' "$d/sample/payload/SampleProduct.ini"
  sed -i 's/^VersionOriginal=1/VersionOriginal=2/' "$d/sample/payload/SampleProduct.original"
  local setup2="$www/SampleProductSetup-2.exe"
  "$velpack" build --def "$d/sample/setup.ini" --out "$setup2" "${sets[@]}" >>"$d/velpack.txt" 2>&1
  local sig
  sig="$("$velpack" sign --key "$d/publisher.key" --version 2 "$setup2")"
  sed -e "s|^DownloadURL_UPDATE=.*|DownloadURL_UPDATE=$location|" \
    -e "s|^SizeOfUpdateFile=.*|SizeOfUpdateFile=$(stat -c %s "$setup2")|" \
    -e "s|^SignatureOfUpdateFile=.*|SignatureOfUpdateFile=$sig|" \
    "$d/sample/SampleProduct.info" >"$d/SampleProduct.info"
  "$velpack" sign-info --key "$d/publisher.key" --serial 1 "$d/SampleProduct.info" >>"$d/velpack.txt"
  # The INFO file goes up last, once the setup it offers is there.
  cp "$d/SampleProduct.info" "$www/SampleProduct.info"
  echo "== version 2 published at $location: SampleProductSetup-2.exe signed with velpack sign," \
    "SampleProduct.info (RolloutPercent=100) with velpack sign-info --serial 1"

  scripts/winrun "$inst/SampleProduct.exe" >/dev/null 2>&1 &
  agent_shot "Sample Product 1" product-1.png
  echo "   user:  Sample Product 1 runs (build/demo/product-1.png)"
  # At log-on, in a real install (the product or a Run key starts it).
  scripts/winrun "$inst/SampleProductAgent.exe" >/dev/null 2>&1
  echo "== the agent starts (at log-on, in a real install)"

  local seen=0 boxes=0 news=0 asked=0 engine=0 updated=0 running=0 line answered=""
  local deadline=$((SECONDS + 100))
  local box_names=(agent-ask-download.png agent-ask-install.png agent-updated.png)
  while :; do
    if ((SECONDS > deadline)); then
      echo "== the agent's part did not finish in time; its log ends with:" >&2
      tail -n 30 "$agentlog" >&2 || true
      return 1
    fi
    # The agent's log, one line per step.
    if [ -f "$agentlog" ]; then
      while IFS= read -r line; do
        seen=$((seen + 1))
        agent_step "$line"
        [[ "$line" == *" WinMain" ]] && running=$((running + 1))
      done < <(tail -n +$((seen + 1)) "$agentlog" | tr -d '\r')
    fi
    local tree id
    tree="$(xwininfo -root -tree 2>/dev/null || true)"
    # A box of the agent: caption "Sample Product" ([MsgBox] of the
    # .original file). Pictured, then answered Yes.
    id="$(grep -F '"Sample Product":' <<<"$tree" | awk '{print $1}' | head -n1 || true)"
    if [ -n "$id" ] && [ "$id" != "$answered" ] && ((boxes < ${#box_names[@]})); then
      sleep 0.5 # Wine paints it
      agent_grab "$id" "${box_names[$boxes]}"
      echo "   user:  a box asks (build/demo/${box_names[$boxes]}); the demo answers Yes"
      snap_yes "$id"
      answered=$id
      boxes=$((boxes + 1))
    fi
    if ((engine == 0)) && grep -qF '"Sample Setup Engine":' <<<"$tree"; then
      engine=1
      agent_shot "Sample Setup Engine" agent-setup-engine.png
      echo "   setup: SampleProductSetup-2.exe runs its engine (build/demo/agent-setup-engine.png)"
    fi
    if ((updated == 0)) && grep -qF '"Sample Product 2":' <<<"$tree"; then
      updated=1
      agent_shot "Sample Product 2" product-2.png
      echo "   user:  Sample Product runs again, at version 2 (build/demo/product-2.png)"
    fi
    # Once 2 is installed: news, fetched when the restarted agent (the
    # second copy that runs) is asked to look now, instead of at its next
    # daily probe.
    if ((news == 0)) && grep -q '^VersionOriginal=2' "$inst/SampleProduct.original" 2>/dev/null; then
      agent_publish_news "$d" "$www" "$location" "$token"
      news=1
    fi
    if ((news == 1 && asked == 0 && running >= 2)); then
      scripts/winrun "$inst/SampleProductAgent.exe" /TEST=1 >/dev/null 2>&1
      echo "== the demo asks the new agent to check now: SampleProductAgent.exe /TEST=1"
      asked=1
    fi
    id="$(grep -F '"News about Sample Product":' <<<"$tree" | awk '{print $1}' | head -n1 || true)"
    if [ -n "$id" ]; then
      sleep 1 # the rich text is laid out
      agent_grab "$id" agent-news.png
      echo "   user:  the news shows (build/demo/agent-news.png); the demo closes it"
      snap_close "$id"
      agent_wait_log 'PerformAutoInform() - END' 10 && break
    fi
    sleep 0.2
  done
  # The agent's last lines, then the product and its agent end.
  sleep 0.5
  while IFS= read -r line; do agent_step "$line"; done < <(tail -n +$((seen + 1)) "$agentlog" | tr -d '\r')
  scripts/winrun "$inst/SampleProductAgent.exe" /STOP=0 >/dev/null 2>&1 || true
  scripts/winrun taskkill /im SampleProduct.exe >/dev/null 2>&1 || true
  kill "$server2" 2>/dev/null || true
  echo "== the agent's part took $((SECONDS - started)) s; its whole log: $agentlog"
  echo "   the server sent: $(awk '{printf "%s%s (%d bytes)", (NR>1?", ":""), substr($1,2), $2}' "$d/served.txt")"
}

# agent_step LINE: an agent-log line ("13/12/26 19:38:09   280 X text")
# printed when it is a step of the story.
agent_step() {
  [[ "$1" =~ ^[^\ ]+\ [^\ ]+\ +([0-9]+)\ (X\ |\ \ )(.*)$ ]] || return 0
  local text="${BASH_REMATCH[3]}"
  case "$text" in
  # The copy that stays: the others end as soon as they see it.
  WinMain) echo "   agent: X_SampleProductAgent.exe runs (process ${BASH_REMATCH[1]})" ;;
  "Download END: "*) echo "   agent: fetched $(awk '{print $3}' <<<"$text")" ;;
  "INFO file signed: "*) echo "   agent: the INFO file's signature holds (${text#INFO file signed: })" ;;
  "GetOkToPerformAU = 6 "*) echo "   agent: decides to go ahead ($text)" ;;
  "Shut Down Process() - START"*) echo "   agent: closes the product (${text##*Method: })" ;;
  "PerformAutoUpdate() - END"*) echo "   agent: the update is done ($text)" ;;
  ".. ReStartAutoUpdateExe() - Start") echo "   agent: restarts itself: the agent the setup installed takes over" ;;
  "PerformAutoInform() - START"*) echo "   agent: inform mode: it fetches the news" ;;
  "PerformAutoInform() - END"*) echo "   agent: the news was shown; version 3 counts as announced ($text)" ;;
  "GetOkToPerformAU = "* | "Download FAILED"* | "INFO file refused"* | "ERROR: "* | "ATTENTION: "* | \
    "Rollout: "* | "Server busy"*)
    echo "   agent: $text"
    ;;
  esac
}

agent_wait_log() {
  for _ in $(seq $(($2 * 10))); do
    grep -qF "$1" "$agentlog" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# agent_shot TITLE FILE: the window of that title, once it shows (within
# 20 s).
agent_shot() {
  local id=""
  for _ in $(seq 200); do
    id="$(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\":" | awk '{print $1}' | head -n1 || true)"
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || return 0
  sleep 0.5 # Wine paints it
  agent_grab "$id" "$2"
}

# agent_grab ID FILE: the window's picture, listed with the demo's others.
agent_grab() {
  if snap_grab "$1" "build/demo/$2" "$2"; then
    printf '%s\n' "build/demo/$2" >>build/demo/pictures.txt
  fi
}

# agent_publish_news DIR WWW LOCATION TOKEN: the INFO file of version 3 in
# inform mode, with its INFORM file, both signed.
agent_publish_news() {
  local d="$1" www="$2" location="$3" token="$4" sig
  "$velpack" inform --token "$token" --out "$www/News.inform" examples/sample/News.rtf >>"$d/velpack.txt"
  sig="$("$velpack" sign --key "$d/publisher.key" --version 3 "$www/News.inform")"
  cat >"$d/news.info" <<INFO
; News about version 3, shown by every agent once.
[General]
AutoInform=1
[NewSetup]
ProgramName=Sample Product
VersionNew=3
Stamp=3
DownloadURL_UPDATE=$location
[AutoInform]
NameOfInformFile=News.inform
SizeOfInformFile=$(stat -c %s "$www/News.inform")
SignatureOfInformFile=$sig
DownloadURL_INFORM=https://www.example.com/sample-product/3
AutoInformW=420
AutoInformH=300
INFO
  "$velpack" sign-info --key "$d/publisher.key" --serial 2 "$d/news.info" >>"$d/velpack.txt"
  cp "$d/news.info" "$www/SampleProduct.info"
  echo "== news published: SampleProduct.info for version 3 in inform mode (AutoInform=1, serial 2), with News.inform"
}
