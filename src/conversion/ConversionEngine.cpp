#include "conversion/ConversionEngine.h"

#include "platform/ByteFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 2 * 1024 * 1024;
constexpr std::size_t kPageSize = 4096;

} // namespace

ByteFilter::ByteFilter(const ConversionSettings &s)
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
}

std::size_t ByteFilter::run(const std::uint8_t *in, std::size_t size, std::uint8_t *out)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < size) {
        if (m_position >= m_leaderLength) {
            // Inside a record's data: a table lookup per byte, a dropped byte written
            // and then overwritten, until the next output record separator.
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
        const std::uint8_t b = in[i++];
        if (!m_kept[b])
            continue;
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
    return j;
}

ConversionReport convertFile(const std::string &inputPath, const std::string &outputPath,
                             const ConversionSettings &settings,
                             const ProgressFunction &onProgress, ConversionPreview *preview)
{
    InputByteFile input(inputPath);
    OutputByteFile output(outputPath);
    ByteFilter filter(settings);
    if (preview) {
        preview->input.clear();
        preview->output.clear();
    }

    AlignedBuffer inBuffer(kBlockSize);
    AlignedBuffer outBuffer(kBlockSize + kPageSize);
    std::uint8_t *const in = inBuffer.data();
    std::uint8_t *const out = outBuffer.data();

    const std::uint64_t size = input.size();
    const bool reportsProgress = onProgress && size > 0;
    ConversionReport report;
    int lastPercent = 0;
    std::size_t pending = 0; // output bytes not yet written, fewer than a page between blocks

    while (const std::size_t n = input.read(in, kBlockSize)) {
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
                for (std::size_t k = done; k < done + chunk && preview->input.size() < preview->limit;
                     ++k)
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
                const int percent = int(std::min<std::uint64_t>(100, report.bytesRead * 100 / size));
                if (percent > lastPercent) {
                    lastPercent = percent;
                    onProgress(percent);
                }
            }
        }
        // Whole pages only, so every write lands at a page-aligned file offset.
        const std::size_t whole = pending & ~(kPageSize - 1);
        output.write(out, whole);
        std::memmove(out, out + whole, pending - whole);
        pending -= whole;
        report.bytesWritten += whole;
    }
    output.write(out, pending);
    report.bytesWritten += pending;
    report.records = filter.recordSeparatorsWritten();

    input.close();
    output.commit();
    return report;
}
