#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test.
# MP_SANITIZE=address or thread runs the same tests in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
san="${MP_SANITIZE:-}"
build="build${san:+-$san}"
# A sanitizer build runs several times slower: each test gets that many
# times longer before CTest stops it (MP_TEST_TIME_SCALE in CMakeLists.txt,
# which scales the shuffled runs' time-out alike).
case "$san" in
  thread) scale=5 ;;
  address) scale=3 ;;
  *) scale=1 ;;
esac
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout $((300 * scale))
