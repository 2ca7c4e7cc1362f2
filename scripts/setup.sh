#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]; ZORVAT_JOBS caps the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config ccache clang-format-14
  nlohmann-json3-dev libssl-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libpango1.0-dev libpng-dev
  jq libtesseract-dev tesseract-ocr tesseract-ocr-eng fonts-dejavu-core fonts-inter fonts-wqy-microhei fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji libsecret-1-dev rsync gnome-keyring dbus-daemon libsecret-tools strace
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja -DZORVAT_WERROR=ON "$@" >/dev/null
ninja -C "$build_dir" -j "${ZORVAT_JOBS:-$(nproc)}"
