// The survey of a database's fields: counts, repeats, lengths and samples per tag and
// subfield, read from exports and tables as record mode reads them.

#include "records/proposal/FieldSurvey.h"
#include "IsoRecords.h"
#include "TestSupport.h"
#include "platform/ByteFile.h"
#include "records/FieldDefinitions.h"
#include "records/IsisDecoder.h"
#include "records/RecordConversion.h"
#include "records/RecordReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Three records of a small database: a title in 24, authors in 70 (repeated), an imprint in
// 26, one record in CP850 ("Título" with 0xA1).
std::string smallExport()
{
    return isoRecord({{24, "<The> controlled climate"},
                      {70, "Smith, John"},
                      {70, "Brown, Ann"},
                      {26, "^aParis^bUnesco^c1985"}})
        + isoRecord({{24, "Soils"}, {70, "Ruiz, Pedro"}, {26, "^aLondon^bAcademic Press^c1979"}})
        + isoRecord({{24, "T\xa1tulo largo de la obra"}, {69, "<Soils><Erosion>"}});
}

} // namespace

TEST(FieldSurvey, CountsRecordsRepeatsLengthsAndSamplesPerTagAndSubfield)
{
    TempDir dir;
    writeBytes(dir.path("db.iso"), smallExport());
    writeBytes(dir.path("db.fdt"),
               "***\n"
               "Title                         z                   24 500 0 0\n"
               "Imprint                       abc                 26 300 0 0\n"
               "Personal Authors                                  70 100 0 1\n");
    const InputSurvey survey = surveyInputs({dir.path("db.iso")}, {});
    EXPECT_EQ(survey.records, 3u);
    EXPECT_EQ(survey.badRecords, 0u);
    EXPECT_EQ(survey.definitionsPath, dir.path("db.fdt"));
    ASSERT_EQ(survey.tags.size(), 4u);
    EXPECT_EQ(survey.tags[0].tag, 24); // in tag order
    EXPECT_EQ(survey.tags[3].tag, 70);

    const TagSurvey *title = survey.tag(24);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->name, "Title");
    EXPECT_EQ(title->records, 3u);
    EXPECT_EQ(title->occurrences, 3u);
    EXPECT_EQ(title->mostRepeats, 1u);
    EXPECT_EQ(title->minLength, 5u);
    EXPECT_EQ(title->maxLength, 24u); // characters, "í" one of them
    EXPECT_EQ(title->sample, "<The> controlled climate");
    EXPECT_EQ(title->shapes[Shape::LeadingMarkup], 1u);

    const TagSurvey *authors = survey.tag(70);
    ASSERT_NE(authors, nullptr);
    EXPECT_EQ(authors->records, 2u);
    EXPECT_EQ(authors->occurrences, 3u);
    EXPECT_EQ(authors->mostRepeats, 2u);
    EXPECT_EQ(authors->repeatedRecords, 1u);
    EXPECT_EQ(authors->shapes[Shape::PersonalName], 3u);

    const TagSurvey *imprint = survey.tag(26);
    ASSERT_NE(imprint, nullptr);
    EXPECT_EQ(imprint->sample, "Paris^bUnesco^c1985");
    ASSERT_EQ(imprint->subfields.size(), 3u);
    const SubfieldSurvey *date = imprint->subfield('c');
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->records, 2u);
    EXPECT_EQ(date->sample, "1985");
    EXPECT_EQ(date->shapes[Shape::Year], 2u);

    const TagSurvey *keywords = survey.tag(69);
    ASSERT_NE(keywords, nullptr);
    EXPECT_TRUE(keywords->name.empty());
    EXPECT_EQ(keywords->shapes[Shape::KeywordList], 1u);

    EXPECT_EQ(title->distinctValues, 3u);
    EXPECT_EQ(authors->distinctValues, 3u);
    // The records without an imprint, and those without any of 26 and 69.
    EXPECT_EQ(survey.recordsWithNone({26}), 1u);
    EXPECT_EQ(survey.recordsWithNone({26, 69}), 0u);
    EXPECT_EQ(survey.recordsWithNone({}), 3u);
    EXPECT_EQ(survey.recordsOfOtherTagSets, 0u);
}

TEST(FieldSurvey, DecodesTextsInTheEncodingRecordModeFinds)
{
    TempDir dir;
    std::string many;
    // Enough bytes beyond ASCII for the guess to settle on CP850.
    for (int k = 0; k < 300; ++k)
        many += isoRecord({{24, "T\xa1tulo \xa2 \x82 \xa0"}});
    writeBytes(dir.path("cp850.iso"), many);
    const InputSurvey survey = surveyInputs({dir.path("cp850.iso")}, {});
    ASSERT_NE(survey.tag(24), nullptr);
    EXPECT_EQ(survey.tag(24)->sample, "Título ó é á");
    EXPECT_EQ(survey.encoding, textEncodingName(TextEncoding::CP850));
    SurveyOptions latin1;
    latin1.encoding = TextEncoding::Latin1;
    EXPECT_EQ(surveyInputs({dir.path("cp850.iso")}, latin1).tag(24)->sample.substr(0, 3),
              "T\xc2\xa1");
}

TEST(FieldSurvey, SeesIndicatorsInTheTextOfMarcTaggedDatabases)
{
    TempDir dir;
    writeBytes(dir.path("marc.iso"),
               isoRecord({{245, "10^aTitle^bsubtitle"}, {100, "1#^aSmith, J."}})
                   + isoRecord({{245, "00^aOther"}}));
    const InputSurvey survey = surveyInputs({dir.path("marc.iso")}, {});
    ASSERT_NE(survey.tag(245), nullptr);
    EXPECT_EQ(survey.tag(245)->indicatorsInText, 2u);
    // The indicators are not counted as a subfield a of their own.
    ASSERT_NE(survey.tag(245)->subfield('a'), nullptr);
    EXPECT_EQ(survey.tag(245)->subfield('a')->occurrences, 2u);
    EXPECT_EQ(survey.tag(245)->subfield('a')->sample, "Title");
    EXPECT_EQ(survey.tag(100)->indicatorsInText, 1u);
}

TEST(FieldSurvey, SurveysOfConsecutiveRecordsAddUpToOneSurvey)
{
    const auto record = [](std::vector<std::pair<std::string, std::string>> fields) {
        MarcRecord r;
        for (auto &[tag, text] : fields) {
            MarcField f;
            f.tag = tag;
            f.subfields.push_back({'a', text});
            r.fields.push_back(f);
        }
        return r;
    };
    const std::vector<MarcRecord> records = {record({{"024", "first"}, {"070", "A, B"}}),
                                             record({{"024", "longer title"}, {"024", "x"}}),
                                             record({{"070", "A, B"}, {"070", "E, F"}})};
    FieldSurveyor whole, front, back;
    for (const MarcRecord &r : records)
        whole.add(r);
    front.add(records[0]);
    back.add(records[1]);
    back.add(records[2]);
    front.add(back);
    const InputSurvey a = whole.survey(), b = front.survey();
    ASSERT_EQ(a.tags.size(), b.tags.size());
    EXPECT_EQ(a.records, b.records);
    for (std::size_t k = 0; k < a.tags.size(); ++k) {
        SCOPED_TRACE(a.tags[k].tag);
        EXPECT_EQ(a.tags[k].records, b.tags[k].records);
        EXPECT_EQ(a.tags[k].occurrences, b.tags[k].occurrences);
        EXPECT_EQ(a.tags[k].mostRepeats, b.tags[k].mostRepeats);
        EXPECT_EQ(a.tags[k].minLength, b.tags[k].minLength);
        EXPECT_EQ(a.tags[k].maxLength, b.tags[k].maxLength);
        EXPECT_EQ(a.tags[k].sample, b.tags[k].sample);
        EXPECT_EQ(a.tags[k].shapes.counts, b.tags[k].shapes.counts);
        EXPECT_EQ(a.tags[k].distinctValues, b.tags[k].distinctValues);
    }
    EXPECT_EQ(a.tagSets, b.tagSets);
    EXPECT_EQ(b.tag(70)->distinctValues, 2u); // "A, B" in both halves is one text
    EXPECT_EQ(b.recordsWithNone({24}), 1u);
    EXPECT_EQ(b.recordsWithNone({24, 70}), 0u);
    EXPECT_EQ(a.tag(24)->sample, "first");
    EXPECT_EQ(a.tag(24)->minLength, 1u);
    EXPECT_EQ(a.tag(70)->mostRepeats, 2u);
}

TEST(FieldSurvey, ACancelledSurveyStops)
{
    TempDir dir;
    writeBytes(dir.path("db.iso"), smallExport());
    std::atomic<bool> cancel {true};
    SurveyOptions options;
    options.cancel = &cancel;
    EXPECT_THROW(surveyInputs({dir.path("db.iso")}, options), RecordModeCancelled);
    EXPECT_THROW(surveyInputs({dir.path("missing.iso")}, {}), EInOutError);
}

TEST(FieldDefinitions, ReadSubfieldCodesAndRepeatabilityInBothDialects)
{
    TempDir dir;
    writeBytes(dir.path("classic.fdt"),
               "***\n"
               "Imprint                       abc                 26 300 0 0\n"
               "Series                        vz                  44 300 0 1\n");
    const FieldDefinitions classic = readFieldDefinitions(dir.path("classic.fdt"));
    EXPECT_EQ(classic.fields.at(26).subfields, "abc");
    EXPECT_FALSE(classic.fields.at(26).repeatable);
    EXPECT_TRUE(classic.fields.at(44).repeatable);
    EXPECT_EQ(classic.fields.at(44).name, "Series");

    writeBytes(dir.path("abcd.fdt"),
               "F|20|ISBN|0|1|a||X\n"
               "T|17|Copyright number|0|1|12abd||X|1\n"
               "S||Indicator 1|0|0|1||X\n"
               "S||Agency|0|0|b||X\n"
               "T|959|Copies|0|0|ilb||TB\n"
               "S||Inventory number|0|0|||X\n"
               "S||Library|0|0|||X\n"
               "F|5|Publisher|0|0|||X\n");
    const FieldDefinitions abcd = readFieldDefinitions(dir.path("abcd.fdt"));
    EXPECT_TRUE(abcd.fields.at(20).repeatable);
    EXPECT_EQ(abcd.fields.at(20).subfields, "a");
    EXPECT_EQ(abcd.fields.at(17).subfields, "abd");
    EXPECT_TRUE(abcd.fields.at(17).indicators);
    EXPECT_EQ(abcd.fields.at(17).subfieldNames.at('b'), "Agency");
    EXPECT_EQ(abcd.fields.at(959).subfieldNames.at('i'), "Inventory number");
    EXPECT_EQ(abcd.fields.at(959).subfieldNames.at('l'), "Library");
    EXPECT_FALSE(abcd.fields.at(5).repeatable);
    EXPECT_TRUE(abcd.fields.at(5).subfields.empty());
    EXPECT_FALSE(abcd.fields.at(5).indicators);
}

TEST(ValueShapes, CheckDigitsDatesAndNames)
{
    struct Case
    {
        const char *text;
        Shape shape;
        bool expected;
    };
    const Case cases[] = {
        {"92-3-101234-5", Shape::Isbn, false}, // check digit wrong
        {"0-306-40615-2", Shape::Isbn, true},
        {"ISBN 0-8044-2957-X (pbk.)", Shape::Isbn, true},
        {"978-0-306-40615-7", Shape::Isbn, true},
        {"978-0-306-40615-6", Shape::Isbn, false},
        {"20151215 01:08:31", Shape::Isbn, false}, // a time stamp whose first ten digits hold
        {"20100221", Shape::Issn, false}, // a date whose eighth digit would check
        {"0378-5955", Shape::Issn, true},
        {"0378-5954", Shape::Issn, false},
        {"2434-561X", Shape::Issn, true},
        {"1985", Shape::Year, true},
        {"c1979", Shape::Year, true},
        {"dezembro/2009", Shape::Year, true},
        {"1234", Shape::Year, false},
        {"19851231", Shape::Date, true},
        {"20090000", Shape::Date, true}, // a normalised date: month and day unknown
        {"19851331", Shape::Date, false},
        {"31/12/1985", Shape::Date, true},
        {"Smith, John", Shape::PersonalName, true},
        {"García Márquez, Gabriel", Shape::PersonalName, true},
        {"Paris, 1985", Shape::PersonalName, false},
        {"Universidad de Chile", Shape::CorporateName, true},
        {"<Soils><Erosion>", Shape::KeywordList, true},
        {"<The> controlled climate", Shape::LeadingMarkup, true},
        {"245 p.", Shape::PageCount, true},
        {"p. 12-30", Shape::PageCount, true},
        {"Paris : Unesco", Shape::PlacePublisher, true},
        {"ana@example.org", Shape::Email, true},
        {"http://example.org/a", Shape::Url, true},
        {"+34 91 555 12 34", Shape::Phone, true},
        {"20220110171337.0", Shape::Phone, false}, // a time stamp
        {"12.345.678-9", Shape::PersonalId, true},
        {"eng", Shape::LanguageCode, true},
        {"Pt", Shape::LanguageCode, true},
        {"xyz", Shape::LanguageCode, false},
        {"BR", Shape::CountryCode, true},
        {"US", Shape::CountryCode, true},
        {"Pt", Shape::CountryCode, false}, // a language code as LILACS writes them
        {"XQ", Shape::CountryCode, false},
        {"tab", Shape::Illustrations, true},
        {"il., graf.; maps", Shape::Illustrations, true},
        {"ilus, tabelas", Shape::Illustrations, true},
        {"Tabla de contenido", Shape::Illustrations, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ((shapesOf(c.text) & shapeBit(c.shape)) != 0, c.expected)
            << c.text << " as " << shapeName(c.shape);
}

TEST(FieldSurvey, LooksAtTheShapesOfOneRecordInSomeBeyondTheFirstOnes)
{
    // Records far into a large input: counted, their lengths and texts taken, but the shapes
    // of only one record in kShapesSampled looked at, the shares unchanged by it.
    MarcRecord record;
    MarcField isbn;
    isbn.tag = "020";
    isbn.subfields.push_back({'a', "0-306-40615-2"});
    record.fields.push_back(isbn);
    FieldSurveyor surveyor;
    surveyor.startAt(FieldSurveyor::kShapesOfEveryRecord - 1);
    for (std::uint64_t k = 0; k < 1 + 2 * FieldSurveyor::kShapesSampled; ++k)
        surveyor.add(record);
    const InputSurvey survey = surveyor.survey();
    const TagSurvey *tag = survey.tag(20);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->occurrences, 1 + 2 * FieldSurveyor::kShapesSampled);
    EXPECT_EQ(tag->shapes.values, 3u); // the last of the first ones, then one in each run
    EXPECT_EQ(tag->subfield('a')->shapes.values, 3u);
    EXPECT_DOUBLE_EQ(tag->shapes.share(Shape::Isbn), 1.0);
}

namespace {

// Every figure of two surveys, subfields and tag sets too.
void expectSameSurvey(const InputSurvey &a, const InputSurvey &b)
{
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.badRecords, b.badRecords);
    EXPECT_EQ(a.encoding, b.encoding);
    EXPECT_EQ(a.tagSets, b.tagSets);
    EXPECT_EQ(a.recordsOfOtherTagSets, b.recordsOfOtherTagSets);
    ASSERT_EQ(a.tags.size(), b.tags.size());
    for (std::size_t k = 0; k < a.tags.size(); ++k) {
        const TagSurvey &x = a.tags[k], &y = b.tags[k];
        SCOPED_TRACE(x.tag);
        EXPECT_EQ(x.tag, y.tag);
        EXPECT_EQ(x.records, y.records);
        EXPECT_EQ(x.occurrences, y.occurrences);
        EXPECT_EQ(x.mostRepeats, y.mostRepeats);
        EXPECT_EQ(x.minLength, y.minLength);
        EXPECT_EQ(x.maxLength, y.maxLength);
        EXPECT_EQ(x.sample, y.sample);
        EXPECT_EQ(x.shapes.counts, y.shapes.counts);
        EXPECT_EQ(x.shapes.values, y.shapes.values);
        EXPECT_EQ(x.indicatorsInText, y.indicatorsInText);
        EXPECT_EQ(x.repeatedRecords, y.repeatedRecords);
        EXPECT_EQ(x.control, y.control);
        EXPECT_EQ(x.distinctValues, y.distinctValues);
        ASSERT_EQ(x.subfields.size(), y.subfields.size());
        for (std::size_t s = 0; s < x.subfields.size(); ++s) {
            const SubfieldSurvey &p = x.subfields[s], &q = y.subfields[s];
            SCOPED_TRACE(p.code);
            EXPECT_EQ(p.code, q.code);
            EXPECT_EQ(p.records, q.records);
            EXPECT_EQ(p.occurrences, q.occurrences);
            EXPECT_EQ(p.minLength, q.minLength);
            EXPECT_EQ(p.maxLength, q.maxLength);
            EXPECT_EQ(p.sample, q.sample);
            EXPECT_EQ(p.shapes.counts, q.shapes.counts);
            EXPECT_EQ(p.shapes.values, q.shapes.values);
            EXPECT_EQ(p.mostInField, q.mostInField);
        }
    }
}

} // namespace

TEST(FieldSurvey, OnManyThreadsEqualsTheSurveyOnOne)
{
    // More records than have every shape looked at, in many batches: a number in 1 that
    // every record has its own of (more than the different texts counted), 1000 titles one
    // after the other (each thread sees only some of them), five languages, names repeated
    // a varying number of times, a control tag with subfields, CP850 texts, tag sets of
    // many kinds.
    const std::uint64_t kRecords = FieldSurveyor::kShapesOfEveryRecord + 7000;
    static const char *const kLanguages[] = {"eng", "spa", "por", "fre", "xx"};
    std::string bytes;
    for (std::uint64_t k = 0; k < kRecords; ++k) {
        std::vector<std::pair<int, std::string>> fields = {{1, std::to_string(k)}};
        if (k % 7 != 3)
            fields.emplace_back(24, "T\xa1tulo " + std::to_string(k * 1000 / kRecords));
        for (std::uint64_t n = 0; n < k % 4; ++n)
            fields.emplace_back(70, "Ruiz, Pedro" + std::string(n, 'x'));
        if (k % 5 == 0)
            fields.emplace_back(3, "^a19" + std::to_string(50 + k % 50) + "^bp");
        if (k % 11 == 0)
            fields.emplace_back(26, "^aParis^bUnesco^c" + std::to_string(1900 + k % 120));
        fields.emplace_back(40, kLanguages[k % 5]);
        fields.emplace_back(100 + int(k % 13), "x");
        bytes += isoRecord(fields);
    }
    TempDir dir;
    writeBytes(dir.path("db.iso"), bytes);
    SurveyOptions options;
    options.threads = 1;
    const InputSurvey one = surveyInputs({dir.path("db.iso")}, options);
    ASSERT_EQ(one.records, kRecords);
    ASSERT_NE(one.tag(1), nullptr);
    ASSERT_NE(one.tag(24), nullptr);
    EXPECT_EQ(one.tag(1)->distinctValues, TagSurvey::kDistinctCounted);
    EXPECT_EQ(one.tag(24)->distinctValues, 1000u); // below the cap: every one counted
    EXPECT_EQ(one.tag(40)->distinctValues, 5u);
    for (const unsigned threads : {2u, 5u, 8u}) {
        SCOPED_TRACE(threads);
        options.threads = threads;
        expectSameSurvey(one, surveyInputs({dir.path("db.iso")}, options));
    }
}

TEST(FieldSurvey, MeasuresInTheBytesWhatItWouldMeasureInTheDecodedTexts)
{
    // Records far into an input, where most have no shapes looked at and are measured in
    // their bytes, surveyed as read and as decodeIsisRecord decodes them: every figure the
    // same. The texts hold what decoding changes: delimiters that start no subfield (one
    // last too), separators and bytes 31 inside texts, capital codes, CP850 letters, two
    // characters that read as indicators, an empty field, control tags with subfields,
    // UTF-8 sequences.
    const std::vector<std::pair<int, std::string>> fields = {
        {24, "T\xa1tulo ^ de la obra^bsub\x1e t\xa1tulo^"},
        {24, "^AOtra^bparte^b\x1f"},
        {26, "10^aParis^bUnesco^c1985"},
        {26, "1\x1d^aLondon"},
        {26, "\xa0\xa1^aMadrid"},
        {70, ""},
        {70, "^"},
        {70,
         "Ruiz, Pedro\x1f"
         "1"},
        {3, "^a1985^bp"},
        {3, "plain\x1e"},
        {5, "19851231"},
        {41, "spa"},
        {41, "\x82ng"},
        {900, "^aLocal^btag"},
        // UTF-8 that holds and that does not: cut short, overlong, a lone continuation.
        {25, "T\xc3\xadtulo \xf0\x9f\x93\x9a^b\xe2\x82^c\xe0\x80\xaf\x80x"}};
    // Fields in varying numbers, each text seen before and after it: a tag's first
    // occurrence and the first of each code are decoded in any case.
    std::string bytes;
    for (std::size_t k = 0; k < 3 * FieldSurveyor::kShapesSampled; ++k) {
        std::vector<std::pair<int, std::string>> record;
        for (std::size_t f = 0; f < fields.size(); ++f)
            if ((k + f) % 3 != 0)
                record.push_back({fields[f].first, fields[f].second + std::to_string(k % 4)});
        bytes += isoRecord(record);
    }
    for (const TextEncoding encoding :
         {TextEncoding::CP850, TextEncoding::Latin1, TextEncoding::UTF8}) {
        SCOPED_TRACE(textEncodingName(encoding));
        MarcOptions options;
        options.input = encoding;
        options.utf8Output = true;
        options.indicatorsInText = false;
        FieldSurveyor asRead, decoded;
        asRead.startAt(FieldSurveyor::kShapesOfEveryRecord + 5);
        decoded.startAt(FieldSurveyor::kShapesOfEveryRecord + 5);
        RecordReader reader(sourceOf(bytes));
        IsoRecord record;
        MarcRecord marc;
        DecodeCounts counts;
        std::uint64_t read = 0;
        while (reader.next(record, [](const BadRecord &) { FAIL() << "a bad record"; })) {
            asRead.add(record, options);
            decodeIsisRecord(record, options, marc, counts);
            decoded.add(marc);
            ++read;
        }
        ASSERT_EQ(read, 3 * FieldSurveyor::kShapesSampled);
        const InputSurvey a = asRead.survey(), b = decoded.survey();
        ASSERT_NE(b.tag(26), nullptr);
        EXPECT_GT(b.tag(26)->indicatorsInText, 0u);
        EXPECT_EQ(b.tag(41)->distinctValues, 8u);
        expectSameSurvey(b, a);
    }
}
