#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus and
# dictionary. Usage: scripts/run-fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# A target <name>_fuzz of tests/fuzz/<area>/ takes its seeds from tests/fuzz/<area>/corpus/<name>/
# and its dictionary from tests/fuzz/<area>/<name>.dict. New inputs go to a scratch corpus under the
# build folder, never into the committed seeds; a crash, a leak or a hang leaves its input in
# build-fuzz/findings/.
#
# Every target is run whatever the others do: one that does not build, that finds a fault or that
# hangs is reported and the run goes on to the next. The list of targets is the list of seed
# corpora (the build refuses a target without one), so a target that did not build is missed
# loudly rather than left out of the listing. The run ends with a line per target and fails when
# any target did not end clean.
# The build uses as many jobs as cmake --build does; CMAKE_BUILD_PARALLEL_LEVEL limits them.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
case "$seconds" in
  '' | *[!0-9]*) echo "run-fuzz.sh: the seconds per target must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
build=${KESTRUNE_FUZZ_BUILD_DIR:-build-fuzz}
# One input may take this long before libFuzzer calls it a hang (a finding): without it a unit that
# never ends would hold the whole run, since the total time is only checked between inputs.
unit_timeout=${KESTRUNE_FUZZ_UNIT_TIMEOUT:-60}

# Every target, as area/name, from the seed corpora.
targets=()
for seeds in tests/fuzz/*/corpus/*/; do
  seeds=${seeds%/}
  name=$(basename "$seeds")
  area=$(basename "$(dirname "$(dirname "$seeds")")")
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF "$name"; then continue; fi
  targets+=("$area/$name")
done
for wanted in "$@"; do
  if ! printf '%s\n' "${targets[@]}" | grep -q "/$wanted\$"; then
    echo "run-fuzz.sh: no fuzz target named $wanted" >&2
    exit 2
  fi
done

if ! CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null; then
  echo "run-fuzz.sh: the fuzz build could not be configured" >&2
  exit 1
fi
# Keeps going past a target that fails to build: the others are still run.
build_targets=()
for target in "${targets[@]}"; do build_targets+=("$(basename "$target")_fuzz"); done
cmake --build "$build" --target "${build_targets[@]}" -- -k 0
mkdir -p "$build/findings"

status=0
summary=()
for target in "${targets[@]}"; do
  area=$(dirname "$target")
  name=$(basename "$target")
  fuzzer="$build/tests/fuzz/$area/${name}_fuzz"
  if [ ! -x "$fuzzer" ]; then
    echo "!! $name did not build"
    summary+=("$name: did not build")
    status=1
    continue
  fi
  seeds="tests/fuzz/$area/corpus/$name"
  scratch="$build/corpus/$name"
  mkdir -p "$scratch"
  args=(-max_total_time="$seconds" -timeout="$unit_timeout" -print_final_stats=1 -artifact_prefix="$build/findings/$name-")
  [ -f "tests/fuzz/$area/$name.dict" ] && args+=(-dict="tests/fuzz/$area/$name.dict")
  echo "== $name ($seconds s)"
  log="$build/$name.log"
  if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$fuzzer" "${args[@]}" "$scratch" "$seeds" 2>"$log"; then
    outcome=clean
  else
    echo "!! $name found a fault; see $log and $build/findings/"
    outcome="FINDING: $(grep -m1 -E '^==[0-9]+== ?ERROR|^terminate called|^ +what\(\)' "$log" | sed -E 's/^==[0-9]+== ?//' | cut -c1-160)"
    status=1
  fi
  runs=$(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" || true
  summary+=("$name: ${runs:-?} executions, $outcome")
done

echo "== summary (${#targets[@]} targets, $seconds s each)"
printf '%s\n' "${summary[@]}"
exit $status
