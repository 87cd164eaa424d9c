// The record writers alone, on records already decoded: ISO 2709, MARC 21 XML and mnemonic
// lines, each as the ISO 2709 bytes per second it writes the records at (so that the figures
// compare), and MARC 21 XML's speed as a share of ISO 2709's. The fastest of several rounds
// counts; the rounds of the formats take turns.
//   bench_formats [RECORDS] [ROUNDS]      (defaults: 50000 records, 15 rounds)

#include "records/RecordFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Words of a catalogue in several languages, as the reader decodes them (UTF-8).
const char *const kWords[] = {
    "Probl\xC3\xA8mes",
    "l'\xC3\xA9"
    "ducation",
    "Par\xC3\xADs",
    "Unesco",
    "bibliograf\xC3\xAD"
    "a",
    "cat\xC3\xA1logo",
    "informaci\xC3\xB3n",
    "M\xC3\xA9xico",
    "Espa\xC3\xB1"
    "a",
    "desarrollo",
    "rural",
    "agricultura",
    "1965",
    "v.",
    "et",
    "al.",
    "salud",
    "p\xC3\xBA"
    "blica",
    "R&D",
    "research",
    "proceedings",
    "symposium",
    "methodology",
    "Paris :",
    "illus.",
    "p. 211-224",
};

MarcRecord makeRecord(std::mt19937 &random, unsigned number)
{
    MarcRecord record;
    record.leader = "00000nam a2200000ui 4500";
    record.fields.push_back({"001", ' ', ' ', {}, std::to_string(number)});
    record.fields.push_back({"005", ' ', ' ', {}, "20240101120000.0"});
    record.fields.push_back({"008", ' ', ' ', {}, "240101s1965    xx            000 0 und d"});
    const int fields = 6 + int(random() % 14);
    for (int f = 0; f < fields; ++f) {
        MarcField field;
        field.tag = std::to_string(100 + f * 40);
        field.indicator1 = random() % 3 == 0 ? '1' : ' ';
        field.indicator2 = random() % 4 == 0 ? '0' : ' ';
        const int subfields = 1 + int(random() % 3);
        for (int s = 0; s < subfields; ++s) {
            MarcSubfield subfield {char('a' + random() % 6), {}};
            const int words = 1 + int(random() % 8);
            for (int w = 0; w < words; ++w) {
                if (w)
                    subfield.value += ' ';
                subfield.value += kWords[random() % (sizeof kWords / sizeof *kWords)];
            }
            field.subfields.push_back(std::move(subfield));
        }
        record.fields.push_back(std::move(field));
    }
    return record;
}

// Seconds to write every record in the format, the output kept in memory.
double timeWriting(RecordFormat format, std::vector<MarcRecord> &records, std::string &out,
                   std::size_t &bytes)
{
    out.clear();
    std::uint64_t replaced = 0;
    TextCounts cleaned;
    const auto start = std::chrono::steady_clock::now();
    for (MarcRecord &record : records)
        if (!appendRecord(format, record, out, replaced, cleaned).empty())
            std::abort();
    const auto end = std::chrono::steady_clock::now();
    bytes = out.size();
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    const unsigned count = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    std::mt19937 random(7);
    std::vector<MarcRecord> records;
    records.reserve(count);
    for (unsigned k = 0; k < count; ++k)
        records.push_back(makeRecord(random, k + 1));

    const RecordFormat formats[] = {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk};
    double best[3] = {1e9, 1e9, 1e9};
    std::size_t bytes[3] = {0, 0, 0};
    std::string out;
    for (int round = 0; round < rounds; ++round)
        for (int f = 0; f < 3; ++f)
            best[f] = std::min(best[f], timeWriting(formats[f], records, out, bytes[f]));
    const double iso = double(bytes[0]);
    for (int f = 0; f < 3; ++f)
        std::printf("%-8s %8.1f ms %7.0f MB/s of ISO 2709 %7.0f MB/s written\n",
                    recordFormatName(formats[f]).c_str(), best[f] * 1000, iso / 1e6 / best[f],
                    double(bytes[f]) / 1e6 / best[f]);
    std::printf("%u records, %.1f MB as ISO 2709; MARC 21 XML at %.0f %% of the ISO 2709 "
                "writer's speed, mnemonic lines at %.0f %%\n",
                count, iso / 1e6, 100 * best[0] / best[1], 100 * best[0] / best[2]);
}
