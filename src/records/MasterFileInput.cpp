#include "records/MasterFileInput.h"

#include "platform/ByteFile.h"
#include "platform/Iso2709.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr char kFieldSeparator = iso2709::kFieldTerminator;
constexpr char kRecordSeparator = iso2709::kRecordTerminator;

// n in width digits (at most 5), or zeros when it does not fit (an FFI record may be longer
// than ISO 2709 allows: its copy then keeps its data, not where each field starts).
void putDigits(char *out, std::uint64_t n, int width)
{
    static constexpr std::uint64_t kLimits[] = {1, 10, 100, 1000, 10000, 100000};
    if (n >= kLimits[width])
        n = 0;
    for (int k = width - 1; k >= 0; --k, n /= 10)
        out[k] = char('0' + n % 10);
}

bool namedAs(const std::string &path, const char *extension)
{
    if (path.size() < 4)
        return false;
    for (int k = 0; k < 4; ++k)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - 4 + std::size_t(k)]))
            != extension[k])
            return false;
    return true;
}

} // namespace

void isoRecordOf(const MasterRecord &master, IsoRecord &record, std::uint64_t &zeroLength)
{
    std::size_t count = 0;
    std::size_t data = 0;
    for (const MasterField &f : master.fields) {
        if (f.length == 0) {
            ++zeroLength;
            continue;
        }
        ++count;
        data += f.length + 1;
    }
    const std::size_t base = iso2709::kLeaderLength + iso2709::kEntryLength * count + 1;
    const std::size_t total = base + data + 1;
    // Written in place, in one piece of storage kept from record to record.
    std::string &bytes = record.bytes;
    bytes.resize(total);
    char *const out = bytes.data();
    // The leader an ISIS export writes: lengths, base address and the entry map.
    std::memcpy(out, "000000000000000000004500", iso2709::kLeaderLength);
    putDigits(out, total, 5);
    putDigits(out + 12, base, 5);
    if (master.deleted)
        out[5] = 'd';
    out[base - 1] = kFieldSeparator;
    record.fields.resize(count);
    char *entry = out + iso2709::kLeaderLength;
    char *at = out + base;
    IsoField *field = record.fields.data();
    for (const MasterField &f : master.fields) {
        if (f.length == 0)
            continue;
        // The tag's digits, three at least: 24 is "024", 3005 "3005". An ISO 2709 directory
        // has three characters a tag: a tag above 999 is written there as the local field
        // it becomes without a rule (9 and its last two digits).
        const std::uint8_t size = f.tag > 9999 ? 5 : f.tag > 999 ? 4 : 3;
        unsigned tag = f.tag;
        for (int d = size - 1; d >= 0; --d, tag /= 10) {
            const char digit = char('0' + tag % 10);
            field->tagBytes[std::size_t(d)] = digit;
            if (d >= size - 3)
                entry[d - (size - 3)] = digit;
        }
        if (size > 3)
            entry[0] = '9';
        field->tagSize = size;
        field->start = std::uint32_t(at - out);
        field->length = f.length;
        putDigits(entry + 3, f.length + 1, 4);
        putDigits(entry + 7, std::uint64_t(at - out) - base, 5);
        std::memcpy(at, master.bytes.data() + f.start, f.length);
        at += f.length;
        *at++ = kFieldSeparator;
        entry += iso2709::kEntryLength;
        ++field;
    }
    *at = kRecordSeparator;
    record.number = master.mfn;
    record.offset = master.offset;
    record.rawLength = master.bytes.size();
    record.fieldSeparator = std::uint8_t(kFieldSeparator);
    record.recordSeparator = std::uint8_t(kRecordSeparator);
    record.breaks = LineBreaks::None;
    record.deleted = master.deleted;
}

MasterFileInput::MasterFileInput(const std::string &path, MasterFile::Options options)
    : m_file(path, options)
{ }

bool MasterFileInput::next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad)
{
    const bool got = m_file.next(m_record, [&](const MasterBadRecord &bad) {
        m_highestMfn = std::max<std::uint64_t>(m_highestMfn, bad.mfn);
        onBad({bad.mfn, bad.offset, bad.reason, {}, true, ProblemKind::MasterFileRecord});
    });
    if (!got)
        return false;
    m_highestMfn = std::max<std::uint64_t>(m_highestMfn, m_record.mfn);
    isoRecordOf(m_record, record, m_zeroLength);
    return true;
}

std::string masterFileInputOf(const std::string &path)
{
    if (path == "-")
        return {};
    if (namedAs(path, ".mst") || namedAs(path, ".xrf")) {
        const std::string mst = MasterFile::masterPathOf(path);
        return mst.empty() ? path : mst;
    }
    if (!FileExists(path))
        return MasterFile::masterPathOf(path);
    return MasterFile::looksLikeMasterFile(path) ? path : std::string();
}
