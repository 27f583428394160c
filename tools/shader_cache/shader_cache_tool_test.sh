#!/usr/bin/env bash
# The shader cache tool: a good run, and a failed rename that names its real reason.
set -u
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/cache"
"$tool" "$work/cache" "$work/ShaderCache.dat" > /dev/null || fail "packing an empty cache folder"
[ -s "$work/ShaderCache.dat" ] || fail "no output written"

# A folder in the output's place: the rename fails, and the message says why.
mkdir -p "$work/taken/inside"
"$tool" "$work/cache" "$work/taken" 2> "$work/err.txt" && fail "writing over a folder succeeded"
grep -q "cannot write $work/taken: " "$work/err.txt" || fail "no error line: $(cat "$work/err.txt")"
grep -q "Success" "$work/err.txt" && fail "the error reads Success: $(cat "$work/err.txt")"
grep -qi "directory" "$work/err.txt" || fail "the reason is not the rename's: $(cat "$work/err.txt")"
[ -e "$work/taken.partial" ] && fail "the partial output was left behind"
[ -d "$work/taken/inside" ] || fail "the folder was touched"
echo "shader cache tool: ok"
