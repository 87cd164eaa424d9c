#!/usr/bin/env bash
# orvanne-reg import and export of a large .reg file (default ~200 MB: 100,000 values of
# 640 bytes of binary data in one key, wrapped as the editor wraps hex data), and the export of a
# 5,000-level chain of keys such as an older store may hold: time and peak resident memory.
#   bench/regfile.sh [VALUES]      (after `make build`; the chain needs the sqlite3 shell)
set -euo pipefail
values=${1:-100000}
top=$(cd "$(dirname "$0")/.." && pwd)
reg="$top/build/bin/orvanne-reg"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-regfile.XXXXXX")
trap 'rm -rf "$work"' EXIT

perl -e '
    my ($count) = @ARGV;
    my @bytes = map { sprintf "%02x", ($_ * 37) & 0xff } 0 .. 639;
    my $data = "";
    my $column = length "\"value 000000\"=hex:";
    for my $i (0 .. $#bytes) {
        my $item = $bytes[$i] . ($i < $#bytes ? "," : "");
        if ($column + length($item) > 78 && $i < $#bytes) { $data .= "\\\n  "; $column = 2 }
        $data .= $item;
        $column += length $item;
    }
    print "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench]\n";
    printf "\"value %06d\"=hex:%s\n", $_, $data for 1 .. $count;
    print "\n";
' "$values" > "$work/big.reg"
size=$(stat -c %s "$work/big.reg")

measure() { # label, command...
    local label=$1; shift
    /usr/bin/time -f '%e %M' -o "$work/time" "$@"
    read -r seconds kib < "$work/time"
    printf '%-34s %7.2f s   peak %7d KiB\n' "$label" "$seconds" "$kib"
}
echo "file: $size bytes, $values values"
measure "import" "$reg" --store "$work/store.db" import "$work/big.reg"
measure "export (UTF-8)" sh -c '"$0" --store "$1" export \\SOFTWARE > "$2"' \
    "$reg" "$work/store.db" "$work/out.reg"
cmp -s <(sed 1,3d "$work/big.reg") <(sed 1,5d "$work/out.reg") && echo "export matches the file" \
    || echo "export differs from the file"
measure "export --windows (UTF-16LE)" sh -c '"$0" --store "$1" export \\SOFTWARE --windows > /dev/null' \
    "$reg" "$work/store.db"
measure "import from standard input" sh -c '"$0" --store "$1" import - < "$2"' \
    "$reg" "$work/stdin.db" "$work/big.reg"

if command -v sqlite3 > /dev/null; then
    "$reg" --store "$work/deep.db" set \\Deep v REG_SZ x
    sqlite3 "$work/deep.db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
        WHERE i < 5000) INSERT INTO keys(id, parent, name, folded) SELECT 100000 + i,
        CASE i WHEN 1 THEN (SELECT id FROM keys WHERE name = 'Deep') ELSE 99999 + i END,
        'k', 'k' FROM n;"
    measure "export of 5,000 levels" sh -c '"$0" --store "$1" export \\Deep > /dev/null' \
        "$reg" "$work/deep.db"
    measure "delete of 5,000 levels" "$reg" --store "$work/deep.db" delete \\Deep
else
    echo "no sqlite3 shell: the 5,000-level chain is left out"
fi
