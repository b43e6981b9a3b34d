#!/usr/bin/env bash
# Installs the packages and builds everything (optimised) into build/. Arguments given are passed to
# the built launcher, which then runs once (e.g. --version).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_USE_TEST_ROOT=ON
cmake --build build
if [ "$#" -gt 0 ]; then
    exec "build/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2" "$@"
fi
