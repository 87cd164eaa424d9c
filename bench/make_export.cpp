// Writes a synthetic CDS/ISIS-like export of a given size to standard output: records of
// realistic length with 30/29 separators, "^" subfields, "#" indicator fillers, DOS 850
// letters, and a CR LF after every 80 bytes of each record and after its last piece. With a
// percentage, that many records are large instead (up to nine fields of some 9,980 bytes,
// about 90 KB): what a run that keeps storage for records must not let grow. With a number of
// fields as well, the large records hold that many short fields instead, as long as a
// converted record of 99,999 bytes allows (5,500 give records of 88 KB that become 99 KB,
// two thirds of them directory).
// The export holds whole records only, so it is at most SIZE_BYTES (by less than a record).
//   make-export [SIZE_BYTES] [LARGE_PERCENT] [LARGE_FIELDS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::string word(std::mt19937 &random)
{
    static const char *const words[] = {
        "Probl\x8Ames",
        "l'\x82"
        "ducation",
        "Par\xA1s",
        "Unesco",
        "bibliograf\xA1"
        "a",
        "cat\xA0logo",
        "informaci\xA2n",
        "M\x82xico",
        "Espa\xA4"
        "a",
        "desarrollo",
        "rural",
        "agricultura",
        "1965",
        "v.",
        "et",
        "al.",
        "salud",
        "p\xA3"
        "blica",
    };
    return words[random() % (sizeof words / sizeof *words)];
}

std::string lines(const std::string &directory, const std::string &data);

std::string record(std::mt19937 &random, bool large, int manyFields)
{
    std::string directory;
    std::string data;
    if (large && manyFields > 0) {
        // Each field "^a" and letters, with its separator, in what the directory leaves once
        // the conversion has added two indicators to every field.
        const int each = std::max(3, (99999 - 26 - 14 * manyFields) / manyFields);
        for (int f = 0; f < manyFields; ++f) {
            std::string text = "^a";
            while (int(text.size()) < each - 1)
                text += char('a' + random() % 26);
            text += '\x1E';
            char entry[13];
            std::snprintf(entry, sizeof entry, "%03d%04zu%05zu", 100 + f % 900, text.size(),
                          data.size());
            directory += entry;
            data += text;
        }
        return lines(directory, data);
    }
    const int fields = large ? 1 + int(random() % 9) : 6 + int(random() % 14);
    for (int f = 0; f < fields; ++f) {
        std::string text = random() % 3 == 0 ? "1#" : "";
        const int subfields = 1 + int(random() % 3);
        for (int s = 0; s < subfields; ++s) {
            text += '^';
            text += char('a' + random() % 6);
            const int words = 1 + int(random() % 8);
            for (int w = 0; w < words; ++w) {
                if (w)
                    text += ' ';
                text += word(random);
            }
        }
        // A field holds at most 9,999 bytes with its separator.
        while (large && text.size() < 9980)
            text += ' ' + word(random);
        if (large)
            text.resize(9980);
        text += '\x1E';
        // Room for any values, so that no build warns of truncation; the values above fit
        // the 12 characters of an entry.
        char entry[64];
        std::snprintf(entry, sizeof entry, "%03d%04zu%05zu", 10 + f * 10, text.size(), data.size());
        directory += entry;
        data += text;
    }
    return lines(directory, data);
}

// The record of that directory and data, in lines of 80 bytes ending in CR LF.
std::string lines(const std::string &directory, const std::string &data)
{
    const std::size_t base = 24 + directory.size() + 1;
    const std::size_t total = base + data.size() + 1;
    char leader[25];
    std::snprintf(leader, sizeof leader, "%05zu0000000%05zu0004500", total, base);
    const std::string bytes = leader + directory + '\x1E' + data + '\x1D';
    std::string lines;
    for (std::size_t at = 0; at < bytes.size(); at += 80)
        lines += bytes.substr(at, 80) + "\r\n";
    return lines;
}

} // namespace

int main(int argc, char *argv[])
{
    const unsigned long long size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1ull << 30;
    const unsigned long largePercent = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const int manyFields = argc > 3 ? std::atoi(argv[3]) : 0;
    std::mt19937 random(2709);
    // A few MiB of records, repeated to the size; the last time only the records that fit
    // whole, so that the export reads whole (a database is made only of one that does).
    std::string block;
    std::vector<std::size_t> recordEnds;
    while (block.size() < 4u << 20) {
        block += record(random, random() % 100 < largePercent, manyFields);
        recordEnds.push_back(block.size());
    }
    unsigned long long written = 0;
    while (written < size) {
        std::size_t n = block.size();
        if (size - written < n) {
            const auto fits = std::upper_bound(recordEnds.begin(), recordEnds.end(),
                                               std::size_t(size - written));
            n = fits == recordEnds.begin() ? 0 : *(fits - 1);
        }
        if (n == 0)
            break;
        if (std::fwrite(block.data(), 1, n, stdout) != n)
            return 1;
        written += n;
    }
    return 0;
}
