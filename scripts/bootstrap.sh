#!/usr/bin/env bash
# Installs what the build, the tests and the demo need: Debian packages that are
# missing (apt-get update first) and the npm packages from the committed lock.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(build-essential cmake pkg-config libwebkit2gtk-4.1-dev libcurl4-openssl-dev
  nlohmann-json3-dev libsecret-1-dev gnome-keyring dbus dbus-x11 libglib2.0-bin libsodium-dev
  minisign libbrotli-dev brotli libboost1.81-dev libsqlite3-dev googletest libgtest-dev
  libgmock-dev libsecret-tools xvfb xauth webkit2gtk-driver imagemagick at-spi2-core openssl)
NORECS=(fonts-noto-cjk fonts-noto-color-emoji)

missing=()
for p in "${PKGS[@]}" "${NORECS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  norec=(); rec=()
  for p in "${missing[@]}"; do
    if [[ " ${NORECS[*]} " == *" $p "* ]]; then norec+=("$p"); else rec+=("$p"); fi
  done
  ((${#rec[@]})) && $SUDO apt-get install -y -q "${rec[@]}"
  ((${#norec[@]})) && $SUDO apt-get install -y -q --no-install-recommends "${norec[@]}"
fi

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
