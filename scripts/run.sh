#!/usr/bin/env bash
# Sets up the machine, builds the tree and starts the main program on the
# simulated camera. Extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
export GENICAM_GENTL64_PATH="$root/build/lib/gentl${GENICAM_GENTL64_PATH:+:$GENICAM_GENTL64_PATH}"
# A simulated camera of the family every plug-in tab applies to, unless the
# caller chose a configuration of its own.
export KYRSIM_CONFIG="${KYRSIM_CONFIG:-$root/simulator/configs/plugins.json}"
for prog in QLV2 featuredump; do
  if [ -x "build/bin/$prog" ]; then exec "build/bin/$prog" "$@"; fi
done
echo "Built; no program to start yet."
