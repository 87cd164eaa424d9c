/*
 * Checks how the command line of veldra-convert is turned into a ConvertOptions, without starting
 * the program. Accepted lines go through parse(), and the tests look at the fields that result;
 * refused lines go through usageErrorOf(), which gives back the message to compare word for word.
 * The tests lead from the defaults and the effect of single options to record mode with its
 * several inputs, and then to the lines that must be refused. The last one pairs each record-mode
 * option with and without --records.
 */
#include "ConvertOptions.h"

#include <gtest/gtest.h>

namespace {

// Lets a UsageError pass, so a line that should be accepted but is refused fails the calling test
// with that exception.
ConvertOptions parse(std::vector<std::string> arguments)
{
    return parseConvertOptions(arguments);
}

// Gives the message of the UsageError, or "accepted" when there was none. A table can so expect
// either outcome as a string, and an exception of another type still fails the test.
std::string usageErrorOf(std::vector<std::string> arguments)
{
    try {
        parseConvertOptions(arguments);
    } catch (const UsageError &e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

TEST(ConvertOptions, DefaultsAreTheWindowsDefaults)
{
    const ConvertOptions o = parse({"in.iso", "out.mrc"});
    // The leader cells are compared with freshly made settings, so they follow a change of the
    // defaults there. The values below are written out, and such a change would make them fail.
    const ConversionSettings defaults;
    EXPECT_EQ(o.input, "in.iso");
    EXPECT_EQ(o.output, "out.mrc");
    EXPECT_EQ(o.settings.leaderCells, defaults.leaderCells);
    EXPECT_EQ(o.settings.subfieldIn, '^');
    EXPECT_EQ(o.settings.subfieldOut, 31);
    EXPECT_TRUE(o.settings.ignoreLineBreaks);
    EXPECT_EQ(o.settings.indicator, std::optional<std::uint8_t>('#'));
}

TEST(ConvertOptions, OptionsChangeTheSettings)
{
    // The codes come in several notations: "$23" and "0x23" are both hexadecimal for 35, the
    // character "#", while plain digits such as 255 are decimal.
    const ConvertOptions o =
        parse({"--field-in", "$23", "--record-in", "0x23", "--subfield-out", "255", "--record-out",
               "129", "--leader-keep-all", "--leader", "09=a", "--leader", "0=keep",
               "--keep-line-breaks", "--indicator", "ñ", "-", "-"});
    EXPECT_EQ(o.settings.fieldIn, '#');
    EXPECT_EQ(o.settings.recordIn, '#');
    EXPECT_EQ(o.settings.subfieldOut, ' '); // 255 shows as the blank
    EXPECT_EQ(o.settings.recordOut, 0xFC); // 129 shows as ü
    // An empty cell means that the byte of the input is kept. With --leader-keep-all all 24 are
    // empty, 09=a then fills one, and 0=keep leaves cell 0 empty.
    std::vector<LeaderCell> cells(kLeaderLength);
    cells[9] = 'a'; // leader/09, as MARC numbers it
    EXPECT_EQ(o.settings.leaderCells, cells);
    // The positions stand in the order they were given, not sorted, and one set to keep counts as
    // given too. The option --leader-keep-all adds none.
    EXPECT_EQ(o.leaderCellsGiven, (std::vector<int> {9, 0}));
    EXPECT_FALSE(o.settings.ignoreLineBreaks);
    // The "ñ" arrives as two bytes of UTF-8 and is stored as its single Windows-1252 byte, F1. A
    // character without such a byte is refused, as a row further down shows.
    EXPECT_EQ(o.settings.indicator, std::optional<std::uint8_t>(0xF1));
    EXPECT_EQ(o.input, "-");

    // No indicator at all is an empty optional, which is different from any character, the blank
    // included.
    EXPECT_FALSE(parse({"--no-indicator", "a", "b"}).settings.indicator);
    EXPECT_FALSE(parse({"--leader", "6=keep", "a", "b"}).settings.leaderCells[6]);
    EXPECT_EQ(parse({"--leader", "23=x", "a", "b"}).settings.leaderCells[23], 'x');
    EXPECT_EQ(parse({"--quiet", "a", "b"}).progress, ConvertOptions::Progress::Off);
    EXPECT_TRUE(parse({"--help"}).help);
    // After "--" a word that begins with a dash is a file name and no longer an option.
    EXPECT_EQ(parse({"--", "-x", "b"}).input, "-x");
}

TEST(ConvertOptions, RecordModeTakesSeveralInputsAndItsFormats)
{
    // File names and options may be mixed freely: the inputs are collected in the order they
    // stand. The format name "MRK" shows that capitals are accepted.
    const ConvertOptions o =
        parse({"--records", "a.iso", "--format", "marcxml", "b.iso", "-o", "all.xml", "--from",
               "MRK", "--skip", "10", "--limit", "5", "c.iso"});
    EXPECT_EQ(o.inputs, (std::vector<std::string> {"a.iso", "b.iso", "c.iso"}));
    // The single input field repeats the first entry of the list, so code that reads either of
    // them sees the same file.
    EXPECT_EQ(o.input, "a.iso");
    EXPECT_EQ(o.output, "all.xml");
    EXPECT_EQ(o.format, RecordFormat::MarcXml);
    EXPECT_EQ(o.from, RecordFormat::Mrk);
    EXPECT_EQ(o.skip, 10u);
    EXPECT_EQ(o.limit, 5u);

    // Without -o the last of the two names is the output. With -o, as above, all the free names
    // are inputs.
    const ConvertOptions two = parse({"--records", "in.iso", "out.mrc"});
    EXPECT_EQ(two.inputs, std::vector<std::string> {"in.iso"});
    EXPECT_EQ(two.output, "out.mrc");
    EXPECT_EQ(two.format, RecordFormat::Marc);
    // Zero in this field means that no limit was given. That leaves no way to ask for zero
    // records, and --limit 0 is refused as an error.
    EXPECT_EQ(two.limit, 0u);
    EXPECT_EQ(two.threads, 0u);
    EXPECT_EQ(parse({"--records", "--threads", "16", "a", "b"}).threads, 16u);
    EXPECT_EQ(parse({"--output", "o", "-"}).inputs, std::vector<std::string> {"-"});
    // With --check each free name is a file to check, whether it stands before or after a repeated
    // --check, and none is taken as the output.
    EXPECT_EQ(parse({"--check", "a", "b", "--check", "c"}).checkFiles,
              (std::vector<std::string> {"a", "b", "c"}));
}

TEST(ConvertOptions, BadCommandLinesSayWhatWasWrong)
{
    // The rows test both sides of each range from just outside: 0 and 1025 for threads, 0 and 256
    // for codes, -1 and 24 for leader positions. A limit of "000" is refused like "0", so it is
    // the value that counts and not the way it is written.
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--records", "a", "b", "c"}, "expected INPUT and OUTPUT, got 3 file names"},
        {{"--records", "-o", "out"}, "expected INPUT before -o OUTPUT"},
        {{"a", "b", "-o", "out"}, "several inputs are read in record mode only (--records)"},
        {{"--format", "mrk", "a", "b"}, "--format is an option of record mode: it needs --records"},
        {{"--threads", "2", "a", "b"}, "--threads is an option of record mode: it needs --records"},
        {{"a", "--report", "r.json", "--bad", "x.bad", "b"},
         "--report is an option of record mode: it needs --records"},
        {{"--records", "--threads", "0", "a", "b"},
         "--threads: \"0\" is not a number of threads from 1 to 1024"},
        {{"--records", "--threads", "1025", "a", "b"},
         "--threads: \"1025\" is not a number of threads from 1 to 1024"},
        {{"--records", "--threads", "four", "a", "b"},
         "--threads: \"four\" is not a number of threads from 1 to 1024"},
        {{"--records", "--format", "xml", "a", "b"},
         "--format: \"xml\" is not marc, marcxml or mrk"},
        {{"--records", "--from", "marcxml", "a", "b"}, "--from: \"marcxml\" is not marc or mrk"},
        {{"--records", "--limit", "-1", "a", "b"}, "--limit: \"-1\" is not a number of records"},
        {{"--records", "--limit", "0", "a", "b"},
         "--limit: 0 would convert no record; leave --limit out to convert them all"},
        {{"--records", "--limit", "000", "a", "b"},
         "--limit: 0 would convert no record; leave --limit out to convert them all"},
        {{"--records", "--skip", "ten", "a", "b"}, "--skip: \"ten\" is not a number of records"},
        {{"--records", "-", "-", "-o", "b"}, "standard input (\"-\") can be read only once"},
        {{"--records", "--format", "marcxml", "--output-encoding", "same", "a", "b"},
         "MARC 21 XML is written in UTF-8: --output-encoding same does not go with --format "
         "marcxml"},
        {{"--check", "a", "-o", "b"}, "--check writes no OUTPUT"},
        {{"--records", "--from", "mrk", "--profile", "cds", "a", "b"},
         "--profile maps ISIS exports; the lines --from mrk reads are MARC 21 already"},
        {{"--frobnicate", "a", "b"}, "unknown option \"--frobnicate\""},
        {{"a", "b", "--field-in"}, "--field-in: a value is missing"},
        {{"--field-in", "0", "a", "b"}, "--field-in: \"0\" is not a code from 1 to 255"},
        {{"--record-out", "256", "a", "b"}, "--record-out: \"256\" is not a code from 1 to 255"},
        {{"--subfield-in", "abc", "a", "b"}, "--subfield-in: \"abc\" is not a code from 1 to 255"},
        {{"--leader", "24=x", "a", "b"},
         "--leader: \"24=x\" is not POS=CHAR with POS from 0 to 23"},
        {{"--leader", "-1=x", "a", "b"},
         "--leader: \"-1=x\" is not POS=CHAR with POS from 0 to 23"},
        {{"--leader", "x", "a", "b"}, "--leader: \"x\" is not POS=CHAR with POS from 0 to 23"},
        {{"--leader", "3=", "a", "b"}, "--leader 3: \"\" is not one character"},
        {{"--leader", "3=ab", "a", "b"}, "--leader 3: \"ab\" is not one character"},
        {{"--indicator", "ሀ", "a", "b"}, "--indicator: \"ሀ\" has no Windows-1252 byte"},
        {{"a"}, "expected INPUT and OUTPUT, got 1 file name"},
        {{"a", "b", "c"}, "expected INPUT and OUTPUT, got 3 file names"},
    };
    // The whole message is compared, so changing a word in the program means changing its row
    // here.
    for (const auto &c : cases)
        EXPECT_EQ(usageErrorOf(c.arguments), c.message);
}

TEST(ConvertOptions, LocalTagsNameARangeOfLocalFields)
{
    EXPECT_EQ(parse({"--records", "a", "b"}).localTags, std::vector<int> {});
    // The result is sorted whatever the order given, and "095" is read as decimal 95 in spite of
    // its leading zero. The range 905-907 includes both of its ends.
    EXPECT_EQ(parse({"--records", "--local-tags", "905-907,095", "a", "b"}).localTags,
              (std::vector<int> {95, 905, 906, 907}));
    // One tag outside the local groups is enough to refuse the range, and the message names the
    // first such tag, here 850.
    EXPECT_EQ(usageErrorOf({"--records", "--local-tags", "850-859", "a", "b"}),
              "--local-tags: \"850-859\" holds 850, which is no local field of MARC 21 (09X, "
              "59X, 69X, 9XX)");
    EXPECT_EQ(usageErrorOf({"--records", "--local-tags", "all", "a", "b"}),
              "--local-tags: \"all\" is no range of local tags (900-949, or 090-099,900-999)");
}

TEST(ConvertOptions, BadRecordsAsLinesAreForIsisRecordsOnly)
{
    // The bad records of lines are lines already: the bad file holds them as they stood.
    EXPECT_EQ(usageErrorOf({"--records", "--from", "mrk", "--bad-mrk", "x-bad.mrk", "a", "b"}),
              "--bad-mrk writes the bad records of ISIS records as lines; the bad records of "
              "--from mrk are lines already, in the --bad file");
    // The same option passes when the input is not lines, so the refusal above comes from --from
    // mrk alone.
    EXPECT_EQ(usageErrorOf({"--records", "--bad-mrk", "x-bad.mrk", "a", "b"}), "accepted");
}

TEST(ConvertOptions, EveryRecordModeOptionNeedsRecords)
{
    // Each row is an option with its value, if it takes one, and its first word is the name
    // expected in the message. An option added to record mode needs a row here to be covered.
    const std::vector<std::vector<std::string>> options = {
        {"--encoding", "cp850"},  {"--output-encoding", "same"},
        {"--indicators-in-text"}, {"--profile", "cds"},
        {"--unmapped", "drop"},   {"--organization", "X"},
        {"--bad", "x.bad"},       {"--report", "r.json"},
        {"--format", "mrk"},      {"--from", "mrk"},
        {"--skip", "1"},          {"--limit", "1"},
        {"--threads", "2"},       {"--local-tags", "900-949"},
        {"--deleted", "include"}, {"--walk"},
        {"--fdt", "x.fdt"},       {"--bad-mrk", "x-bad.mrk"},
    };
    for (const auto &option : options) {
        std::vector<std::string> arguments = option;
        arguments.insert(arguments.end(), {"in.iso", "out.mrc"});
        EXPECT_EQ(usageErrorOf(arguments),
                  option.front() + " is an option of record mode: it needs --records");
        // Only --records is added and the rest of the line stays the same, which proves that its
        // absence was the one reason for the refusal.
        arguments.insert(arguments.begin(), "--records");
        EXPECT_EQ(usageErrorOf(arguments), "accepted") << option.front();
    }
}
