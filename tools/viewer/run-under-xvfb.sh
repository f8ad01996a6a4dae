#!/bin/sh
# Runs a program under a private Xvfb (a display the server picks itself) and stops the server
# afterwards. Exits 77 (skipped) when Xvfb is not installed or does not start.
#   run-under-xvfb.sh PROGRAM [ARGUMENTS...]
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not installed: skipped (install the xvfb package)"; exit 77; }
out=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -terminate 3>"$out" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$out"' EXIT
# The server writes its display number once it accepts connections.
tries=0
while [ ! -s "$out" ]; do
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start: skipped"; exit 77; }
  tries=$((tries + 1))
  [ "$tries" -gt 200 ] && { echo "Xvfb did not start: skipped"; exit 77; }
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$out") "$@"
status=$?
exit $status
