#!/usr/bin/env bash
# Makes the README's pictures in docs/pictures/ from real runs of the
# programs on the demo BBS:
#   caller-*.png  what a caller's ANSI terminal shows: build/bin/zm_caller
#                 plays a scripted caller on the door's line (a socket pair,
#                 ZM_COM1=raw-socket:3) and saves his 80 x 25 screen
#   local-*.png   the sysop's local screen of the same door, captured from
#                 the tmux pane it runs in
#   setup-*.png, intro-*.png  zm_setup and intro in a tmux pane
# Every screen is code page 437 ANSI rendered by ansilove. Run it as root on
# Debian (it installs ansilove and tmux when missing):
#   bash scripts/make-screenshots.sh
# ZM_SHOTS_BUILD names the build directory [build]; ZM_SHOTS_KEEP=1 keeps
# the demo BBS and the .ans screens in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh ansilove tmux
build=${ZM_SHOTS_BUILD:-build}
cmake -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bin=$root/$build/bin
out=$root/docs/pictures
mkdir -p "$out"

work=$(mktemp -d /tmp/zm-shots.XXXXXX)
sock=zm-shots-$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  if [ -n "${ZM_SHOTS_KEEP:-}" ]; then echo "work files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

"$bin"/zm_hostsim demo "$work/demo" --archivers "$bin/archivers" --comspec "$bin/zm_command" \
  --port 1 --fixtures "$root/tests/fixtures/real" --env-file "$work/env.sh" >/dev/null
# shellcheck disable=SC1091
. "$work/env.sh"
unset COLORTERM  # the pictures show the text-mode screens without 24-bit colour
mkdir -p "$work/ans"

# A private tmux server: an 80 x 25 pane with no status line, started from
# this environment.
printf 'set -g status off\nset -g history-limit 0\n' >"$work/tmux.conf"
pane() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
# Runs a program with its arguments in a fresh 80 x 25 pane named $1, in
# directory $2; its exit code lands in $work/$1.rc.
start_pane() {
  local name=$1 dir=$2
  shift 2
  pane new-session -d -s "$name" -x 80 -y 25 -c "$dir" \
    "$(printf '%q ' "$@"); echo \$? >$work/$name.rc; sleep 600"
}
wait_for_text() {  # pane, text
  for _ in $(seq 1 200); do
    pane capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  echo "make-screenshots: \"$2\" did not appear in $1" >&2
  pane capture-pane -p -t "$1" >&2
  exit 1
}
wait_for_end() {  # pane
  for _ in $(seq 1 300); do
    [ -s "$work/$1.rc" ] && return 0
    sleep 0.1
  done
  echo "make-screenshots: $1 did not end" >&2
  exit 1
}
capture() {  # pane, picture name
  pane capture-pane -p -e -N -t "$1" >"$work/$2.txt"
  "$bin"/zm_caller --render "$work/$2.txt" "$work/ans/$2.ans"
}

# ----- a caller's session --------------------------------------------------
cat >"$work/session.caller" <<'EOF'
expect Enter Filename: 
send PICTURE.GIF
shot caller-banner
send \r
expect another archive
shot caller-gif
send Y
expect Enter Filename: 
send BBSDOCS.ZIP\r
expect More (Y/n/q)? 
shot caller-listing
local local-listing
send Y
expect [Enter] to Quit
send \r
expect another archive
send Y
expect Enter Filename: 
send DEMO.ZIP\r
expect [Enter] to Quit
send 3\r
expect [V/d/q]:
send V
expect (N/p/q)? 
shot caller-viewer
send Q
expect Continue...
send \r
expect [Enter] to Quit
send 5\r
expect [V/d/q]:
send V
expect Continue...
shot caller-nested
send \r
expect [Enter] to Quit
send 3\r
expect [V/d/q]:
send D
expect [Enter] to Quit
send 4\r
expect [V/d/q]:
send D
expect [Enter] to Quit
send \r
expect another archive
send N
expect (Y/n) 
shot caller-offer
send Y
expect Thank-you for using
expect Continue...
send \r
exit 0
EOF
read -r -a door_args <<<"$ZOMREL_ARGS"
start_pane door "$work" "$bin/zm_caller" "$work/session.caller" "$work/ans" -- "$bin/zomrel" "${door_args[@]}"
wait_for_end door
if [ "$(cat "$work/door.rc")" != 0 ]; then
  echo "make-screenshots: the caller's script failed:" >&2
  pane capture-pane -p -t door >&2
  exit 1
fi

# ----- zm_setup: the field screen --------------------------------------------
start_pane setup "$ZM_DRIVE_C/DOOR" "$bin/zm_setup"
wait_for_text setup "Hit [Enter]"
pane send-keys -t setup Enter
wait_for_text setup "Hit Number of field to change"
capture setup setup-fields
pane send-keys -t setup Enter
wait_for_text setup "How many nodes"
pane send-keys -t setup Enter
wait_for_text setup "exit back to DOS"
pane send-keys -t setup Enter
wait_for_end setup

# ----- intro -----------------------------------------------------------------
start_pane intro "$work" "$bin/intro"
wait_for_text intro "any key"
sleep 2
capture intro intro-screen
pane send-keys -t intro Space
wait_for_end intro

# ----- the pictures ------------------------------------------------------------
rm -f "$out"/*.png
for ans in "$work"/ans/*.ans; do
  name=$(basename "$ans" .ans)
  ansilove -q -o "$out/$name.png" "$ans" >/dev/null
done
ls -l "$out"
