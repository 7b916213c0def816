#!/usr/bin/env bash
# Builds everything and runs every test. This is what CI runs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_BUILD_DIR:-$here/build}

bash "$here/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
