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
read64() { od -An -t u8 -j "$2" -N 8 "$1" | tr -d ' '; }
write64() {
  local v=$3 s="" i
  for i in 0 1 2 3 4 5 6 7; do s+=$(printf '\\%03o' $((v & 255))); v=$((v >> 8)); done
  printf "$s" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# Entry i of the root directory (its name is one NUL unit, so entries start 50 bytes in).
root_entry() { echo $(( $(read64 "$1" 12) + 50 + 12 * $2 + 4 )); }
expect_refusal() {  # pack, expected message; list, extract and verify all refuse it
  local rc
  for command in "list $1" "extract $1 '' $work/refused" "verify $1"; do
    eval "\"\$tool\" $command" > /dev/null 2> "$work/refusal.txt"; rc=$?
    [ $rc -eq 1 ] || fail "$command: exit $rc: $(cat "$work/refusal.txt")"
    grep -q "$2" "$work/refusal.txt" || fail "$command: $(cat "$work/refusal.txt")"
  done
}

# An entry naming an 8-byte record of an unknown tag that ends where the file ends.
mkdir -p "$work/one"
printf 'b' > "$work/one/b.txt"
"$tool" create "$work/one" "$work/odd.vrak" || fail "create one"
size=$(stat -c %s "$work/odd.vrak")
odd=$(( (size / 4096 + 1) * 4096 - 8 ))
truncate -s "$odd" "$work/odd.vrak"
printf '\010\000\000\000ZZZZ' >> "$work/odd.vrak"
write64 "$work/odd.vrak" "$(root_entry "$work/odd.vrak" 0)" "$odd"
expect_refusal "$work/odd.vrak" "neither a file nor a directory"

# Two entries naming one directory.
mkdir -p "$work/two/a" "$work/two/b"
printf 'x' > "$work/two/a/x.txt"
printf 'y' > "$work/two/b/y.txt"
"$tool" create "$work/two" "$work/shared.vrak" || fail "create two"
write64 "$work/shared.vrak" "$(root_entry "$work/shared.vrak" 1)" "$(read64 "$work/shared.vrak" "$(root_entry "$work/shared.vrak" 0)")"
expect_refusal "$work/shared.vrak" "reached twice"

# A dangling link in the pack's place is an error, and nothing is created through it.
ln -s "$work/nowhere/p.vrak" "$work/dangling.vrak"
"$tool" create "$work/in" "$work/dangling.vrak" 2> "$work/err.txt"; rc=$?
[ $rc -eq 1 ] || fail "create through a dangling link: exit $rc"
grep -q 'Error opening file' "$work/err.txt" || fail "dangling link message: $(cat "$work/err.txt")"
mkfifo "$work/fifo.vrak"
timeout 10 "$tool" list "$work/fifo.vrak" 2> /dev/null; rc=$?
[ $rc -eq 1 ] || fail "list of a FIFO: exit $rc"

# A create that fails part-way leaves no pack behind: a link loop, a name that is not UTF-8,
# a disk that fills up once the pack exists.
no_pack_left() { [ ! -e "$1" ] && ! ls "$work" | grep -q partial; }
mkdir -p "$work/loop"
printf 'a' > "$work/loop/a.txt"
ln -s self "$work/loop/self"
"$tool" create "$work/loop" "$work/loop.vrak" 2> /dev/null; rc=$?
[ $rc -eq 1 ] || fail "create over a link loop: exit $rc"
no_pack_left "$work/loop.vrak" || fail "a create that met a link loop left a pack"
mkdir -p "$work/badname"
printf 'a' > "$work/badname/$(printf 'bad\377name')"
"$tool" create "$work/badname" "$work/badname.vrak" 2> /dev/null; rc=$?
[ $rc -eq 1 ] || fail "create over a name that is not UTF-8: exit $rc"
no_pack_left "$work/badname.vrak" || fail "a create that met a bad name left a pack"
mkdir -p "$work/big"
head -c 17000000 /dev/zero > "$work/big/big.bin"
( trap '' XFSZ; ulimit -f 20000; "$tool" create "$work/big" "$work/full.vrak" ) 2> "$work/full.txt"; rc=$?
[ $rc -eq 1 ] || fail "create on a full disk: exit $rc"
grep -q 'Not enough space on the disk' "$work/full.txt" || fail "full disk message: $(cat "$work/full.txt")"
no_pack_left "$work/full.vrak" || fail "a create that ran out of disk left a pack"

echo "pack tool: all checks passed"
