#!/usr/bin/env bash
# Installs the packages, builds everything (optimised) into build/ and runs the launcher: without arguments
# on the demo product (scripts/demo.sh), with arguments once with those (e.g. --version or a product URL).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_USE_TEST_ROOT=ON -DKAVLO_USE_TEST_TLS_ROOT=ON
cmake --build build
if [ "$#" -eq 0 ]; then
    exec bash scripts/demo.sh build
fi
exec "build/Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2" "$@"
