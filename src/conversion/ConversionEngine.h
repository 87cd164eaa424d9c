#pragma once

// The conversion: one streaming pass over the input that drops line breaks, lays the
// leader cells over the first positions of every record, maps the separators and blanks
// the indicator character. Records are known only by the output record separator written.

#include "conversion/ConversionSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class ByteFilter
{
public:
    // Vector instructions where the processor has them; the portable path gives the same bytes.
    enum class Path { Fastest, Portable };
    explicit ByteFilter(const ConversionSettings &settings, Path path = Path::Fastest);

    // Converts size input bytes into out, which must have room for size bytes, and returns
    // the number of bytes written. Keeps its place in the leader from call to call.
    std::size_t run(const std::uint8_t *in, std::size_t size, std::uint8_t *out);
    bool usesVectors() const { return m_vectorized; }

    bool drops(std::uint8_t byte) const { return m_kept[byte] == 0; }
    std::uint64_t recordSeparatorsWritten() const { return m_records; }

private:
    // One byte inside a record's leader, by the rules.
    void convertLeaderByte(std::uint8_t b, std::uint8_t *out, std::size_t &j);
    // Converts 32 bytes at a time while at least 32 are left; i and j are where it got to
    // in the input and the output.
    void runVectorized(const std::uint8_t *in, std::size_t size, std::uint8_t *out, std::size_t &i,
                       std::size_t &j);

    // The few bytes the map changes and the bytes that stop the fast scan, for the vector path.
    // The loop for the actual number of changed bytes and stop bytes, so no work is wasted.
    template<int Pairs, int Stops>
#if defined(__x86_64__) || defined(__i386__)
    __attribute__((target("avx2")))
#endif
    void
    runVectorizedWith(const std::uint8_t *in, std::size_t size, std::uint8_t *out, std::size_t &i,
                      std::size_t &j);
    static constexpr int kVectorPairs = 4;
    static constexpr int kVectorStops = 4;
    int m_pairCount = 0;
    int m_stopCount = 0;
    std::array<std::uint8_t, kVectorPairs> m_changedFrom {};
    std::array<std::uint8_t, kVectorPairs> m_changedTo {};
    std::array<std::uint8_t, kVectorStops> m_stops {};
    bool m_vectorized = false;
    // A whole leader laid over one vector: the cells, and 0xFF where a cell replaces the byte.
    std::array<std::uint8_t, 32> m_leaderCells {};
    std::array<std::uint8_t, 32> m_leaderSelect {};
    bool m_vectorLeader = false;

    std::array<std::uint8_t, 256> m_map {}; // separators mapped, then the indicator
    std::array<std::uint8_t, 256> m_kept {}; // 0 for a dropped line break
    std::array<std::uint8_t, 256> m_endsRecord {}; // 1 when the byte is written as the output RS
    std::array<int, 256> m_leader {}; // per position: replacement byte, or -1
    std::size_t m_leaderLength = 0;
    std::size_t m_position = 0; // bytes written since the last output record separator
    std::uint8_t m_recordOut = 0;
    std::uint64_t m_records = 0;
};

// The bytes a run read and wrote, up to a limit, for showing them to the user.
struct ConversionPreview
{
    std::size_t limit = 32 * 1024;
    std::string input; // bytes read, less the dropped ones
    std::string output; // bytes written
};

struct ConversionReport
{
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t records = 0; // output record separators written
};

// Called with every whole percentage of the input read that is higher than the last one.
using ProgressFunction = std::function<void(int percent)>;

// Converts the file inputPath into outputPath ("-" for standard input or output). The output
// replaces its target only when the whole run succeeded; any failure raises EInOutError
// naming the file and the reason, and leaves the earlier target as it was.
ConversionReport convertFile(const std::string &inputPath, const std::string &outputPath,
                             const ConversionSettings &settings,
                             const ProgressFunction &onProgress = {},
                             ConversionPreview *preview = nullptr);
