// The engine on in-memory buffers: bytes per second of ByteFilter::run.

#include "conversion/ConversionEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// Records of recordLength bytes in lines of 80 (or none), with "^" subfields and "#". The
// default size is the block a file conversion hands the filter, so the figures are the
// filter's own rather than the memory's.
std::string makeInput(std::size_t recordLength, bool lineBreaks, std::size_t total = 2 << 20)
{
    std::mt19937 random(7);
    const char letters[] = "abcdefghijklmnopqrstuvwxyz \x82\xA1\xA4";
    std::string record = "00000000000000000004500";
    while (record.size() < recordLength - 2) {
        const std::size_t r = random() % 40;
        record += r == 0 ? '^' : r == 1 ? '#' : r == 2 ? '\x1E' : letters[r % (sizeof letters - 1)];
    }
    record += "\x1E\x1D";
    std::string lines;
    for (std::size_t at = 0; at < record.size(); at += 80)
        lines += record.substr(at, 80) + (lineBreaks ? "\r\n" : "");
    std::string input;
    while (input.size() < total)
        input += lines;
    return input;
}

void run(benchmark::State &state, const std::string &input, const ConversionSettings &settings)
{
    std::string output(input.size(), '\0');
    for (auto _ : state) {
        ByteFilter filter(settings);
        const std::size_t n =
            filter.run(reinterpret_cast<const std::uint8_t *>(input.data()), input.size(),
                       reinterpret_cast<std::uint8_t *>(output.data()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void Defaults(benchmark::State &state)
{
    static const std::string input = makeInput(900, true);
    run(state, input, ConversionSettings());
}

void ManyShortRecords(benchmark::State &state)
{
    static const std::string input = makeInput(40, true);
    run(state, input, ConversionSettings());
}

void NoLineBreaks(benchmark::State &state)
{
    static const std::string input = makeInput(900, false);
    run(state, input, ConversionSettings());
}

void LongRecords(benchmark::State &state)
{
    static const std::string input = makeInput(50000, true);
    run(state, input, ConversionSettings());
}

} // namespace

BENCHMARK(Defaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(ManyShortRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoLineBreaks)->Unit(benchmark::kMicrosecond);
BENCHMARK(LongRecords)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
