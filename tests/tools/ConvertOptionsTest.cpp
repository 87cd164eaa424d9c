#include "ConvertOptions.h"

#include <gtest/gtest.h>

namespace {

ConvertOptions parse(std::vector<std::string> arguments)
{
    return parseConvertOptions(arguments);
}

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
    const ConvertOptions o =
        parse({"--field-in", "$23", "--record-in", "0x23", "--subfield-out", "255", "--record-out",
               "129", "--leader-keep-all", "--leader", "6=n", "--leader", "1=keep",
               "--keep-line-breaks", "--indicator", "ñ", "-", "-"});
    EXPECT_EQ(o.settings.fieldIn, '#');
    EXPECT_EQ(o.settings.recordIn, '#');
    EXPECT_EQ(o.settings.subfieldOut, ' '); // 255 shows as the blank
    EXPECT_EQ(o.settings.recordOut, 0xFC); // 129 shows as ü
    std::vector<LeaderCell> cells(kLeaderLength);
    cells[5] = 'n';
    EXPECT_EQ(o.settings.leaderCells, cells);
    EXPECT_FALSE(o.settings.ignoreLineBreaks);
    EXPECT_EQ(o.settings.indicator, std::optional<std::uint8_t>(0xF1));
    EXPECT_EQ(o.input, "-");

    EXPECT_FALSE(parse({"--no-indicator", "a", "b"}).settings.indicator);
    EXPECT_FALSE(parse({"--leader", "6=keep", "a", "b"}).settings.leaderCells[5]);
    EXPECT_EQ(parse({"--quiet", "a", "b"}).progress, ConvertOptions::Progress::Off);
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_EQ(parse({"--", "-x", "b"}).input, "-x");
}

TEST(ConvertOptions, BadCommandLinesSayWhatWasWrong)
{
    const struct
    {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--frobnicate", "a", "b"}, "unknown option \"--frobnicate\""},
        {{"a", "b", "--field-in"}, "--field-in: a value is missing"},
        {{"--field-in", "0", "a", "b"}, "--field-in: \"0\" is not a code from 1 to 255"},
        {{"--record-out", "256", "a", "b"}, "--record-out: \"256\" is not a code from 1 to 255"},
        {{"--subfield-in", "abc", "a", "b"}, "--subfield-in: \"abc\" is not a code from 1 to 255"},
        {{"--leader", "0=x", "a", "b"}, "--leader: \"0=x\" is not POS=CHAR with POS from 1 to 24"},
        {{"--leader", "25=x", "a", "b"},
         "--leader: \"25=x\" is not POS=CHAR with POS from 1 to 24"},
        {{"--leader", "x", "a", "b"}, "--leader: \"x\" is not POS=CHAR with POS from 1 to 24"},
        {{"--leader", "3=", "a", "b"}, "--leader 3: \"\" is not one character"},
        {{"--leader", "3=ab", "a", "b"}, "--leader 3: \"ab\" is not one character"},
        {{"--indicator", "ሀ", "a", "b"}, "--indicator: \"ሀ\" has no Windows-1252 byte"},
        {{"a"}, "expected INPUT and OUTPUT, got 1 file name"},
        {{"a", "b", "c"}, "expected INPUT and OUTPUT, got 3 file names"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usageErrorOf(c.arguments), c.message);
}
