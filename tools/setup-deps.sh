#!/bin/sh
# Installs the build and test dependencies on Debian 12 when they are missing.
# Safe to run repeatedly: it does nothing when everything is present.
#   tools/setup-deps.sh           what the build, the tests, the drivers and the demo need
#   tools/setup-deps.sh --bench   also the peer libraries the benchmarks compare against
set -e
peers=""
[ "$1" = "--bench" ] && peers="libpixman-1-dev libharfbuzz-dev libfreetype-dev libopencv-core-dev libimagequant-dev libmagick++-dev"
need=""
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
# The core build, the AFM files the metric tests compare against (enscript), then what the drivers,
# their tests under Xvfb and the Python package use.
for p in cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev pkg-config enscript \
         libx11-dev libxft-dev libxext-dev libxtst-dev libxres-dev xvfb x11-utils fonts-urw-base35 \
         libcairo2-dev poppler-utils librsvg2-bin \
         python3-dev python3-numpy python3-pytest pybind11-dev $peers; do
  have "$p" || need="$need $p"
done
[ -z "$need" ] && exit 0
echo "installing:$need"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
