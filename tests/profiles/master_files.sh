#!/bin/sh
# CDS/ISIS databases read through their master files against ISO exports of the same
# records: record mode on each gives the same records, field for field in order, but 005
# (the time of the conversion).
#   master_files.sh VELDRA-CONVERT CORPUS-DIR
# Exits 77 (skipped) without the corpus, 1 with the differences listed.
convert=$1
corpus=$2
if [ ! -d "$corpus/isisdb" ]; then
    echo "corpus not present: $corpus/isisdb"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The records of a file as lines, one record a paragraph, 005 left out.
records() {
    "$convert" --records --quiet --threads 1 --format mrk "$@" -o "$work/out.mrk" || exit 1
    grep -v '^=005' "$work/out.mrk" | tr -d '\r'
}

# Which records differ (by their place in each file), and how many each file holds.
compare() {
    awk 'BEGIN { RS = "=LDR" } FNR == NR { a[FNR] = $0; na = FNR - 1; next }
         { b[FNR] = $0; nb = FNR - 1 }
         END { d = ""; n = na > nb ? na : nb
               for (i = 2; i <= n + 1; i++) if (a[i] != b[i]) d = d (d == "" ? "" : ",") i - 1
               print (d == "" ? "none" : d), na, nb }' "$1" "$2"
}

failed=0
# database | export | profile | records that differ | records in the master file, in the export
# The wxis cdsx master file holds fields of 17 records (69 in 11, and 24, 50, 71, 76) garbled
# in its own bytes (fragments of the text repeated), where the export has them whole.
while IFS='|' read -r database export profile differing counts; do
    [ -n "$database" ] || continue
    walk=
    case $database in *.std) walk=--walk ;; esac
    records $walk --profile "$profile" "$corpus/isisdb/$database.mst" > "$work/master" || exit 1
    records --profile "$profile" "$corpus/$export" > "$work/export" || exit 1
    got=$(compare "$work/master" "$work/export")
    if [ "$got" != "$differing $counts" ]; then
        echo "$database against $export ($profile): records differing, in the master file, in the export: $got; expected $differing $counts"
        diff "$work/master" "$work/export" | head -10
        failed=1
    fi
done <<'PAIRS'
bireme-cisis_tests_CDS|isis/bireme-cisis_tests_CDS.iso|none|none|150 150
bireme-cisis_tests_CDS|isis/bireme-cisis_tests_CDS.iso|cds|none|150 150
bireme-cisis_tests_CDS.std|isis/bireme-cisis_tests_CDS.iso|cds|none|150 150
bireme-cisis_wxis-cdsx_cds|isis/bireme-cisis_wxis_cds.iso|none|16,19,37,45,46,50,57,58,70,78,84,92,101,109,122,129,130|153 153
scieloorg-pyisis_db_cds|isis/scieloorg-pyisis_db_cds.iso|none|none|150 150
scieloorg-pyisis_db_cds|isis/scieloorg-pyisis_db_cds.iso|cds|none|150 150
scieloorg-pyisis_sample_cdsffi|isisdb/scieloorg-pyisis_sample_cds.iso|none|none|156 156
abcd2_Windows_stock_stock|isisdb/abcd2_Windows_stock_stock.iso|none|none|5 5
abcd2_Linux_stock_stock|isisdb/abcd2_Windows_stock_stock.iso|none|none|5 5
abcd2_Linux_gizmo-UTF8_g850ans|isisdb/abcd2_Linux_gizmo-UTF8_g850ans.iso|none|none|95 95
PAIRS
exit $failed
