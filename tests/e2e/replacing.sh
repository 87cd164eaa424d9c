#!/usr/bin/env bash
# What the window replaces, in the real program under Xvfb: an output that is the input
# (through a link too) is refused in both modes and by a batch run; in record mode an
# existing output typed by hand or remembered from the last start, and a report that another
# output's run wrote, are asked about with No as Enter's answer; the report goes beside the
# output; a batch run never asks; the byte filter says when it replaced MARC 21 records.
# Screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data"
. "$here/program.sh"

under_xvfb "$@"
own_folder
cp "$program" "$work/veldra"
program="$work/veldra"
reg="$(dirname "$1")/orvanne-reg"
app='\SOFTWARE\Orvanne\Apps\VELDRA'
. "$here/pages.sh"

cp "$data/two-records.iso" "$work/in.iso"
ln -s "$work/in.iso" "$work/link.iso"
# Waits until the file no longer holds "earlier".
replaced() { wait_until "$1 to be replaced" not_earlier "$1"; }
not_earlier() { [ "$(head -c 7 "$1" 2> /dev/null)" != earlier ]; }
untouched() { [ "$(cat "$1")" = earlier ] || fail "$2"; }
same_input() { cmp -s "$work/in.iso" "$data/two-records.iso" || fail "$1"; }

# First start: the family registration; Escape ends it.
start
escape_ends

# The output is the input through a link: refused with a message in either mode.
start
tab $tab_files
type_path 200 26 "$work/in.iso"
type_path 200 66 "$work/link.iso"
convertir
box
shot output-is-input-bytes
answer Return
same_input "the byte filter wrote over its input"
tab $tab_records
page_click 14 20              # "Convertir por registros (MARC 21)"
convertir
box
shot output-is-input-records
answer Return
same_input "record mode wrote over its input"

# An existing output typed by hand: asked; Enter answers No and nothing is written.
echo earlier > "$work/out.mrc"
tab $tab_files
type_path 200 66 "$work/out.mrc"
convertir
box
shot replace-question
answer Return
wait_idle
untouched "$work/out.mrc" "Enter replaced the output: Yes was the default button"
[ -e "$work/out.json" ] && fail "a report was written though the run was not"
# Yes replaces it, and the report goes beside it.
convertir
answer shift+Tab space
replaced "$work/out.mrc"
run_wrote "$work/out.json"
grep -qF "\"output\": \"$work/out.mrc\"" "$work/out.json" || fail "out.json is not out.mrc's report"
# The output this window wrote is replaced again without a question.
echo earlier > "$work/out.mrc"
convertir
replaced "$work/out.mrc"
wait_idle "the end of the run that replaced $work/out.mrc again"
shot replaced-again

# Another output with out.mrc's report named: asked; No leaves that report as it was.
cp "$work/out.json" "$work/before.json"
tab $tab_files
type_path 200 66 "$work/other.mrc"
tab $tab_records
type_path 250 226 "$work/out.json"
convertir
box
shot report-question
answer Return
wait_idle
cmp -s "$work/out.json" "$work/before.json" || fail "another output's report was replaced"
[ -e "$work/other.mrc" ] && fail "the run went on though the report's question was answered No"
page_click 250 226
xdotool key ctrl+a BackSpace

# The byte filter replaces its output without a question, and says that it held MARC 21.
page_click 14 20              # record mode off
tab $tab_files
type_path 200 66 "$work/out.mrc"
cp "$work/out.mrc" "$work/catalogue.mrc"
convertir
run_replaced "$work/out.mrc" "$work/catalogue.mrc"
wait_still "$window"
shot byte-filter-replaced-marc
escape_ends

# An output remembered from the last start is asked about too.
"$reg" set "$app" RecordMode REG_DWORD 1
"$reg" set "$app" InFile REG_SZ "$work/in.iso"
"$reg" set "$app" OutFile REG_SZ "$work/stored.mrc"
echo earlier > "$work/stored.mrc"
start
convertir
box
shot replace-question-stored
answer Return
wait_idle
untouched "$work/stored.mrc" "the remembered output was replaced without a question"
escape_ends

# A batch run never asks: it replaces the remembered output.
start RUN
answer Return                 # Yes
replaced "$work/stored.mrc"
answer Return                 # "Conversión ISO-MARC finalizada"
ended "the batch run did not end the program"

# A batch run into its own input, through a link: refused, said on standard error, status 1.
"$reg" set "$app" OutFile REG_SZ "$work/link.iso"
start RUN
answer Return                 # Yes
box
shot batch-output-is-input
answer Return                 # the refusal
ended "the refused batch run did not end the program" 1
same_input "the batch run wrote over its input"
grep -qF "veldra: No se convirtió: la salida, $work/link.iso, es el mismo archivo que la entrada" \
    "$work/log" || fail "the refusal is not on standard error: $(cat "$work/log")"

# A byte-filter batch run over a MARC 21 file says on standard error that it replaced one.
"$reg" set "$app" RecordMode REG_DWORD 0
"$reg" set "$app" OutFile REG_SZ "$work/catalogue.mrc"
start RUN
answer Return                 # Yes
box
answer Return                 # "Conversión ISO-MARC finalizada"
ended "the byte-filter batch run did not end the program"
grep -qF "El archivo reemplazado, $work/catalogue.mrc, tenía registros MARC 21" "$work/log" ||
    fail "the summary does not say that MARC 21 records were replaced: $(cat "$work/log")"
echo "e2e: the output that is the input, the questions before replacing, the report beside the output and the byte filter's word on a replaced catalogue as expected"
