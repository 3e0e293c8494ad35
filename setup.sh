#!/usr/bin/env bash
# Installs what MultiPylon needs on Debian 12 (as root) and builds it into
# build/bin. A second run installs nothing and rebuilds only what changed.
# MP_SANITIZE=address or MP_SANITIZE=thread builds into build-<kind> instead.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config ccache git python3
  qt6-base-dev libzeroc-ice-dev zeroc-ice-compilers libsqlite3-dev sqlite3 libjsoncpp-dev
  libcjson-dev libtinyxml-dev zlib1g-dev libminizip-dev libstb-dev libcpp-httplib-dev
  libssl-dev libusb-1.0-0-dev qt6-multimedia-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick xdotool fonts-wqy-microhei python3-openpyxl libxlsxwriter-dev
  qt6-l10n-tools qt6-translations-l10n dbus-daemon)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

san="${MP_SANITIZE:-}"
build="build${san:+-$san}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMP_SANITIZE="$san" >/dev/null
cmake --build "$build" -j"$(nproc)"
