#!/usr/bin/env bash
# Builds everything and runs the main job on the built-in default.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_BUILD_DIR:-$here/build}

bash "$here/scripts/build.sh"
echo
echo "Built in $build/bin:"
ls -1 "$build/bin"
