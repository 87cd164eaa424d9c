#!/usr/bin/env bash
# Fuzzes the record reader, the decoder and the MARC writer with libFuzzer (Debian's clang)
# for a while. The seeds are the small fixed set in fuzz/corpus/record_reader and the
# mutation run's exports; what the fuzzer finds beyond them grows in build-fuzz/corpus,
# outside the repository. A failing input is left in build-fuzz as crash-*, leak-* or
# timeout-*.
#   fuzz/run.sh [SECONDS] [JOBS]          (default 120 seconds, 1 job)
set -euo pipefail
seconds=${1:-120}
jobs=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
top="$here/.."
out="$top/build-fuzz"
mkdir -p "$out/corpus"
src="$top/src"
# shellcheck disable=SC2046
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" $(pkg-config --cflags Qt6Core) -fPIC \
    "$here/fuzz_record_reader.cpp" \
    "$src/records/"{RecordReader,TextEncoding,IsisDecoder,MarcWriter,RecordCheck}.cpp \
    "$src/conversion/ConversionSettings.cpp" \
    "$src/platform/CodePages.cpp" "$src/platform/ByteFile.cpp" \
    $(pkg-config --libs Qt6Core) -o "$out/fuzz_record_reader"
cd "$out"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
./fuzz_record_reader -max_total_time="$seconds" -max_len=20000 -timeout=10 -print_final_stats=1 \
    "${parallel[@]}" corpus "$here/corpus/record_reader" "$top/tests/data/mutation"
