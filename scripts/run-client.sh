#!/usr/bin/env bash
# Installs the dependencies, builds the client and the sample Content.vrak from content/, and starts
# the client on it. Extra arguments go to the client; "--nopatch" is added unless a patching server
# is named ("--patching-server" or "-p").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${KESTRUNE_RELEASE_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_SANITIZE=OFF -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF
cmake --build "$build" --target kestrune sample_content
cd "$build/run"
# No patching server comes with the project: the patcher is skipped unless one is named.
# With a patching server the program runs from run/, where its self-update replaces it: the copy
# there is refreshed from the build only when the build is newer.
case " $* " in
  *" --patching-server "*|*" -p "*) cp -u ../kestrune ./kestrune && exec ./kestrune "$@" ;;
  *) exec ../kestrune --nopatch "$@" ;;
esac
