/*
 * Checks that library records written as ISO 2709, MARC 21 XML or mnemonic text lines carry the
 * same contents, and that what is read back equals what was written. Small builders make records
 * in memory, the writers append them to strings, and the strings are compared with literals,
 * parsed back by readXml or readMrk, or handed to outside programs. appendRecord changes the
 * record it is given, so tests pass it a copy and look at both the output and the changed record.
 * Checks with xmllint, yaz-marcdump and Perl run only where those programs are found.
 */
#include "records/MarcXmlWriter.h"
#include "records/MrkFormat.h"
#include "records/RecordFormat.h"

#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

MarcField control(const std::string &tag, const std::string &text)
{
    MarcField f;
    f.tag = tag;
    f.control = text;
    return f;
}

// The subfields are taken by value and moved into the field, so callers can pass a braced list.
// Neither the tag nor the indicators are checked, which lets tests build fields that the writers
// must refuse or repair.
MarcField data(const std::string &tag, char ind1, char ind2, std::vector<MarcSubfield> subfields)
{
    MarcField f;
    f.tag = tag;
    f.indicator1 = ind1;
    f.indicator2 = ind2;
    f.subfields = std::move(subfields);
    return f;
}

// The lengths in this leader are not the record's own. In ISO 2709 the leader, four directory
// entries and their terminator take 24 + 4 * 12 + 1 = 73 bytes, the fields 56 and the record
// terminator 1, so 130 in all, not 123. That difference tells appendRecord, which puts in real
// lengths, from appendMarcXmlRecord and appendMrkRecord, which write the leader as it stands. The
// dollar sign in 650 is there for the lines, where it would otherwise begin a subfield.
MarcRecord sample()
{
    MarcRecord r;
    r.leader = "00123cam a2200049ua 4500";
    r.fields = {control("001", "42"), control("008", "750101s1975    nyu"),
                data("245", '1', '0', {{'a', "Title :"}, {'b', "subtitle"}}),
                data("650", ' ', '4', {{'a', "Cost $5"}})};
    return r;
}

// Every part of a record, spelled out, to compare records read back with what was written.
std::string describe(const MarcRecord &r)
{
    // Brackets around each value keep blanks at its ends and empty texts visible. A record with
    // one field reads LDR[...], a line end, then 245 ind[00] $a[One].
    std::string s = "LDR[" + r.leader + "]";
    for (const MarcField &f : r.fields) {
        s += "\n" + f.tag;
        if (f.isControl()) {
            s += "[" + f.control + "]";
            continue;
        }
        // The literal has to become a std::string first: adding a char to a plain literal would
        // move the pointer instead of appending the character.
        s += std::string(" ind[") + f.indicator1 + f.indicator2 + "]";
        for (const MarcSubfield &sf : f.subfields)
            s += std::string(" $") + sf.code + "[" + sf.value + "]";
    }
    return s;
}

// Reads a MARC 21 XML file the way a library system would: texts in UTF-8, every record's
// warnings on standard error. The caller adds what to print and closes the loop.
constexpr char kReadMarcXmlInPerl[] =
    "use MARC::File::XML (BinaryEncoding => 'utf8', RecordFormat => 'USMARC'); "
    "binmode STDOUT, ':utf8'; my $f = MARC::File::XML->in($ARGV[0]); my $n = 0; "
    "while (my $r = $f->next()) { $n++; print STDERR join(';', $r->warnings()); ";

// Looks the program up on the search path without starting it. Callers skip their check when it is
// missing, so a test still passes on a machine without the tool.
bool haveCommand(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// One record as plain lists in document order. The attributes list mixes two kinds of entry, one
// for each datafield and one for each of its subfields: a field 500 with blank indicators and one
// subfield a gives "500| | " and then "a".
struct XmlRecord
{
    QString leader;
    QStringList controls; // texts
    QStringList attributes; // tag ind1 ind2 / code, joined by "|"
    QStringList subfields; // texts
};

// Reads a collection back with Qt's XML reader: what any XML reader would see.
std::vector<XmlRecord> readXml(const std::string &xml, QString *error)
{
    // A record element must come before any leader or field, because those are stored in the last
    // record of this list. A namespace other than the MARC 21 one fails the running test from in
    // here, while malformed XML is only handed back through the error argument.
    std::vector<XmlRecord> records;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The name is a view into the reader's own data, so it is compared before anything more is
        // read. Only one branch runs for an element, and readElementText then moves the reader
        // past that element's end tag.
        const QStringView name = reader.name();
        const auto attrs = reader.attributes();
        if (name == u"collection")
            EXPECT_EQ(reader.namespaceUri(), u"http://www.loc.gov/MARC21/slim");
        else if (name == u"record")
            records.emplace_back();
        else if (name == u"leader")
            records.back().leader = reader.readElementText();
        else if (name == u"controlfield")
            records.back().controls << reader.readElementText();
        else if (name == u"datafield")
            records.back().attributes << attrs.value("tag").toString() + "|"
                    + attrs.value("ind1").toString() + "|" + attrs.value("ind2").toString();
        else if (name == u"subfield") {
            records.back().attributes << attrs.value("code").toString();
            records.back().subfields << reader.readElementText();
        }
    }
    *error = reader.hasError() ? reader.errorString() : QString();
    return records;
}

} // namespace

TEST(RecordFormats, NamesAndExtensions)
{
    const struct
    {
        const char *name;
        RecordFormat format;
        const char *extension;
    } cases[] = {
        {"marc", RecordFormat::Marc, ".mrc"},
        {"marcxml", RecordFormat::MarcXml, ".xml"},
        {"mrk", RecordFormat::Mrk, ".mrk"},
    };
    // Each row is checked in both directions, from name to format and back, so a name that is
    // written can also be read.
    for (const auto &c : cases) {
        EXPECT_EQ(recordFormatFromName(c.name), c.format);
        EXPECT_EQ(recordFormatName(c.format), c.name);
        EXPECT_EQ(recordFormatExtension(c.format), c.extension);
    }
    // Names are read in any case, but an extension without its dot is not a name: "xml" gives no
    // format, although ".xml" belongs to one.
    EXPECT_EQ(recordFormatFromName("MARCXML"), RecordFormat::MarcXml);
    EXPECT_FALSE(recordFormatFromName("xml"));
    EXPECT_FALSE(recordFormatFromName(""));
}

TEST(RecordFormats, TheFormatAFileNameSays)
{
    // Only the last extension of the last path component counts, in either case. So
    // "/data.xml/out" says nothing because its dot is in a directory name, "out.mrc.bak" says
    // nothing because bak comes last, and "catálogo.2024.xml" is still XML.
    const struct
    {
        const char *fileName;
        std::optional<RecordFormat> format;
    } cases[] = {
        {"/data/out.mrc", RecordFormat::Marc},
        {"OUT.ISO", RecordFormat::Marc},
        {"/data/catálogo.2024.xml", RecordFormat::MarcXml},
        {"out.MRK", RecordFormat::Mrk},
        {"/data/out", std::nullopt},
        {"/data.xml/out", std::nullopt},
        {"/data/out.txt", std::nullopt},
        {"/data/out.mrc.bak", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(recordFormatOfFileName(c.fileName), c.format) << c.fileName;
}

// Every format's leader says the lengths the record has in ISO 2709, and a record ISO 2709
// cannot hold is refused in every format with the same reason, nothing written.
TEST(RecordFormats, EveryFormatTakesTheLengthsAndTheRefusalsOfIso2709)
{
    // Starts from a fresh sample each time, so a case differs from a record that is accepted by
    // exactly one added field.
    const auto withField = [](MarcField field) {
        MarcRecord r = sample();
        r.fields.push_back(std::move(field));
        return r;
    };
    MarcRecord badLeader = sample();
    // 0x1D ends a record in ISO 2709. In the leader it is refused because it is not a printable
    // character.
    badLeader.leader[6] = '\x1D';
    MarcRecord tooLong = sample();
    // Each added field takes 2 indicators, 2 bytes for the subfield mark and code, 9000 of text
    // and 1 terminator, so 9005. Twelve of them make 108060 bytes, past the limit for the record,
    // while each one alone is below the limit of 9999 for a field.
    for (int k = 0; k < 12; ++k)
        tooLong.fields.push_back(data("500", ' ', ' ', {{'a', std::string(9000, 'x')}}));
    // An empty error means the record is accepted. The field limit counts everything in the field:
    // 2 indicators, 2 bytes for mark and code, and the terminator, so 9994 bytes of text make 9999
    // and fit, and 9995 make 10000 and do not.
    const struct
    {
        MarcRecord record;
        std::string error;
    } cases[] = {
        {sample(), ""},
        // Longest field and longest record that fit.
        {withField(data("500", ' ', ' ', {{'a', std::string(9994, 'x')}})), ""},
        {withField(data("500", ' ', ' ', {{'a', std::string(9995, 'x')}})),
         "field 500 would be longer than 9999 bytes"},
        {tooLong, "the record would be longer than 99999 bytes"},
        {withField(data("24", ' ', ' ', {{'a', "x"}})), "the tag \"24\" is not three digits"},
        {withField(data("245", ' ', ' ', {{'a', "x\x1Ey"}})), "field 245 holds a separator in $a"},
        {withField(control("005", "a\x1F")), "control field 005 holds a separator"},
        {badLeader, "the leader is not 24 printable ASCII characters"},
    };
    for (const auto &c : cases) {
        // ISO 2709 is written first because its leader is the yardstick for the two other formats.
        // The copy is needed since appendRecord puts the computed lengths into the record it is
        // given.
        MarcRecord isoRecord = c.record;
        std::string iso;
        std::uint64_t replaced = 0;
        TextCounts cleaned;
        ASSERT_EQ(appendRecord(RecordFormat::Marc, isoRecord, iso, replaced, cleaned), c.error);
        for (const RecordFormat format : {RecordFormat::MarcXml, RecordFormat::Mrk}) {
            MarcRecord record = c.record;
            // The string starts with text of its own, so a refusal that had already appended
            // something, or had cleared the string, would show.
            std::string out = "before";
            EXPECT_EQ(appendRecord(format, record, out, replaced, cleaned), c.error)
                << recordFormatName(format);
            if (!c.error.empty()) {
                EXPECT_EQ(out, "before") << c.error;
                EXPECT_EQ(record.leader, c.record.leader) << c.error;
                continue;
            }
            // The first 24 bytes of an ISO 2709 record are its leader. The other formats must put
            // the same one into their record, although neither of them needs the lengths for
            // reading.
            EXPECT_EQ(record.leader, iso.substr(0, 24)) << recordFormatName(format);
            std::string written = record.leader; // as the lines write it: blanks as "\"
            if (format == RecordFormat::Mrk)
                std::replace(written.begin(), written.end(), ' ', '\\');
            EXPECT_NE(out.find(written), std::string::npos) << recordFormatName(format) << out;
        }
        // The count is shared by the three calls and must still be zero: none of these records
        // holds a character that a writer has to replace.
        EXPECT_EQ(replaced, 0u);
    }
}

TEST(MarcXml, WritesTheSlimCollection)
{
    std::string xml = kMarcXmlStart;
    // The writer appends one record element and returns how many characters it replaced. The
    // caller supplies the start and end of the collection, so any number of records can go between
    // them.
    EXPECT_EQ(appendMarcXmlRecord(sample(), xml), 0u);
    xml += kMarcXmlEnd;
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<collection xmlns=\"http://www.loc.gov/MARC21/slim\">\n"
              "<record>\n"
              "  <leader>00123cam a2200049ua 4500</leader>\n"
              "  <controlfield tag=\"001\">42</controlfield>\n"
              "  <controlfield tag=\"008\">750101s1975    nyu</controlfield>\n"
              "  <datafield tag=\"245\" ind1=\"1\" ind2=\"0\">\n"
              "    <subfield code=\"a\">Title :</subfield>\n"
              "    <subfield code=\"b\">subtitle</subfield>\n"
              "  </datafield>\n"
              "  <datafield tag=\"650\" ind1=\" \" ind2=\"4\">\n"
              "    <subfield code=\"a\">Cost $5</subfield>\n"
              "  </datafield>\n"
              "</record>\n"
              "</collection>\n");
}

TEST(MarcXml, KeepsWhatXmlCanCarryAndReplacesTheRest)
{
    // XML 1.0 cannot carry most control characters, nor U+FFFE and U+FFFF, not even as references.
    // Each becomes one U+FFFD and is counted, and so does each broken byte: "bad\xFF\xC3" gives
    // two. A U+FFFD already in the text is an ordinary character and is not counted.
    const struct
    {
        std::string text;
        QString readBack;
        std::size_t replaced;
    } cases[] = {
        {"a & b <c> ]]> \"q\" 'p'", u"a & b <c> ]]> \"q\" 'p'"_qs, 0},
        // A carriage return survives only as a reference; tab and line feed as they are.
        {"line\r\nnext\ttab\rend", u"line\r\nnext\ttab\rend"_qs, 0},
        {"caf\xC3\xA9 \xE1\x88\x80 \xF0\x9F\x93\x9A", u"café ሀ 📚"_qs, 0},
        {"bell\x07 vt\x0B nul" + std::string(1, '\0'), u"bell\uFFFD vt\uFFFD nul\uFFFD"_qs, 3},
        {"non\xEF\xBF\xBE\xEF\xBF\xBF", u"non\uFFFD\uFFFD"_qs, 2},
        {"bad\xFF\xC3", u"bad\uFFFD\uFFFD"_qs, 2},
        {"\xEF\xBF\xBD kept", u"\uFFFD kept"_qs, 0},
    };
    for (const auto &c : cases) {
        MarcRecord r = sample();
        // The text stands once in a control field and once in a subfield, which is why twice the
        // count is expected. The indicators and the code are a tab, a quote and a less-than sign,
        // each of which would be changed or break the markup if written bare in an attribute.
        r.fields = {control("001", c.text), data("500", '\t', '"', {{'<', c.text}})};
        std::string xml = kMarcXmlStart;
        EXPECT_EQ(appendMarcXmlRecord(r, xml), 2 * c.replaced) << c.text;
        xml += kMarcXmlEnd;
        QString error;
        const std::vector<XmlRecord> back = readXml(xml, &error);
        ASSERT_TRUE(error.isEmpty()) << c.text << ": " << error.toStdString() << "\n" << xml;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].controls, QStringList {c.readBack}) << c.text;
        EXPECT_EQ(back[0].subfields, QStringList {c.readBack}) << c.text;
        // Attribute values keep their tabs and quotes instead of being normalised.
        EXPECT_EQ(back[0].attributes, (QStringList {"500|\t|\"", "<"})) << c.text;
    }
    // Long texts are looked at eight bytes at a time: a sign at any place is still seen.
    for (const std::string sign : {"&", "<", ">", "\r", "\x01", "\xC3\xA9", "\xFF", "\t"}) {
        // Twenty letters with the sign put in at each of the places 0 to 19 cover every position
        // in a group of eight bytes, and also texts whose end does not fill a group.
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text(20, 'x');
            text.insert(at, sign);
            MarcRecord r = sample();
            r.fields = {control("001", text)};
            std::string xml = kMarcXmlStart;
            appendMarcXmlRecord(r, xml);
            xml += kMarcXmlEnd;
            QString error;
            const std::vector<XmlRecord> back = readXml(xml, &error);
            ASSERT_TRUE(error.isEmpty()) << xml;
            const bool kept = sign != "\x01" && sign != "\xFF";
            // The place in bytes is also the place in characters, because only plain letters stand
            // before the sign. The two signs that cannot be kept each become a single U+FFFD at
            // that place.
            EXPECT_EQ(back[0].controls[0],
                      kept ? QString::fromUtf8(text)
                           : QString::fromUtf8(text).replace(at, 1, u'\uFFFD'))
                << at << " " << xml;
        }
    }
    // Indicators and codes that are not characters at all become U+FFFD too.
    MarcRecord odd = sample();
    // A control character, a byte that is no UTF-8 by itself and a separator stand where single
    // characters belong. Each is replaced separately, which makes three.
    odd.fields = {data("500", '\x01', '\xE9', {{'\x1F', "x"}})};
    std::string xml;
    EXPECT_EQ(appendMarcXmlRecord(odd, xml), 3u);
    EXPECT_NE(xml.find("ind1=\"\xEF\xBF\xBD\" ind2=\"\xEF\xBF\xBD\""), std::string::npos) << xml;
}

TEST(MarcXml, TheFieldsReadersTakeIt)
{
    TempDir dir;
    std::string xml = kMarcXmlStart;
    MarcRecord second = sample();
    // Markup signs, quotes and a carriage return must reach the other programs unchanged, while
    // 0x01 must arrive as U+FFFD. The first record has no field 500, so the second one is easy to
    // tell apart in their output.
    second.fields.push_back(data("500", ' ', ' ', {{'a', "R&D <draft> \"x\" \r\x01"}}));
    appendMarcXmlRecord(sample(), xml);
    appendMarcXmlRecord(second, xml);
    xml += kMarcXmlEnd;
    const std::string path = dir.path("two.xml");
    writeBytes(path, xml);
    if (haveCommand("xmllint")) {
        EXPECT_EQ(QProcess::execute("xmllint", {"--noout", QString::fromStdString(path)}), 0);
    }
    if (haveCommand("yaz-marcdump")) {
        QProcess dump;
        dump.start("yaz-marcdump", {"-i", "marcxml", "-o", "line", QString::fromStdString(path)});
        dump.waitForFinished();
        EXPECT_EQ(dump.exitCode(), 0);
        const QByteArray text = dump.readAllStandardOutput();
        EXPECT_EQ(text.count("00123cam a2200049ua 4500"), 2) << text.toStdString();
        EXPECT_TRUE(text.contains("500    $a R&D <draft> \"x\" \r\xEF\xBF\xBD"))
            << text.toStdString();
    }
    // Loading the module with an empty program succeeds only where it is installed, so a Perl
    // without it skips the check instead of failing it.
    if (haveCommand("perl") && QProcess::execute("perl", {"-MMARC::File::XML", "-e", "1"}) == 0) {
        QProcess read;
        // For each record the script prints its subfield 500 $a, or "-" if there is none, then a
        // bar, and at the end the number of records. The sample followed by the second record
        // therefore gives "-|", the text, "|" and 2. Warnings go to standard error, which has to
        // stay empty.
        read.start("perl",
                   {"-e",
                    QString::fromLatin1(kReadMarcXmlInPerl)
                        + "print $r->subfield('500', 'a') // '-', '|'; } print $n;",
                    QString::fromStdString(path)});
        read.waitForFinished();
        EXPECT_EQ(read.readAllStandardOutput(), "-|R&D <draft> \"x\" \r\xEF\xBF\xBD|2");
        EXPECT_EQ(read.readAllStandardError(), QByteArray());
    }
}

TEST(Mrk, WritesTheMnemonicLines)
{
    // Two calls on the same string show that the writer appends, and that each record ends with
    // its own blank line, the mark by which the reader tells records apart.
    std::string mrk;
    appendMrkRecord(sample(), mrk);
    appendMrkRecord(sample(), mrk);
    const std::string one = "=LDR  00123cam\\a2200049ua\\4500\r\n"
                            "=001  42\r\n"
                            "=008  750101s1975\\\\\\\\nyu\r\n"
                            "=245  10$aTitle :$bsubtitle\r\n"
                            "=650  \\4$aCost {dollar}5\r\n"
                            "\r\n";
    EXPECT_EQ(mrk, one + one);

    // The signs of the lines as mnemonics: "\\" and blanks mean something in fixed parts only.
    MarcRecord signs = sample();
    signs.fields = {control("005", "a\\b c\x01"),
                    data("500", ' ', ' ', {{'a', "x\\y {z} $1\x1B\x7F"}})};
    mrk.clear();
    appendMrkRecord(signs, mrk);
    EXPECT_EQ(mrk,
              "=LDR  00123cam\\a2200049ua\\4500\r\n"
              "=005  a{bsol}b\\c{U+0001}\r\n"
              "=500  \\\\$ax\\y {lcub}z{rcub} {dollar}1{U+001B}{U+007F}\r\n"
              "\r\n");
}

namespace {

struct MrkRead
{
    std::vector<MarcRecord> records;
    std::vector<BadRecord> bad;
    std::uint64_t consumed = 0;
};

// Reads all the records of a text through a source that gives at most a few bytes at a time. With
// the default of five, line ends, mnemonics and characters of several bytes are split between
// reads, so the reader has to join them again.
MrkRead readMrk(const std::string &bytes, std::size_t piece = 5)
{
    std::size_t at = 0;
    MrkReader reader([&](std::uint8_t *buffer, std::size_t capacity) {
        // At the end of the text this becomes zero, which tells the reader that there is no more
        // input.
        const std::size_t n = std::min({capacity, piece, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    });
    MrkRead result;
    MarcRecord record;
    std::size_t badRecords = 0;
    while (reader.next(record, [&](const BadRecord &b) {
        result.bad.push_back(b);
        // A bad record may arrive in several pieces, and only its first has firstPiece set. Adding
        // that flag counts records instead of pieces, as recordsRead is expected to do.
        badRecords += b.firstPiece;
    }))
        result.records.push_back(record);
    EXPECT_EQ(reader.recordsRead(), result.records.size() + badRecords);
    result.consumed = reader.bytesConsumed();
    return result;
}

} // namespace

TEST(Mrk, ReadsBackWhatItWrote)
{
    // Texts where the lines' own signs stand in the data.
    const std::string texts[] = {
        "plain",
        "$a not a subfield",
        "{dollar} literally, {lcub}, {U+0041}",
        "back\\slash and  blanks ",
        "{ } {{ }}",
        "cr\r lf\n tab\t del\x7F nul" + std::string(1, '\0'),
        "caf\xC3\xA9 and a lone \xE9 byte",
        "",
    };
    for (const std::string &text : texts) {
        MarcRecord r = sample();
        // Backslashes and blanks stand side by side in the leader, where the lines write a blank
        // as a backslash. Both must come back as they were. The size is checked next because the
        // escapes make it hard to count, and the reader refuses a leader that is not 24 characters
        // long.
        r.leader = "01234nam\\a22 \\\\   \\\\4500";
        ASSERT_EQ(r.leader.size(), 24u);
        // The shapes matter as much as the texts: a dollar sign as a subfield code, an empty
        // subfield, a field with indicators but no subfields, and a text ending in a dollar sign
        // right before the line end.
        r.fields = {control("001", text), control("005", " " + text + " "),
                    data("245", ' ', '9', {{'a', text}, {'$', text}, {'b', ""}}),
                    data("500", '#', '1', {}), data("010", ' ', ' ', {{'a', text + "$"}})};
        std::string mrk;
        appendMrkRecord(r, mrk);
        // A second, plain record follows, so a text that broke out of its line or ended its record
        // early would also spoil what comes after it.
        appendMrkRecord(sample(), mrk);
        const MrkRead back = readMrk(mrk);
        // The message is built only when the check fails, so the first bad record is looked up
        // only when there is one.
        ASSERT_TRUE(back.bad.empty()) << text << ": " << back.bad[0].reason << "\n" << mrk;
        ASSERT_EQ(back.records.size(), 2u) << mrk;
        EXPECT_EQ(describe(back.records[0]), describe(r)) << mrk;
        EXPECT_EQ(describe(back.records[1]), describe(sample()));
        EXPECT_EQ(back.consumed, mrk.size());
    }
}

// The reader is lenient about line ends, a byte order mark, repeated blank lines and a missing
// last line end, and it keeps a mnemonic it does not know as plain text. A wrong line makes its
// whole record bad, and reading goes on after the next blank line.
TEST(Mrk, TakesHandEditedLinesAndReportsBadRecordsWhole)
{
    // LF line ends, a byte order mark, many blank lines, no blank line at the end.
    const MrkRead edited = readMrk("\xEF\xBB\xBF=LDR  00000nam\\\\2200000\\\\\\4500\n"
                                   "=245  00$aOne\n\n\n\r\n"
                                   "=LDR  00000nam\\\\2200000\\\\\\4500\r\n"
                                   "=100  1\\$aName{unknown}");
    ASSERT_TRUE(edited.bad.empty()) << edited.bad[0].reason;
    ASSERT_EQ(edited.records.size(), 2u);
    EXPECT_EQ(describe(edited.records[0]), "LDR[00000nam  2200000   4500]\n245 ind[00] $a[One]");
    EXPECT_EQ(describe(edited.records[1]),
              "LDR[00000nam  2200000   4500]\n100 ind[1 ] $a[Name{unknown}]");

    // There is no blank line at the end, so the lines of each case go on in the same record. A
    // blank line is added where this stands alone as a good record.
    const std::string good = "=LDR  00000nam\\\\2200000\\\\\\4500\r\n=001  1\r\n";
    const struct
    {
        std::string lines;
        std::string reason;
    } cases[] = {
        {"=245 10$aOne\r\n", "line 5: not \"=\", a tag and two blanks"},
        {"245  10$aOne\r\n", "line 5: not \"=\", a tag and two blanks"},
        {"=2#5  10$aOne\r\n", "line 5: \"2#5\" is not a tag"},
        {"=245  1\r\n", "line 5: field 245 has no indicators"},
        {"=245  10aOne\r\n", "line 5: field 245 does not go on with \"$\" after its indicators"},
        {"=245  10$aOne$\r\n", "line 5: field 245 ends with a \"$\" without a subfield code"},
        {"=LDR  00000nam\r\n", "line 5: a second leader"},
    };
    for (const auto &c : cases) {
        const std::string bytes = "=LDR  short\r\n\r\n" + good + c.lines + "=500  \\\\$ax\r\n\r\n"
            + "=001  no leader\r\n\r\n" + good + "\r\n";
        const MrkRead read = readMrk(bytes);
        ASSERT_EQ(read.bad.size(), 3u) << c.lines;
        EXPECT_EQ(read.bad[0].reason, "line 1: the leader has 5 characters, not 24");
        EXPECT_EQ(read.bad[1].number, 2u);
        EXPECT_EQ(read.bad[1].offset, 15u);
        EXPECT_EQ(read.bad[1].reason, c.reason);
        // The bytes of a bad record go on past the faulty line, through the correct 500 and the
        // closing blank line, so nothing of the record is lost when it is set aside.
        EXPECT_EQ(read.bad[1].bytes, good + c.lines + "=500  \\\\$ax\r\n\r\n");
        EXPECT_EQ(read.bad[2].reason, "no leader (a line \"=LDR  \")");
        ASSERT_EQ(read.records.size(), 1u) << c.lines;
        EXPECT_EQ(describe(read.records[0]), "LDR[00000nam  2200000   4500]\n001[1]");
    }
}

// A bad record goes out exactly as it stood: the last one of the input without the blank
// line it did not have.
TEST(Mrk, ABadRecordIsTheInputsBytesAlsoAtTheEnd)
{
    const std::string good = "=LDR  00000nam\\\\2200000\\\\\\4500\r\n=001  1\r\n\r\n";
    for (const std::string last : {"=245  10aOne", "=245  10aOne\r\n", "=245  10aOne\n",
                                   "=LDR  short\r\n", "=001  no leader"}) {
        // A good record comes first, so the bad one does not begin at the start of the input. The
        // five endings differ in having CR LF, LF alone or no line end, and none may be added or
        // removed.
        const MrkRead read = readMrk(good + last);
        ASSERT_EQ(read.bad.size(), 1u) << last;
        EXPECT_EQ(read.bad[0].bytes, last);
        EXPECT_EQ(read.records.size(), 1u);
        EXPECT_EQ(read.consumed, good.size() + last.size());
    }
}

// A record longer than a MARC record can hold, even with every byte a mnemonic, is a bad
// record handed out in pieces as it is read, its bytes exactly the input's; the records
// after it are read as ever, and the lines keep their numbers.
TEST(Mrk, ARecordBeyondWhatMarcHoldsIsABadRecordInPieces)
{
    const std::size_t most = MrkReader::kMostRecordBytes;
    const std::string leader = "=LDR  00000nam\\\\2200000\\\\\\4500\r\n";
    const std::string after = leader + "=001  after\r\n\r\n";
    const struct
    {
        const char *what;
        std::string record;
        std::string reason;
    } cases[] = {
        {"one long line", leader + "=500  \\\\$a" + std::string(3 * most, 'x') + "\r\n\r\n",
         "line 2: the record is longer than 800000 bytes, more than a MARC record can hold"},
        {"many lines without a blank one",
         [&] {
             // The lines go on until they are well past the bound, each with a line end of its
             // own. The bound therefore has to apply to the whole record and not just to a single
             // line.
             std::string lines = leader;
             while (lines.size() <= most + 1000)
                 lines += "=500  \\\\$a" + std::string(70, 'y') + "\n";
             return lines + "\n";
         }(),
         // The line that takes the record beyond the bound: 34 bytes of leader, 81 a line.
         "line " + std::to_string(2 + (most - 34) / 81)
             + ": the record is longer than 800000 bytes, more than a MARC record can hold"},
        {"a blank line of CR LF ends it", std::string(most + 10, 'z') + "\r\nmore\r\n\r\n",
         "line 1: the record is longer than 800000 bytes, more than a MARC record can hold"},
    };
    for (const auto &c : cases) {
        // The same input is read in pieces of 65536 and of 1000 bytes. Where the pieces of the bad
        // record are cut may differ, but the reason, the joined bytes and the record after it may
        // not.
        for (const std::size_t piece : {std::size_t(1) << 16, std::size_t(1000)}) {
            const MrkRead read = readMrk(c.record + after, piece);
            ASSERT_FALSE(read.bad.empty()) << c.what;
            EXPECT_EQ(read.bad[0].reason, c.reason) << c.what;
            std::string bytes;
            std::size_t largest = 0;
            for (const BadRecord &b : read.bad) {
                EXPECT_EQ(b.number, 1u);
                // Only the first piece may be marked. The addresses can be compared because the
                // loop takes each piece by reference, not as a copy.
                EXPECT_EQ(b.firstPiece, &b == &read.bad[0]);
                bytes += b.bytes;
                largest = std::max(largest, b.bytes.size());
            }
            EXPECT_EQ(bytes, c.record) << c.what;
            // However long the record is, a single piece stays within the bound plus 131072 bytes.
            // The first case is more than three times the bound in one line, so the reader cannot
            // wait for a line end before it hands bytes out.
            EXPECT_LE(largest, most + (1 << 17)) << c.what;
            ASSERT_EQ(read.records.size(), 1u) << c.what;
            EXPECT_EQ(describe(read.records[0]), "LDR[00000nam  2200000   4500]\n001[after]");
            EXPECT_EQ(read.consumed, c.record.size() + after.size());
        }
    }
    // A record just within the bound is read whole.
    std::string within = leader + "=500  \\\\$a";
    // Fills the line so that leader and field, with their line ends, are exactly as long as the
    // bound: the 2 taken off are for the CR LF added here. The blank line that ends the record
    // comes on top of that and must not make it too long.
    within += std::string(most - within.size() - 2, 'w') + "\r\n";
    const MrkRead read = readMrk(within + "\r\n" + after, 1 << 16);
    EXPECT_TRUE(read.bad.empty()) << read.bad[0].reason;
    EXPECT_EQ(read.records.size(), 2u);
}

// A pair of surrogates in mnemonics is the character it stands for; a lone one is U+FFFD,
// counted with its line. The lines never make bytes that are not UTF-8.
TEST(Mrk, SurrogatesMakeOneCharacterOrAReplacement)
{
    // A pair counts only as a high surrogate directly followed by a low one. U+D83D and U+DE00
    // give 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600. In the wrong order, or with a letter between
    // them, both are lone, and of two high ones before a low one only the first is. U+110000 lies
    // beyond Unicode and stays as text. Some literals are split because a following b or B would
    // be read as part of the hex escape.
    const struct
    {
        std::string text;
        std::string read;
        std::uint64_t lone;
    } cases[] = {
        {"{U+D83D}{U+DE00}", "\xF0\x9F\x98\x80", 0},
        {"a{U+d83d}{U+de00}b",
         "a\xF0\x9F\x98\x80"
         "b",
         0},
        {"A{U+D800}B",
         "A\xEF\xBF\xBD"
         "B",
         1},
        {"{U+DE00}{U+D83D}", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
        {"{U+D83D}x{U+DE00}", "\xEF\xBF\xBDx\xEF\xBF\xBD", 2},
        {"{U+D83D}{U+D83D}{U+DE00}", "\xEF\xBF\xBD\xF0\x9F\x98\x80", 1},
        {"{U+DBFF}{U+DFFF}", "\xF4\x8F\xBF\xBF", 0},
        {"{U+10FFFF}{U+110000}", "\xF4\x8F\xBF\xBF{U+110000}", 0},
    };
    for (const auto &c : cases) {
        const std::string lines = "=LDR  00000nam\\\\2200000\\\\\\4500\r\n=001  1\r\n"
                                  "=500  \\\\$a"
            + c.text + "\r\n=005  " + c.text + "\r\n\r\n";
        std::size_t at = 0;
        MrkReader reader([&](std::uint8_t *buffer, std::size_t capacity) {
            const std::size_t n = std::min(capacity, lines.size() - at);
            std::memcpy(buffer, lines.data() + at, n);
            at += n;
            return n;
        });
        MarcRecord record;
        // A failure inside the callback leaves only the callback, so the result of the call is
        // checked as well before the record is used.
        ASSERT_TRUE(reader.next(record, [](const BadRecord &) { FAIL(); })) << c.text;
        ASSERT_EQ(record.fields.size(), 3u);
        EXPECT_EQ(record.fields[1].subfields[0].value, c.read) << c.text;
        EXPECT_EQ(record.fields[2].control, c.read) << c.text;
        EXPECT_TRUE(isValidUtf8(c.read));
        EXPECT_EQ(reader.loneSurrogates(), 2 * c.lone) << c.text;
        EXPECT_EQ(reader.firstLineWithLoneSurrogate(), c.lone > 0 ? 3u : 0u) << c.text;
    }
}

// What may not stand in a MARC 21 record's data is replaced and counted; what may is kept.
TEST(RecordTexts, ControlsAndNoncharactersAreReplacedAndCounted)
{
    const char *const fffd = "\xEF\xBF\xBD";
    // The counts come out in the order of the character codes, as in "2 LF, 2 CR" for a text where
    // CR comes first. The text with a NUL needs its length, 16, spelled out, since it would
    // otherwise end at the NUL. In texts that are not UTF-8 a control becomes "?", which is one
    // byte in place of one.
    const struct
    {
        std::string text;
        bool utf8;
        std::string cleaned;
        std::string controls; // controlsText()
        std::uint64_t nonCharacters;
        std::uint64_t c1;
    } cases[] = {
        {"plain text, long enough for whole words", true, "plain text, long enough for whole words",
         "", 0, 0},
        // Line ends: a blank between words, nothing at the end of a text.
        {"128\r", true, "128", "1 CR", 0, 0},
        {"first\r\nsecond\r\n", true, "first second", "2 LF, 2 CR", 0, 0},
        {"a\n\n\nb", true, "a b", "3 LF", 0, 0},
        {std::string("nul\0tab\tsub\x1A"
                     "bel\x07",
                     16),
         true, std::string("nul") + fffd + "tab" + fffd + "sub" + fffd + "bel" + fffd,
         "1 NUL, 1 0x07, 1 TAB, 1 SUB", 0, 0},
        {"esc\x1B(B", true, std::string("esc") + fffd + "(B", "1 ESC", 0, 0},
        // Separators are the writers' to refuse; ESC begins MARC-8 escapes where texts are not
        // UTF-8, which have no U+FFFD.
        {"sep\x1E\x1F\x1D", true, "sep\x1E\x1F\x1D", "", 0, 0},
        {"esc\x1B(B nul\x01\r", false, "esc\x1B(B nul?", "1 0x01, 1 CR", 0, 0},
        {"caf\xE9\r", false, "caf\xE9", "1 CR", 0, 0},
        // Noncharacters, anywhere in the text; the characters around them stay.
        {"\xEF\xBF\xBF\xEF\xBF\xBE\xEF\xB7\x90\xEF\xB7\xAF", true,
         std::string(fffd) + fffd + fffd + fffd, "", 4, 0},
        {"x\xF0\x9F\xBF\xBEy\xF4\x8F\xBF\xBF", true, std::string("x") + fffd + "y" + fffd, "", 2,
         0},
        {"\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBD\xF0\x9F\x98\x80\xF0\x9F\xBF\xBD", true,
         "\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBD\xF0\x9F\x98\x80\xF0\x9F\xBF\xBD", "", 0, 0},
        // C1 controls are counted and kept (the marks sorting passes over apart).
        {"\xC2\x82\xC2\x8A\xC2\x88The\xC2\x89 \xC2\xA0", true,
         "\xC2\x82\xC2\x8A\xC2\x88The\xC2\x89 \xC2\xA0", "", 0, 2},
    };
    for (const auto &c : cases) {
        // At every place in a word, not only where the text begins.
        for (const std::string &before :
             {std::string(), std::string("abc"), std::string(13, 'x')}) {
            // The prefixes are plain letters that need no cleaning, so they change where the unfit
            // characters stand but not what is counted.
            std::string text = before + c.text;
            TextCounts counts;
            cleanText(text, c.utf8, counts);
            EXPECT_EQ(text, before + c.cleaned) << shownBytes(c.text);
            EXPECT_EQ(counts.controlsText(), c.controls) << shownBytes(c.text);
            EXPECT_EQ(counts.nonCharacters, c.nonCharacters) << shownBytes(c.text);
            EXPECT_EQ(counts.c1Controls, c.c1) << shownBytes(c.text);
            TextCounts looked;
            // This only looks and must count the same as the cleaning did. For the C1 controls
            // just the sum of both counts is compared, so how they are divided between controls
            // and sorting marks is not checked here.
            countUnfitCharacters(c.text.data(), c.text.size(), c.utf8, looked);
            EXPECT_EQ(looked.controlsText(), counts.controlsText());
            EXPECT_EQ(looked.nonCharacters, counts.nonCharacters);
            EXPECT_EQ(looked.c1Controls + looked.c1SortingMarks,
                      counts.c1Controls + counts.c1SortingMarks);
        }
    }
}

// The same record carries the same characters in every format: no format writes a control,
// a noncharacter or a lone surrogate that another replaces, and the readers of each take it.
TEST(RecordTexts, EveryFormatCarriesTheSameCharacters)
{
    // The noncharacters come both as mnemonics and, for U+FFFE, as raw bytes. The lone surrogate
    // is replaced while reading, but the others come through the reader and are left for
    // appendRecord, so the two stages are counted separately.
    const std::string lines = "=LDR  00000nam\\a2200000\\\\\\4500\r\n=001  id{U+000D}\r\n"
                              "=245  10$aA{U+D800}B{U+D83D}{U+DE00}C{U+FFFF}D{U+0000}E"
                              "{U+FDD0}\xEF\xBF\xBE{U+10FFFE}\r\n\r\n";
    std::size_t at = 0;
    MrkReader reader(
        [&](std::uint8_t *buffer, std::size_t capacity) {
            const std::size_t n = std::min(capacity, lines.size() - at);
            std::memcpy(buffer, lines.data() + at, n);
            at += n;
            return n;
        },
        TextEncoding::UTF8);
    MarcRecord read;
    ASSERT_TRUE(reader.next(read, [](const BadRecord &b) { FAIL() << b.reason; }));
    EXPECT_EQ(reader.loneSurrogates(), 1u);
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string title = "A" + fffd
        + "B\xF0\x9F\x98\x80"
          "C"
        + fffd + "D" + fffd + "E" + fffd + fffd + fffd;
    std::string written[3];
    const RecordFormat formats[] = {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk};
    for (int k = 0; k < 3; ++k) {
        // Each format gets a fresh copy, because appendRecord cleans the texts in place. A record
        // already cleaned for one format would have nothing left to count in the next.
        MarcRecord record = read;
        std::uint64_t replaced = 0;
        TextCounts cleaned;
        ASSERT_EQ(appendRecord(formats[k], record, written[k], replaced, cleaned), "");
        // By the time the format's own writer sees the texts they are already clean, so it has
        // nothing to replace. The four noncharacters are U+FFFF, U+FDD0, U+FFFE and U+10FFFE; the
        // surrogate is not among them.
        EXPECT_EQ(replaced, 0u) << recordFormatName(formats[k]);
        EXPECT_EQ(cleaned.controlsText(), "1 NUL, 1 CR") << recordFormatName(formats[k]);
        EXPECT_EQ(cleaned.nonCharacters, 4u) << recordFormatName(formats[k]);
        EXPECT_EQ(record.fields[0].control, "id");
        EXPECT_EQ(record.fields[1].subfields[0].value, title);
        EXPECT_TRUE(isValidUtf8(written[k])) << recordFormatName(formats[k]);
    }
    EXPECT_NE(written[1].find("<subfield code=\"a\">" + title + "</subfield>"), std::string::npos)
        << written[1];
    EXPECT_NE(written[2].find("=245  10$a" + title + "\r\n"), std::string::npos) << written[2];
    TempDir dir;
    writeBytes(dir.path("r.mrc"), written[0]);
    // appendRecord writes only the record itself, so the start and end of the collection are put
    // around it to make a complete document.
    writeBytes(dir.path("r.xml"), kMarcXmlStart + written[1] + kMarcXmlEnd);
    if (haveCommand("xmllint")) {
        EXPECT_EQ(
            QProcess::execute("xmllint", {"--noout", QString::fromStdString(dir.path("r.xml"))}),
            0);
    }
    if (haveCommand("perl")
        && QProcess::execute("perl", {"-MMARC::File::USMARC", "-e", "1"}) == 0) {
        QProcess perl;
        // Perl decodes the ISO 2709 file by itself and prints the title, which must be the same
        // text the other two formats carry. A warning about lengths or the directory would show on
        // standard error.
        perl.start("perl",
                   {"-MMARC::File::USMARC", "-e",
                    "my $f = MARC::File::USMARC->in($ARGV[0]); my $r = $f->next(); "
                    "binmode STDOUT, ':utf8'; print $r->subfield('245', 'a'); "
                    "print STDERR join(';', $r->warnings());",
                    QString::fromStdString(dir.path("r.mrc"))});
        perl.waitForFinished();
        EXPECT_EQ(perl.readAllStandardOutput().toStdString(), title);
        EXPECT_EQ(perl.readAllStandardError(), QByteArray());
    }
}

// A text that held only the line ends a database's form added is empty once they are taken
// out: it is left out, with its field when nothing else is left, in every format.
TEST(RecordTexts, WhatHeldOnlyLineEndsIsLeftOut)
{
    MarcRecord read;
    read.leader = "00000nam a2200000   4500";
    // Three ways to become empty: a control field, one of two subfields, and the only subfield of
    // a field. Only the last takes its field with it, while 245 stays with its $a.
    read.fields.push_back({"001", ' ', ' ', {}, "\r"});
    read.fields.push_back({"245", '1', '0', {{'a', "Title"}, {'b', "\r\n"}}, ""});
    read.fields.push_back({"500", ' ', ' ', {{'a', "\r"}}, ""});
    for (RecordFormat format : {RecordFormat::Marc, RecordFormat::MarcXml, RecordFormat::Mrk}) {
        MarcRecord record = read;
        std::string out;
        std::uint64_t replaced = 0;
        TextCounts cleaned;
        ASSERT_EQ(appendRecord(format, record, out, replaced, cleaned), "");
        // Only 245 is left, so the directory has one entry and the base address is 24 + 12 + 1 =
        // 37, written as 00037 after the "22" of the leader.
        ASSERT_EQ(record.fields.size(), 1u) << recordFormatName(format);
        EXPECT_EQ(record.fields[0].tag, "245");
        EXPECT_EQ(record.fields[0].subfields.size(), 1u);
        // The two subfields are 245 $b and 500 $a. The two fields are 001, which had no subfields
        // to count, and 500, which counts once here and once as a subfield.
        EXPECT_EQ(cleaned.emptySubfieldsLeftOut, 2u);
        EXPECT_EQ(cleaned.emptyFieldsLeftOut, 2u);
        // The leader's base address: a directory of one entry.
        EXPECT_NE(out.find("2200037"), std::string::npos) << out;
    }
}

// Records straight from decoding skip the cleaning only when their bytes cannot decode into
// anything it changes or counts.
TEST(RecordTexts, OnlyRecordsThatCannotNeedItSkipTheCleaning)
{
    const std::string plain = "00090nam  2200049   4500001000300000#^aTitle with words#";
    // The answer depends on the encoding: 0x8A is a letter in CP850 but the control U+008A in
    // Latin-1. In Windows-1252 it is a letter too, yet the answer is still yes: a needless yes
    // costs only a pass over the texts, while a wrong no would let unfit characters through.
    // Without UTF-8 output the same Latin-1 byte needs nothing, but a carriage return needs
    // cleaning either way.
    const struct
    {
        std::string inText;
        TextEncoding encoding;
        bool utf8Output;
        bool mayNeed;
    } cases[] = {
        {"", TextEncoding::CP850, true, false},
        {"Probl\x8A"
         "mes \xA4",
         TextEncoding::CP850, true, false},
        {"Probl\x8A"
         "mes",
         TextEncoding::Latin1, true, true},
        {"Probl\x8A"
         "mes",
         TextEncoding::Windows1252, true, true},
        {"Probl\x8A"
         "mes",
         TextEncoding::Latin1, false, false},
        {"caf\xC3\xA9", TextEncoding::UTF8, true, false},
        {"\xC2\x85", TextEncoding::UTF8, true, true},
        {"\xEF\xBF\xBF", TextEncoding::UTF8, true, true},
        {"\xF4\x8F\xBF\xBE", TextEncoding::UTF8, true, true},
        {"\x1D\x1E\x1F", TextEncoding::UTF8, true, false},
        {"line\r", TextEncoding::CP850, true, true},
        {"line\r", TextEncoding::CP850, false, true},
        {std::string(1, '\0'), TextEncoding::Windows1252, true, true},
    };
    for (const auto &c : cases)
        for (const std::size_t at : {std::size_t(30), plain.size() - 3, plain.size()}) {
            // Place 30 is in the directory, three before the end is inside the last word, and the
            // last place is after everything. The answer must be the same for all three, so it
            // cannot rest on where in the record the bytes stand.
            std::string bytes = plain;
            bytes.insert(at, c.inText);
            EXPECT_EQ(decodedTextsMayNeedCleaning(bytes, c.encoding, c.utf8Output), c.mayNeed)
                << shownBytes(c.inText) << " at " << at;
        }
}
