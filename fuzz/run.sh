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
# The target is built by CMake (VELDRA_BUILD_FUZZ) from the libraries the program uses.
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVELDRA_BUILD_FUZZ=ON -DVELDRA_BUILD_GUI=OFF \
    -DVELDRA_BUILD_TESTS=OFF -DVELDRA_BUILD_BENCH=OFF > /dev/null
cmake --build "$out" --target fuzz_record_reader
cd "$out"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
bin/fuzz_record_reader -max_total_time="$seconds" -max_len=20000 -timeout=10 -print_final_stats=1 \
    "${parallel[@]}" corpus "$here/corpus/record_reader" "$top/tests/data/mutation"
