#!/usr/bin/env bash
# Measures how much of a reader a fuzz target's corpus reaches: runs the target once over every
# input of its corpora (no fuzzing) and reports clang's source-based coverage of the given files.
# The fuzz build must carry the coverage flags as well, e.g.:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF \
#     -DKESTRUNE_BENCH=OFF -DCMAKE_C_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
#     -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate
# Usage: tests/fuzz/coverage.sh BUILD_DIR TARGET 'CORPUS_DIR...' SOURCE_FILE...
# Prints, from llvm-cov's report, the regions, lines and branches reached in each file and in all.
set -euo pipefail
build=$1
name=$2
corpora=$3
shift 3
fuzzer=$(find "$build/tests/fuzz" -name "${name}_fuzz" -type f -perm -u+x | head -n 1)
[ -n "$fuzzer" ] || { echo "no target ${name}_fuzz in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One profile per process; -runs=0 reads every corpus input once and stops.
# shellcheck disable=SC2086
LLVM_PROFILE_FILE="$work/%p.profraw" UBSAN_OPTIONS=halt_on_error=1 "$fuzzer" -runs=0 $corpora >"$work/run.log" 2>&1 ||
  { tail -n 20 "$work/run.log" >&2; exit 1; }
llvm-profdata merge -sparse "$work"/*.profraw -o "$work/merged.profdata"
llvm-cov report "$fuzzer" -instr-profile="$work/merged.profdata" >"$work/report.txt"
# The rows of the given files and their sum: regions, functions, lines and branches, each as
# reached of all and the share.
awk -v files="$*" '
  BEGIN { n = split(files, wanted, " "); for (i = 1; i <= n; ++i) want[wanted[i]] = 1 }
  { path = $1; at = match(path, /(^|\/)(src|tests)\//); if (at > 0) path = substr(path, at + (substr(path, at, 1) == "/")) }
  (path in want) && NF >= 13 {
    found[path] = 1
    r += $2; rm += $3; f += $5; fm += $6; l += $8; lm += $9; b += $11; bm += $12
    printf "%-60s regions %5d/%-5d lines %5d/%-5d branches %5d/%-5d\n", path, $2 - $3, $2, $8 - $9, $8, $11 - $12, $11
  }
  END {
    for (p in want) if (!(p in found)) printf "%-60s not in the target\n", p
    printf "%-60s regions %5d/%-5d (%.1f%%) lines %5d/%-5d (%.1f%%) branches %5d/%-5d (%.1f%%)\n", "TOTAL", r - rm, r, r ? 100 * (r - rm) / r : 0, l - lm, l, l ? 100 * (l - lm) / l : 0, b - bm, b, b ? 100 * (b - bm) / b : 0
  }' "$work/report.txt"
