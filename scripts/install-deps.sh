#!/usr/bin/env bash
# Installs what building, testing and running the door needs on Debian,
# skipping packages that are already there. Safe to run twice. Further
# package names on the command line are installed too.
set -euo pipefail
packages=(cmake g++ make clang libclang-rt-14-dev clang-format googletest libgtest-dev libgmock-dev
          libarchive-dev zlib1g-dev nlohmann-json3-dev
          zip unzip arj lhasa jlha-utils arc nomarch unrar-free p7zip-full unar
          libarchive-tools zstd telnet tmux lrzsz imagemagick socat python3-pyte "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null
fi
