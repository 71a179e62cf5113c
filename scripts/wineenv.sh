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
