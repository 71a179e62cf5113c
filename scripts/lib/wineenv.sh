# Sourced by the scripts that run Wine (sh or bash; vel_root is the
# repository): the prefix and the display a Windows program runs in.
# A ctest entry that holds a lane (the ctest resource "lane" that
# scripts/test.sh hands out) runs in that lane's prefix, with the lane's own
# Wine server and Xvfb display: entries in two lanes share no window, atom,
# registry, temp folder or keyboard focus. Anything else runs in the
# project's one prefix.
if [ -n "${CTEST_RESOURCE_GROUP_0_LANE:-}" ]; then
  vel_lane="${CTEST_RESOURCE_GROUP_0_LANE#id:}"
  vel_lane="${vel_lane%%,*}"
  export WINEPREFIX="$vel_root/build/lanes/$vel_lane/prefix"
  DISPLAY="$(cat "$vel_root/build/lanes/$vel_lane/display")"
  export DISPLAY
else
  export WINEPREFIX="${VEL_WINEPREFIX:-$vel_root/build/wineprefix}"
fi
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompts: they would wait for a click forever.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export DISPLAY="${DISPLAY:-:99}"

# Without a lane (ctest run by hand, without test.sh's resource spec) every
# entry would share the one prefix: they take turns instead. The lock is
# held on fd 8 by the calling script; Wine's processes must not inherit it
# (8>&-), or a server that outlives the test would keep it.
vel_take_turn() {
  if [ -z "${CTEST_RESOURCE_GROUP_0_LANE:-}" ] && [ -z "${VEL_TURN_HELD:-}" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 8>"$WINEPREFIX.turn"
    flock 8
    VEL_TURN_HELD=1
    export VEL_TURN_HELD
  fi
}

# Runs a wrapper (a network namespace, fewer capabilities: "unshare -n sh -c
# SCRIPT ..." and the like) inside which Wine must start a server of its
# own: the prefix's persistent server is stopped first and started again
# afterwards, its services detached from our output. SCRIPT ends with
# $vel_own_server_run, which runs "$0" "$1" "$2" and ends that server.
vel_own_server_run='"$0" "$1" "$2"
  rc=$?
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  exit $rc'
vel_with_own_server() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  "$@" 8>&-
  vel_rc=$?
  wineserver -p >/dev/null 2>&1 </dev/null 8>&-
  "$vel_root/scripts/winrun" cmd /c exit 0 >/dev/null 2>&1 </dev/null 8>&-
  return $vel_rc
}
