#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus and
# dictionary. Usage: scripts/run-fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# A target <name>_fuzz of tests/fuzz/<area>/ takes its seeds from tests/fuzz/<area>/corpus/<name>/
# and its dictionary from tests/fuzz/<area>/<name>.dict. New inputs go to a scratch corpus under the
# build folder, never into the committed seeds; a crash leaves its input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${KESTRUNE_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null
cmake --build "$build"
mkdir -p "$build/findings"
status=0
for fuzzer in $(find "$build/tests/fuzz" -name '*_fuzz' -type f -perm -u+x | sort); do
  name=$(basename "$fuzzer" _fuzz)
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  area=$(basename "$(dirname "$fuzzer")")
  seeds="tests/fuzz/$area/corpus/$name"
  scratch="$build/corpus/$name"
  mkdir -p "$scratch"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/findings/$name-")
  [ -f "tests/fuzz/$area/$name.dict" ] && args+=(-dict="tests/fuzz/$area/$name.dict")
  dirs=("$scratch")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "== $name ($seconds s)"
  if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$fuzzer" "${args[@]}" "${dirs[@]}" 2>"$build/$name.log"; then
    echo "!! $name found a fault; see $build/$name.log and $build/findings/"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/$name.log" || true
done
exit $status
