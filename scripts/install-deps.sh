#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's package archive. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libcrypto++-dev libcurl4-openssl-dev zlib1g-dev libboost-dev libpugixml-dev
  libpng-dev libsdl2-dev xvfb xauth xdotool
  libegl-dev libgl1-mesa-dri libglm-dev libsquish-dev liblz4-dev glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev
  libopenal-dev libopenal1 libvorbis-dev
  libfreetype-dev libharfbuzz-dev libicu-dev fonts-dejavu-core fonts-dejavu-extra
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q || echo "install-deps: apt-get update failed; trying with the package lists at hand"
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
