#!/bin/sh
# Installs the build and test dependencies on Debian 12 when they are missing.
# Safe to run repeatedly: it does nothing when everything is present.
set -e
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
for p in cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev pkg-config; do
  have "$p" || need="$need $p"
done
[ -z "$need" ] && exit 0
echo "installing:$need"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
