// Reading back what record mode writes, in each of its forms, through one interface.

#include "TestSupport.h"

#include "platform/ByteFile.h"
#include "records/RecordFormat.h"
#include "records/RecordSource.h"

#include <gtest/gtest.h>

namespace {

// The title goes into both 001 and 245 $a, so records made with different titles differ in a
// control field and a data field. The other fields stay constant.
MarcRecord sampleRecord(const std::string &title)
{
    MarcRecord r;
    r.leader = "00000nam a2200000 i 4500";
    r.fields.push_back({"001", ' ', ' ', {}, "rec-" + title});
    r.fields.push_back({"008", ' ', ' ', {}, "270101s1970    fr a          000 0 fre d"});
    // Markup characters and quotes have to come back unchanged, so an escape lost or doubled in
    // the XML form shows up in the comparison.
    r.fields.push_back({"245", '1', '0', {{'a', title + " :"}, {'b', "<&> \"quoted\""}}, ""});
    // The accented and Cyrillic letters take two bytes each in UTF-8, so "Problèmes" is 9
    // characters but 10 bytes. ISO 2709 lengths count bytes, and a count of characters would cut
    // the value short.
    r.fields.push_back(
        {"650", ' ', '0', {{'a', "Probl\xC3\xA8mes"}, {'x', "\xD0\x9C\xD0\xB8\xD1\x80"}}, ""});
    return r;
}

// Flattens the fields to one line each for comparison, such as "001=x1" or "24504$aThe". The
// leader is left out because writing changes it.
std::string fieldsOf(const MarcRecord &r)
{
    std::string out;
    for (const MarcField &f : r.fields) {
        // The first indicator is made a string before the second is added, since adding two chars
        // would give an integer.
        out +=
            f.tag + (f.isControl() ? "=" + f.control : std::string(1, f.indicator1) + f.indicator2);
        for (const MarcSubfield &s : f.subfields)
            out += std::string("$") + s.code + s.value;
        out += "\n";
    }
    return out;
}

// Takes the records by value because appendRecord gets a non-const reference; the caller's own
// records stay as they were for the later comparison.
std::string written(RecordFormat format, std::vector<MarcRecord> records)
{
    std::string out = formatStart(format);
    std::uint64_t replaced = 0;
    TextCounts cleaned;
    for (MarcRecord &r : records)
        EXPECT_EQ(appendRecord(format, r, out, replaced, cleaned), "");
    return out + formatEnd(format);
}

std::vector<MarcRecord> readBack(const std::string &path, RecordFormat format,
                                 std::uint64_t *bad = nullptr)
{
    const std::unique_ptr<RecordSource> source = openRecordSource(path, format);
    EXPECT_EQ(source->name(), path);
    std::vector<MarcRecord> records;
    MarcRecord r;
    while (source->next(r))
        records.push_back(r);
    // The count is taken only after next() has returned false, so it covers bad stretches met
    // after the last good record.
    if (bad)
        *bad = source->badRecords();
    return records;
}

} // namespace

TEST(RecordSource, EveryFormatReadsBackTheRecordsItsWriterWrote)
{
    const std::vector<MarcRecord> records = {sampleRecord("Un"), sampleRecord("Deux")};
    for (RecordFormat format : {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk}) {
        SCOPED_TRACE(recordFormatName(format));
        TempDir dir;
        const std::string path = dir.path("out" + recordFormatExtension(format));
        writeBytes(path, written(format, records));
        // Starts at a value no clean read gives, so the check for 0 proves that the count was
        // really set.
        std::uint64_t bad = 99;
        const std::vector<MarcRecord> back = readBack(path, format, &bad);
        ASSERT_EQ(back.size(), records.size());
        EXPECT_EQ(bad, 0u);
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(fieldsOf(back[i]), fieldsOf(records[i]));
            // The leader as written: the lengths filled in, UTF-8 said in leader/09.
            EXPECT_EQ(back[i].leader.size(), 24u);
            EXPECT_EQ(back[i].leader[9], 'a');
        }
    }
}

TEST(RecordSource, MarcXmlOfOtherWritersIsRead)
{
    // A prefix on the namespace, a lone record element, other elements among the fields,
    // character references and a CDATA section.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<marc:record xmlns:marc=\"http://www.loc.gov/MARC21/slim\">"
        "<marc:leader>00000nam a2200000 a 4500</marc:leader>"
        "<note>not MARC</note>"
        "<marc:controlfield tag=\"001\">x1</marc:controlfield>"
        "<marc:datafield tag=\"245\" ind1=\"0\" ind2=\"4\">"
        "<marc:subfield code=\"a\">The &#233;t&amp;<![CDATA[<e>]]></marc:subfield>"
        "</marc:datafield></marc:record>\n";
    TempDir dir;
    writeBytes(dir.path("one.xml"), xml);
    const std::vector<MarcRecord> back = readBack(dir.path("one.xml"), RecordFormat::MarcXml);
    ASSERT_EQ(back.size(), 1u);
    // &#233; is U+00E9, the bytes C3 A9. Text, references and CDATA join into one subfield value,
    // and the note element leaves no trace.
    EXPECT_EQ(fieldsOf(back[0]), "001=x1\n24504$aThe \xC3\xA9t&<e>\n");
    EXPECT_EQ(back[0].leader, "00000nam a2200000 a 4500");
}

TEST(RecordSource, ReadingStopsAtWhatDoesNotReadRightAndCountsIt)
{
    TempDir dir;
    // XML cut off in the second record: the first is handed out, the rest is one bad stretch.
    std::string xml = written(RecordFormat::MarcXml, {sampleRecord("A"), sampleRecord("B")});
    // Closing tags begin with "</", so the last match is the opening of the second record and the
    // first stays whole.
    xml.resize(xml.rfind("<record"));
    xml += "<record><leader>broken</datafield>";
    writeBytes(dir.path("cut.xml"), xml);
    std::uint64_t bad = 0;
    EXPECT_EQ(readBack(dir.path("cut.xml"), RecordFormat::MarcXml, &bad).size(), 1u);
    EXPECT_EQ(bad, 1u);

    // An ISO 2709 record with a broken directory between two good ones is passed over.
    const std::string one = written(RecordFormat::Marc, {sampleRecord("A")});
    std::string broken = one;
    // The leader fills bytes 0 to 23 and the first directory entry starts with a three-digit tag,
    // so byte 30 is the last digit of its four-digit field length (27 to 30).
    broken[30] = 'x';
    writeBytes(dir.path("mid.mrc"), one + broken + one);
    EXPECT_EQ(readBack(dir.path("mid.mrc"), RecordFormat::Marc, &bad).size(), 2u);
    EXPECT_EQ(bad, 1u);
}

TEST(RecordSource, AMissingFileIsAnError)
{
    TempDir dir;
    for (RecordFormat format : {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk})
        EXPECT_THROW(openRecordSource(dir.path("none"), format), EInOutError);
}
