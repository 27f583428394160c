#!/usr/bin/env bash
# Round trip through the pack tool: create, list, extract, add, verify, and its errors.
set -u
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/in/Data/Sub" "$work/in/Art"
printf 'stats table' > "$work/in/Data/Stats.dat"
printf 'deeper' > "$work/in/Data/Sub/deep.txt"
: > "$work/in/Art/empty.dds"
head -c 100000 /dev/urandom > "$work/in/Art/noise.bin"

"$tool" create "$work/in" "$work/p.vrak" || fail "create"
[ "$(stat -c %s "$work/p.vrak")" -ge 16777244 ] || fail "pack size"
"$tool" list "$work/p.vrak" > "$work/list.txt" || fail "list"
[ "$(wc -l < "$work/list.txt")" -eq 4 ] || fail "list shows $(wc -l < "$work/list.txt") files"
grep -q ' 11  Data/Stats.dat$' "$work/list.txt" || fail "list line for Data/Stats.dat"
"$tool" list "$work/p.vrak" data > "$work/data.txt" || fail "list data"
[ "$(wc -l < "$work/data.txt")" -eq 2 ] || fail "list data shows $(wc -l < "$work/data.txt")"

"$tool" extract "$work/p.vrak" data/stats.dat "$work/one.dat" || fail "extract file"
cmp -s "$work/one.dat" "$work/in/Data/Stats.dat" || fail "extracted file differs"
"$tool" extract "$work/p.vrak" "" "$work/out" || fail "extract all"
diff -r "$work/in" "$work/out" > /dev/null || fail "extracted tree differs"
"$tool" verify "$work/p.vrak" > /dev/null || fail "verify of a good pack"

mkdir -p "$work/more/Data"
printf 'replaced stats' > "$work/more/Data/Stats.dat"
"$tool" add "$work/p.vrak" "$work/more" || fail "add"
"$tool" extract "$work/p.vrak" Data/Stats.dat "$work/two.dat" || fail "extract replaced"
[ "$(cat "$work/two.dat")" = "replaced stats" ] || fail "add did not replace"
"$tool" verify "$work/p.vrak" > /dev/null || fail "verify after add"

# Change one byte of file data inside the pack: verify must notice.
offset=$(head -c 400000 "$work/p.vrak" | grep -obUa 'deeper' | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/p.vrak" bs=1 seek="$offset" conv=notrunc status=none
"$tool" verify "$work/p.vrak" 2> "$work/verify.err" && fail "verify passed a changed pack"
grep -q 'digest mismatch: Data/Sub/deep.txt' "$work/verify.err" || fail "verify did not name the file"

# Bad input: non-zero exit codes and a message.
"$tool" > /dev/null 2>&1 && fail "no arguments accepted"
"$tool" frobnicate x 2> "$work/err.txt"; [ $? -eq 2 ] || fail "unknown command exit code"
grep -q Usage "$work/err.txt" || fail "no usage text"
"$tool" list "$work/missing.vrak" 2> /dev/null && fail "missing pack accepted"
[ ! -e "$work/missing.vrak" ] || fail "list created a pack"
printf '\034\000\000\000ABCD\002\000\000\000 and the rest of a 28-byte record' > "$work/bad.vrak"
"$tool" list "$work/bad.vrak" 2> "$work/bad.txt" && fail "non-pack accepted"
grep -q 'invalid format' "$work/bad.txt" || fail "non-pack message"
"$tool" extract "$work/p.vrak" No/Such "$work/x" 2> /dev/null && fail "missing path accepted"
"$tool" create "$work/in" "$work/p.vrak" 2> /dev/null && fail "create over an existing pack"
echo "pack tool: all checks passed"
