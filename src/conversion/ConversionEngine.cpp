#include "conversion/ConversionEngine.h"

#include "platform/ByteFile.h"

#include "conversion/BlockChannel.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELDRA_HAS_AVX2_PATH 1
#endif

namespace {

// Measured on ext4 and tmpfs with the three stages overlapped: 512 KiB to 4 MiB blocks, two
// or three a side, ran within the noise of each other; 1 MiB by three keeps the peak memory
// near 13 MiB.
constexpr std::size_t kBlockSize = 1024 * 1024;
constexpr std::size_t kPageSize = 4096;

} // namespace

ByteFilter::ByteFilter(const ConversionSettings &s, Path path)
    : m_leaderLength(std::min<std::size_t>(s.leaderCells.size(), m_leader.size())),
      m_recordOut(s.recordOut)
{
    auto blankIndicator = [&](std::uint8_t o) {
        return s.indicator && o == *s.indicator ? std::uint8_t(' ') : o;
    };
    for (int b = 0; b < 256; ++b) {
        std::uint8_t o = std::uint8_t(b);
        // Field, subfield, record: when two input separators are one byte, the first wins.
        if (b == s.fieldIn)
            o = s.fieldOut;
        else if (b == s.subfieldIn)
            o = s.subfieldOut;
        else if (b == s.recordIn)
            o = s.recordOut;
        m_map[b] = blankIndicator(o);
        m_kept[b] = s.ignoreLineBreaks && (b == 10 || b == 13) ? 0 : 1;
        m_endsRecord[b] = m_kept[b] && m_map[b] == s.recordOut;
    }
    m_leader.fill(-1);
    for (std::size_t p = 0; p < m_leaderLength; ++p)
        if (s.leaderCells[p])
            m_leader[p] = blankIndicator(*s.leaderCells[p]);

    std::vector<std::uint8_t> changed;
    std::vector<std::uint8_t> stops;
    for (int b = 0; b < 256; ++b) {
        if (m_map[b] != b)
            changed.push_back(std::uint8_t(b));
        if (!m_kept[b] || m_endsRecord[b])
            stops.push_back(std::uint8_t(b));
    }
#ifdef VELDRA_HAS_AVX2_PATH
    m_vectorized = path == Path::Fastest && __builtin_cpu_supports("avx2")
        && changed.size() <= kVectorPairs && !stops.empty() && stops.size() <= kVectorStops;
#else
    (void)path;
#endif
    if (m_vectorized) {
        m_pairCount = int(changed.size());
        m_stopCount = int(stops.size());
        // Unused slots repeat a real entry, which changes nothing.
        for (int k = 0; k < kVectorPairs; ++k) {
            const std::uint8_t from =
                changed.empty() ? 0 : changed[std::size_t(k) % changed.size()];
            m_changedFrom[std::size_t(k)] = from;
            m_changedTo[std::size_t(k)] = m_map[from];
        }
        for (int k = 0; k < kVectorStops; ++k)
            m_stops[std::size_t(k)] = stops[std::size_t(k) % stops.size()];
        // The leader goes in one vector unless it is longer or one of its cells ends a record.
        m_vectorLeader = m_leaderLength > 0 && m_leaderLength <= m_leaderCells.size();
        for (std::size_t p = 0; p < m_leaderLength && m_vectorLeader; ++p) {
            if (m_leader[p] == m_recordOut)
                m_vectorLeader = false;
            else if (m_leader[p] >= 0) {
                m_leaderCells[p] = std::uint8_t(m_leader[p]);
                m_leaderSelect[p] = 0xFF;
            }
        }
    }
}

#ifdef VELDRA_HAS_AVX2_PATH
void ByteFilter::runVectorized(const std::uint8_t *in, std::size_t size, std::uint8_t *out,
                               std::size_t &i, std::size_t &j)
{
    const auto withStops = [&]<int Pairs>() {
        switch (m_stopCount) {
        case 1:
            return runVectorizedWith<Pairs, 1>(in, size, out, i, j);
        case 2:
            return runVectorizedWith<Pairs, 2>(in, size, out, i, j);
        case 3:
            return runVectorizedWith<Pairs, 3>(in, size, out, i, j);
        default:
            return runVectorizedWith<Pairs, 4>(in, size, out, i, j);
        }
    };
    switch (m_pairCount) {
    case 0:
        return withStops.operator()<0>();
    case 1:
        return withStops.operator()<1>();
    case 2:
        return withStops.operator()<2>();
    case 3:
        return withStops.operator()<3>();
    default:
        return withStops.operator()<4>();
    }
}

template<int Pairs, int Stops>
__attribute__((target("avx2"))) void
ByteFilter::runVectorizedWith(const std::uint8_t *in, std::size_t size, std::uint8_t *out,
                              std::size_t &i, std::size_t &j)
{
    __m256i from[kVectorPairs];
    __m256i to[kVectorPairs];
    __m256i stop[kVectorStops];
    for (int k = 0; k < Pairs; ++k) {
        from[k] = _mm256_set1_epi8(char(m_changedFrom[std::size_t(k)]));
        to[k] = _mm256_set1_epi8(char(m_changedTo[std::size_t(k)]));
    }
    for (int k = 0; k < Stops; ++k)
        stop[k] = _mm256_set1_epi8(char(m_stops[std::size_t(k)]));
    const bool dropsLineBreaks = !m_kept['\n'] && !m_kept['\r'];
    const __m256i leaderCells =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m_leaderCells.data()));
    const __m256i leaderSelect =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m_leaderSelect.data()));

    // j never passes i, so a whole 32-byte store stays inside the output's size bytes.
    auto leaderByte = [&] { convertLeaderByte(in[i++], out, j); };

    while (i + 32 <= size) {
        const bool inLeader = m_position < m_leaderLength;
        if (inLeader && !(m_position == 0 && m_vectorLeader)) {
            leaderByte();
            continue;
        }

        // A whole export line: 80 bytes with nothing to stop at, then its dropped line break.
        // Taken in one go, as that is what most of a line-broken export is made of.
        if (!inLeader && dropsLineBreaks && i + 96 <= size) {
            const std::size_t lineBreak = in[i + 80] == '\r' && in[i + 81] == '\n' ? 2
                : in[i + 80] == '\n'                                               ? 1
                                                                                   : 0;
            if (lineBreak) {
                __m256i part[3];
                unsigned stopped = 0;
                for (int k = 0; k < 3; ++k) {
                    part[k] =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32 * k));
                    __m256i hit = _mm256_cmpeq_epi8(part[k], stop[0]);
                    for (int s = 1; s < Stops; ++s)
                        hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(part[k], stop[s]));
                    const unsigned mask = unsigned(_mm256_movemask_epi8(hit));
                    stopped |= k < 2 ? mask : mask & 0xFFFFu;
                }
                if (stopped == 0) {
                    for (int k = 0; k < 3; ++k) {
                        __m256i mapped = part[k];
                        for (int p = 0; p < Pairs; ++p)
                            mapped = _mm256_blendv_epi8(mapped, to[p],
                                                        _mm256_cmpeq_epi8(part[k], from[p]));
                        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j + 32 * k), mapped);
                    }
                    i += 80 + lineBreak;
                    j += 80;
                    continue;
                }
            }
        }

        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        __m256i mapped = v;
        for (int k = 0; k < Pairs; ++k)
            mapped = _mm256_blendv_epi8(mapped, to[k], _mm256_cmpeq_epi8(v, from[k]));
        if (inLeader)
            mapped = _mm256_blendv_epi8(mapped, leaderCells, leaderSelect);
        __m256i stopped = _mm256_cmpeq_epi8(v, stop[0]);
        for (int k = 1; k < Stops; ++k)
            stopped = _mm256_or_si256(stopped, _mm256_cmpeq_epi8(v, stop[k]));
        const unsigned mask = unsigned(_mm256_movemask_epi8(stopped));
        const unsigned first = mask ? unsigned(__builtin_ctz(mask)) : 32u;
        if (inLeader && first < m_leaderLength) {
            // A line break or a record end inside the leader: its bytes go one by one.
            leaderByte();
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), mapped);
        i += first;
        j += first;
        if (inLeader)
            m_position = m_leaderLength;
        if (first == 32)
            continue;

        // The byte that stopped the scan: a dropped line break (with any that follow) or
        // the end of a record.
        const std::uint8_t b = in[i++];
        if (!m_kept[b]) {
            while (i < size && !m_kept[in[i]])
                ++i;
            continue;
        }
        out[j++] = m_map[b];
        m_position = 0;
        ++m_records;
    }
}
#else
void ByteFilter::runVectorized(const std::uint8_t *, std::size_t, std::uint8_t *, std::size_t &,
                               std::size_t &)
{ }
#endif

std::size_t ByteFilter::run(const std::uint8_t *in, std::size_t size, std::uint8_t *out)
{
    std::size_t i = 0;
    std::size_t j = 0;
    if (m_vectorized)
        runVectorized(in, size, out, i, j);
    while (i < size) {
        if (m_position >= m_leaderLength) {
            // Inside a record's data: a table lookup per byte, a dropped byte written and
            // then overwritten, until the next output record separator.
            while (i < size) {
                const std::uint8_t b = in[i++];
                out[j] = m_map[b];
                j += m_kept[b];
                if (m_endsRecord[b]) {
                    m_position = 0;
                    ++m_records;
                    break;
                }
            }
            continue;
        }
        convertLeaderByte(in[i++], out, j);
    }
    return j;
}

void ByteFilter::convertLeaderByte(std::uint8_t b, std::uint8_t *out, std::size_t &j)
{
    if (!m_kept[b])
        return;
    const int cell = m_leader[m_position];
    const std::uint8_t o = cell >= 0 ? std::uint8_t(cell) : m_map[b];
    out[j++] = o;
    if (o == m_recordOut) {
        m_position = 0;
        ++m_records;
    } else {
        ++m_position;
    }
}

namespace {

struct Block
{
    explicit Block(std::size_t capacity) : buffer(capacity) { }
    AlignedBuffer buffer;
    std::size_t size = 0;
};

// The three stages of a file conversion and the blocks they pass round: the reader fills
// free input blocks, the calling thread filters them into free output blocks, the writer
// empties those. Blocks go back to their free channel once used, so memory stays at the
// blocks made here. The first failure of any stage stops every stage and is raised again
// in the calling thread.
class FilterPipeline
{
public:
    FilterPipeline(InputByteFile &input, OutputByteFile &output) : m_input(input), m_output(output)
    {
        for (int k = 0; k < kBlocksPerSide; ++k) {
            m_inputBlocks.emplace_back(kBlockSize);
            m_freeInput.put(&m_inputBlocks.back());
            // Room for a block's output plus the part of a page carried from the last one.
            m_outputBlocks.emplace_back(kBlockSize + kPageSize);
            m_freeOutput.put(&m_outputBlocks.back());
        }
        m_reader = std::thread([this] { guarded([this] { readAll(); }); });
        m_writer = std::thread([this] { guarded([this] { writeAll(); }); });
    }

    ~FilterPipeline() { stopAndJoin(); }

    // The next block read, nullptr at the end of the input.
    Block *nextInput() { return checked(m_readInput.take()); }
    void recycleInput(Block *block) { m_freeInput.put(block); }
    Block *freeOutput() { return checked(m_freeOutput.take()); }
    void write(Block *block) { m_toWrite.put(block); }

    // Waits until every block handed to write() is written.
    void finish()
    {
        m_toWrite.close();
        m_writer.join();
        stopAll();
        m_reader.join();
        rethrowFailure();
    }

private:
    static constexpr int kBlocksPerSide = 3;

    void readAll()
    {
        while (Block *block = m_freeInput.take()) {
            block->size = m_input.read(block->buffer.data(), kBlockSize);
            if (block->size == 0)
                break;
            m_readInput.put(block);
        }
        m_readInput.close();
    }

    void writeAll()
    {
        while (Block *block = m_toWrite.take()) {
            m_output.write(block->buffer.data(), block->size);
            m_freeOutput.put(block);
        }
    }

    template<typename Stage>
    void guarded(Stage stage)
    {
        try {
            stage();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(m_failureMutex);
                if (!m_failure)
                    m_failure = std::current_exception();
            }
            stopAll();
        }
    }

    Block *checked(Block *block)
    {
        if (!block)
            rethrowFailure();
        return block;
    }

    void rethrowFailure()
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    void stopAll()
    {
        m_freeInput.stop();
        m_readInput.stop();
        m_freeOutput.stop();
        m_toWrite.stop();
    }

    void stopAndJoin()
    {
        stopAll();
        if (m_reader.joinable())
            m_reader.join();
        if (m_writer.joinable())
            m_writer.join();
    }

    InputByteFile &m_input;
    OutputByteFile &m_output;
    std::deque<Block> m_inputBlocks;
    std::deque<Block> m_outputBlocks;
    BlockChannel<Block> m_freeInput, m_readInput, m_freeOutput, m_toWrite;
    std::mutex m_failureMutex;
    std::exception_ptr m_failure;
    std::thread m_reader, m_writer;
};

} // namespace

ConversionReport convertFile(const std::string &inputPath, const std::string &outputPath,
                             const ConversionSettings &settings, const ProgressFunction &onProgress,
                             ConversionPreview *preview)
{
    InputByteFile input(inputPath);
    OutputByteFile output(outputPath);
    ByteFilter filter(settings);
    if (preview) {
        preview->input.clear();
        preview->output.clear();
    }

    const std::uint64_t size = input.size();
    const bool reportsProgress = onProgress && size > 0;
    ConversionReport report;
    int lastPercent = 0;

    FilterPipeline pipeline(input, output);
    Block *outBlock = pipeline.freeOutput();
    std::size_t pending = 0; // output bytes in outBlock, fewer than a page between blocks

    while (Block *inBlock = pipeline.nextInput()) {
        const std::uint8_t *const in = inBlock->buffer.data();
        std::uint8_t *const out = outBlock->buffer.data();
        const std::size_t n = inBlock->size;
        std::size_t done = 0;
        while (done < n) {
            std::size_t chunk = n - done;
            if (reportsProgress && lastPercent < 100) {
                // Stop where the next whole percentage begins.
                const std::uint64_t next = (std::uint64_t(lastPercent + 1) * size + 99) / 100;
                if (next > report.bytesRead)
                    chunk = std::size_t(std::min<std::uint64_t>(chunk, next - report.bytesRead));
            }
            if (preview) {
                for (std::size_t k = done;
                     k < done + chunk && preview->input.size() < preview->limit; ++k)
                    if (!filter.drops(in[k]))
                        preview->input.push_back(char(in[k]));
            }
            const std::size_t written = filter.run(in + done, chunk, out + pending);
            if (preview && preview->output.size() < preview->limit) {
                const std::size_t room = preview->limit - preview->output.size();
                preview->output.append(reinterpret_cast<const char *>(out + pending),
                                       std::min(room, written));
            }
            pending += written;
            done += chunk;
            report.bytesRead += chunk;
            if (reportsProgress) {
                const int percent =
                    int(std::min<std::uint64_t>(100, report.bytesRead * 100 / size));
                if (percent > lastPercent) {
                    lastPercent = percent;
                    onProgress(percent);
                }
            }
        }
        pipeline.recycleInput(inBlock);
        // Whole pages only, so every write lands at a page-aligned file offset; the rest of
        // a page starts the next block.
        const std::size_t whole = pending & ~(kPageSize - 1);
        Block *next = pipeline.freeOutput();
        std::memcpy(next->buffer.data(), out + whole, pending - whole);
        outBlock->size = whole;
        pipeline.write(outBlock);
        report.bytesWritten += whole;
        outBlock = next;
        pending -= whole;
    }
    outBlock->size = pending;
    pipeline.write(outBlock);
    report.bytesWritten += pending;
    pipeline.finish();
    report.records = filter.recordSeparatorsWritten();

    input.close();
    output.commit();
    return report;
}
