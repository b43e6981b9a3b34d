#!/usr/bin/env bash
# Installs the packages and builds everything (optimised) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_USE_TEST_ROOT=ON
cmake --build build
