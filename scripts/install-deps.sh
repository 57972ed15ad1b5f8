#!/usr/bin/env bash
# Installs the Debian packages Morvalis builds with, only those that dpkg says are missing.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config ccache
  qt6-base-dev qt6-tools-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  librsvg2-dev libcairo2-dev
  libtiff-dev libtiff-tools libjpeg-dev libdeflate-dev zlib1g-dev
  libeigen3-dev
  libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-imgproc-dev
  clang libclang-rt-14-dev
  xvfb xdotool openbox libxcb1-dev
  ghostscript
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
