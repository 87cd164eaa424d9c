#include "records/MasterFileInput.h"

#include "platform/ByteFile.h"
#include "platform/Iso2709.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr char kFieldSeparator = iso2709::kFieldTerminator;
constexpr char kRecordSeparator = iso2709::kRecordTerminator;

// n in width digits, or zeros when it does not fit (an FFI record may be longer than ISO
// 2709 allows: its copy then keeps its data, not where each field starts).
void putDigits(std::string &out, std::size_t at, std::uint64_t n, int width)
{
    std::uint64_t limit = 1;
    for (int k = 0; k < width; ++k)
        limit *= 10;
    if (n >= limit)
        n = 0;
    for (int k = width - 1; k >= 0; --k) {
        out[at + std::size_t(k)] = char('0' + n % 10);
        n /= 10;
    }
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
    std::string &bytes = record.bytes;
    bytes.assign(base, '0');
    // The leader an ISIS export writes: lengths, base address and the entry map.
    putDigits(bytes, 0, base + data + 1, 5);
    putDigits(bytes, 12, base, 5);
    bytes.replace(20, 4, "4500");
    if (master.deleted)
        bytes[5] = 'd';
    bytes[base - 1] = kFieldSeparator;
    bytes.reserve(base + data + 1);
    record.fields.resize(count);
    std::size_t k = 0;
    for (const MasterField &f : master.fields) {
        if (f.length == 0)
            continue;
        IsoField &field = record.fields[k];
        const std::string tag = std::to_string(f.tag);
        if (tag.size() <= 3) {
            field.tagSize = 3;
            std::fill_n(field.tagBytes.begin(), 3 - tag.size(), '0');
            std::copy(tag.begin(), tag.end(), field.tagBytes.begin() + (3 - tag.size()));
        } else {
            field.tagSize = std::uint8_t(tag.size());
            std::copy(tag.begin(), tag.end(), field.tagBytes.begin());
        }
        field.start = std::uint32_t(bytes.size());
        field.length = f.length;
        // An ISO 2709 directory has three characters a tag: a tag above 999 is written
        // there as the local field it becomes without a rule (9 and its last two digits).
        char *entry = bytes.data() + iso2709::kLeaderLength + iso2709::kEntryLength * k;
        std::copy_n(field.tagBytes.begin() + (field.tagSize - 3), 3, entry);
        if (field.tagSize > 3)
            entry[0] = '9';
        std::string digits(9, '0');
        putDigits(digits, 0, f.length + 1, 4);
        putDigits(digits, 4, bytes.size() - base, 5);
        std::copy_n(digits.begin(), 9, entry + 3);
        bytes.append(master.data(f));
        bytes += kFieldSeparator;
        ++k;
    }
    bytes += kRecordSeparator;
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
