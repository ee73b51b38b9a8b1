#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, skipping those already present.
set -euo pipefail
packages=(
  build-essential cmake pkg-config python3
  liblog4cxx-dev libboost-filesystem-dev libboost-system-dev libboost-regex-dev
  libboost-locale-dev libboost-thread-dev libboost-date-time-dev libboost-dev
  zlib1g-dev libminizip-dev libplist-dev libicu-dev libarchive-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev zip unzip locales
  tzdata
  # libpulse's headers for the library (loaded at run time); the audio tests run a private
  # sound server, drive it with pactl and compare with alsa-lib.
  libpulse-dev pulseaudio pulseaudio-utils libasound2-dev
)
# Callers add what only they need (the fuzz build's clang, for one).
read -r -a extra <<<"${QNL_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ((${#missing[@]})); then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# The host-environment tests run the library under locales that group digits ("10,000" and
# "10.000") and write a decimal comma; the suite skips those cases where a locale is missing.
for name in en_US de_DE; do
  locale -a 2>/dev/null | grep -qx "$name.utf8" ||
    $sudo localedef -i "$name" -f UTF-8 -c "$name.UTF-8"
done
