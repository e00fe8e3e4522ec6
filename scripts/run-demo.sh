#!/usr/bin/env bash
# Builds the door and a demo BBS in demo/ and starts the door on it.
#
#   bash scripts/run-demo.sh                 local session in this terminal
#   bash scripts/run-demo.sh --telnet 2323   waits for a telnet caller on
#                                            127.0.0.1:2323 (telnet 127.0.0.1 2323)
#   bash scripts/run-demo.sh --door32 [--telnet 2323]
#                                            the same demo from a DOOR32.SYS and an
#                                            AREAS.ZM instead of Ezycom's files
#
# The demo's caller has security level 100: the PUBLIC and MEMBERS areas are
# open to him, the SYSOP area is not. Try DEMO.ZIP, BBSDOCS.ZIP, TOOLS.ARJ, OLDIES.LZH,
# CLASSIC.ARC, PICTURE.GIF, SYSOP.ZIP, GONE.ZIP and NOSUCH.ZIP.
set -euo pipefail
cd "$(dirname "$0")/.."

port=""
host=ezycom
while [ $# -gt 0 ]; do
  case "$1" in
    --telnet)
      if [ $# -gt 1 ] && [ "${2#-}" = "$2" ]; then port="$2"; shift 2; else port=2323; shift; fi ;;
    --door32) host=door32; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: $0 [--door32] [--telnet PORT]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
build=${ZM_DEMO_BUILD:-build}
cmake -B "$build" >/dev/null
# The programs the demo runs, not the tests and benchmarks (the test command
# builds those).
cmake --build "$build" -j"$(nproc)" --target zomrel zm_setup intro zm_list zm_command \
  zm_hostsim zm_archiver_adapters

rm -rf demo
"$build"/bin/zm_hostsim demo demo --archivers "$build"/bin/archivers --comspec "$build"/bin/zm_command \
  --port "$([ -n "$port" ] && echo 1 || echo 0)" --fixtures tests/fixtures/real --host "$host" \
  --env-file demo/env.sh >/dev/null
# shellcheck disable=SC1091
. demo/env.sh
read -r -a args <<<"$ZOMREL_ARGS"
if [ -n "$port" ]; then
  export ZM_COM1="listen:127.0.0.1:$port"
  # The demo's caller is likely on a plain telnet client, not a BBS terminal.
  export ZM_CLEAR_HOME=1
  echo "Waiting up to 60 s for a caller: telnet 127.0.0.1 $port"
fi
echo "Environment: demo/env.sh; door: $build/bin/zomrel ${args[*]}"
sleep 1
status=0
"$build"/bin/zomrel "${args[@]}" || status=$?
echo "The door ended with exit code $status."
