// Writes a CDS/ISIS database (NAME.mst and NAME.xrf) that holds the records of an ISO 2709
// export, repeated, in one of the four master-file layouts and with a pointer shift: a large
// database of real records for timing the master-file reader against the export itself.
// Records follow each other across 512-byte blocks as a CDS/ISIS program lays them out (none
// starting past byte 498 of a block), each padded to an even length or to 2^shift.
//   make-master EXPORT COPIES LAYOUT SHIFT NAME      (LAYOUT: L18, L20, FFI24 or FFI22)
// The export's line breaks are dropped; its separators may be 30/29 or "#".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Shape
{
    const char *name;
    int leader, lengthSize, base, fields, status, entry, positionAt, numberSize, align;
};

const Shape kShapes[] = {
    {"L18", 18, 2, 12, 14, 16, 6, 2, 2, 2},
    {"L20", 20, 2, 14, 16, 18, 6, 2, 2, 4},
    {"FFI24", 24, 4, 16, 20, 22, 12, 4, 4, 4},
    {"FFI22", 22, 4, 14, 18, 20, 10, 2, 4, 2},
};

struct Field
{
    int tag;
    std::string data;
};

void put(std::string &bytes, std::size_t at, std::int64_t value, int size)
{
    for (int k = 0; k < size; ++k)
        bytes[at + std::size_t(k)] = char((std::uint64_t(value) >> (8 * k)) & 0xFF);
}

long digitsAt(const std::string &s, std::size_t at, std::size_t n)
{
    long v = 0;
    for (std::size_t k = at; k < at + n; ++k) {
        if (k >= s.size() || s[k] < '0' || s[k] > '9')
            return -1;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

// The records of an export as fields; false when one does not hold together.
bool readExport(const char *path, std::vector<std::vector<Field>> &records)
{
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string s;
    s.reserve(raw.size());
    for (char c : raw)
        if (c != '\r' && c != '\n')
            s += c;
    for (std::size_t at = 0; at < s.size();) {
        const long length = digitsAt(s, at, 5);
        const long base = digitsAt(s, at + 12, 5);
        if (length < 26 || base < 25 || at + std::size_t(length) > s.size() || base > length)
            return false;
        std::vector<Field> &fields = records.emplace_back();
        for (std::size_t e = at + 24; e + 12 <= at + std::size_t(base) - 1; e += 12) {
            const long tag = digitsAt(s, e, 3);
            const long size = digitsAt(s, e + 3, 4);
            const long start = digitsAt(s, e + 7, 5);
            if (tag < 0 || size < 1 || start < 0 || base + start + size > length)
                return false;
            fields.push_back(
                {int(tag), s.substr(at + std::size_t(base + start), std::size_t(size - 1))});
        }
        at += std::size_t(length);
    }
    return !records.empty();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: make-master EXPORT COPIES L18|L20|FFI24|FFI22 SHIFT NAME\n");
        return 2;
    }
    const long copies = std::strtol(argv[2], nullptr, 10);
    const Shape *shape = nullptr;
    for (const Shape &s : kShapes)
        if (std::strcmp(s.name, argv[3]) == 0)
            shape = &s;
    const int shift = int(std::strtol(argv[4], nullptr, 10));
    if (copies < 1 || !shape || shift < 0 || shift > 9) {
        std::fprintf(stderr, "make-master: a copy count from 1, a layout, a shift of 0 to 9\n");
        return 2;
    }
    std::vector<std::vector<Field>> records;
    if (!readExport(argv[1], records)) {
        std::fprintf(stderr, "make-master: %s is no ISO 2709 export that reads whole\n", argv[1]);
        return 1;
    }
    const Shape &s = *shape;
    const std::string name = argv[5];
    std::FILE *mst = std::fopen((name + ".mst").c_str(), "wb");
    if (!mst) {
        std::perror((name + ".mst").c_str());
        return 1;
    }
    std::string out(64, '\0'); // the control record; written again at the end
    std::uint64_t offset = 0; // of out[0] in the file
    std::vector<std::int32_t> pointers;
    const std::size_t align = shift > 0 ? std::size_t(1) << shift : std::size_t(2);
    std::string rec;
    for (long c = 0; c < copies; ++c) {
        for (const std::vector<Field> &fields : records) {
            std::uint64_t at = offset + out.size();
            at += (align - at % align) % align;
            if (at % 512 > 498)
                at += 512 - at % 512;
            const std::size_t base = std::size_t(s.leader + s.entry * int(fields.size()));
            rec.assign(base, '\0');
            std::size_t position = 0;
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const std::size_t e = std::size_t(s.leader) + k * std::size_t(s.entry);
                put(rec, e, fields[k].tag, 2);
                put(rec, e + std::size_t(s.positionAt), std::int64_t(position), s.numberSize);
                put(rec, e + std::size_t(s.positionAt + s.numberSize),
                    std::int64_t(fields[k].data.size()), s.numberSize);
                position += fields[k].data.size();
            }
            for (const Field &f : fields)
                rec += f.data;
            while (rec.size() % align != 0)
                rec += '\0';
            const std::uint32_t mfn = std::uint32_t(pointers.size() + 1);
            put(rec, 0, mfn, 4);
            put(rec, 4, std::int64_t(rec.size()), s.lengthSize);
            put(rec, std::size_t(s.base), std::int64_t(base), s.lengthSize);
            put(rec, std::size_t(s.fields), std::int64_t(fields.size()), 2);
            out.resize(std::size_t(at - offset), '\0');
            out += rec;
            const std::uint64_t full = (at / 512 + 1) * 2048 + at % 512;
            if ((full >> shift) > 0x7FFFFFFF) {
                std::fprintf(stderr, "make-master: the database outgrows pointers of shift %d\n",
                             shift);
                return 1;
            }
            pointers.push_back(std::int32_t(full >> shift));
            // Whole blocks go out (the control record is written again at the end); the
            // one being filled stays.
            if (out.size() >= (1u << 20)) {
                const std::size_t whole = out.size() - out.size() % 512;
                if (std::fwrite(out.data(), 1, whole, mst) != whole)
                    return 1;
                out.erase(0, whole);
                offset += whole;
            }
        }
    }
    const std::uint64_t end = offset + out.size();
    out.resize(std::size_t((end + 511) / 512 * 512 - offset), '\0');
    if (std::fwrite(out.data(), 1, out.size(), mst) != out.size())
        return 1;
    std::string control(64, '\0');
    put(control, 4, std::int64_t(pointers.size() + 1), 4);
    put(control, 8, std::int64_t(end / 512 + 1), 4);
    put(control, 12, std::int64_t(end % 512 + 1), 2);
    control[15] = char(shift);
    if (std::fseek(mst, 0, SEEK_SET) != 0 || std::fwrite(control.data(), 1, 64, mst) != 64
        || std::fclose(mst) != 0)
        return 1;

    const std::size_t blocks = pointers.size() / 127 + 1;
    std::string xrf(blocks * 512, '\0');
    for (std::size_t b = 0; b < blocks; ++b)
        put(xrf, b * 512, b + 1 == blocks ? -std::int64_t(b + 1) : std::int64_t(b + 1), 4);
    for (std::size_t k = 0; k < pointers.size(); ++k)
        put(xrf, k / 127 * 512 + 4 + k % 127 * 4, pointers[k], 4);
    std::FILE *x = std::fopen((name + ".xrf").c_str(), "wb");
    if (!x || std::fwrite(xrf.data(), 1, xrf.size(), x) != xrf.size() || std::fclose(x) != 0) {
        std::perror((name + ".xrf").c_str());
        return 1;
    }
    return 0;
}
