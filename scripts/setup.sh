#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent and non-interactive; must run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  qtbase5-dev libqt5svg5-dev libqt5opengl5-dev libqcustomplot-dev
  libtiff-dev libfmt-dev rapidjson-dev liblog4cpp5-dev libspdlog-dev
  libboost-filesystem-dev libboost-system-dev libboost-date-time-dev
  libsafec-dev libpugixml-dev libzip-dev zip
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libopencv-dev # the peer of the image transform benchmark, nothing else
  libaravis-0.8-0 libglib2.0-bin
  xvfb xauth libgl1-mesa-dri
  # the Debian packages and their checks
  dpkg-dev file lintian desktop-file-utils man-db gdb
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
