#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test.
# MP_SANITIZE=address or thread runs the same tests in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
san="${MP_SANITIZE:-}"
build="build${san:+-$san}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
