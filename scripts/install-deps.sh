#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tarnwick need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-translations-l10n
  qt6-l10n-tools libqt6svg6 qt6-qpa-plugins libgl-dev qt6-declarative-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libssl-dev
  libpoco-dev
  fonts-wqy-microhei fonts-material-design-icons-iconfont fonts-materialdesignicons-webfont
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
