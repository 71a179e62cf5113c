# Pictures of Windows programs as Wine shows them under Xvfb, taken while they
# run; sourced by demo.sh and screenshot.sh. Without a window manager Wine
# draws no frames, so the pictures show the windows' insides.
#
# Safe under "set -euo pipefail".
#
# snap STOPFILE DIR LIST SHOT...: each SHOT is "title=file", in the order the
# windows turn up; each window is grabbed once, as soon as it is shown, into
# DIR/file, whose path is then added to LIST. A "Confirm" question is answered
# Yes once its picture was taken (file "-": answered only). A file
# ending in "+progress" waits (up to five seconds) until the window's
# progress bar has started to fill. Returns when all were taken or STOPFILE
# exists.

# snap_yes ID: presses the focused (default) button of the box ID with the
# space bar, as a user would. A button acts when the key is released, so
# both events reach the box; with Enter, the box closes on the press, its
# release goes to a window no longer there, and Wine then takes Enter for
# held: the next box it shows closes at once.
snap_yes() {
  xdotool key --window "$1" space 2>/dev/null || true
}

# snap_close ID: a click on the close button of the window's caption.
snap_close() {
  local w
  w="$(xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Width: //p')"
  [ -n "$w" ] && xdotool mousemove --window "$1" $((w - 10)) 9 click 1 2>/dev/null
  true
}

# snap_grab ID FILE SHOT
snap_grab() {
  local i
  for i in $(seq 50); do
    import -window "$1" "$2" 2>/dev/null || return 1
    [[ "$3" != *+progress ]] && return 0
    # The bar runs across the window 66 pixels from its top; empty, it is white.
    [ "$(convert "$2" -crop 300x1+80+66 -format '%[fx:mean<0.99]' info: 2>/dev/null)" = 1 ] &&
      return 0
    sleep 0.1
  done
  return 0
}

snap() {
  local stop="$1" dir="$2" list="$3" shot title file id tree
  shift 3
  for shot in "$@"; do
    title="${shot%%=*}" file="${shot#*=}"
    while :; do
      [ -e "$stop" ] && return 0
      tree="$(xwininfo -root -tree 2>/dev/null || true)"
      id="$(grep -F "\"$title\":" <<<"$tree" | awk '{print $1}' | head -n1 || true)"
      if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
        sleep 0.5 # Wine paints it
        if [ "$file" != - ] && snap_grab "$id" "$dir/${file%+progress}" "$file"; then
          printf '%s\n' "$dir/${file%+progress}" >>"$list"
        fi
        if [ "$title" = Confirm ]; then snap_yes "$id"; fi
        break
      fi
      sleep 0.1
    done
  done
}
