#!/usr/bin/env bash
# Fuzzes the record reader and the MARC writer with libFuzzer (Debian's clang) for a while,
# keeping what it finds in fuzz/corpus/record_reader.
#   fuzz/run.sh [SECONDS]          (default 120)
set -euo pipefail
seconds=${1:-120}
here=$(cd "$(dirname "$0")" && pwd)
top="$here/.."
out="$top/build-fuzz"
mkdir -p "$out"
src="$top/src"
# shellcheck disable=SC2046
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$src" \
    $(pkg-config --cflags Qt6Core) -fPIC \
    "$here/fuzz_record_reader.cpp" "$src/records/"*.cpp \
    "$src/conversion/ConversionSettings.cpp" \
    "$src/platform/CodePages.cpp" "$src/platform/ByteFile.cpp" \
    $(pkg-config --libs Qt6Core) -o "$out/fuzz_record_reader"
"$out/fuzz_record_reader" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
    "$here/corpus/record_reader"
