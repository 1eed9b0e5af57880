#!/usr/bin/env bash
# Puts every Debian package the station needs on this machine. Idempotent and
# quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  zlib1g-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt's own buttons and pickers in Chinese (qtbase_zh_CN).
  qt6-translations-l10n
  fonts-noto-cjk
  libftdi1-2
  libtinyxml2-dev
  libsqlite3-dev sqlite3
  libxlsxwriter-dev
  # The crash report names functions, files and lines through elfutils.
  libdw-dev
  # The window runs under a virtual X server where there is no display.
  xvfb xauth
  # Test dependencies: workbooks are read back by LibreOffice headless and
  # by openpyxl (with the system's python3).
  libreoffice-calc-nogui
  python3-openpyxl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
