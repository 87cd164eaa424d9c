/*
 * Turns the command line of the converter into one ConvertOptions value, or throws UsageError with
 * a text for the user. A first pass over the arguments stores simple values at once and sets aside
 * what depends on other options: leader cells, switches, file names and the output. Once all are
 * read, the modes are settled in a fixed order: help or version, check, profile proposal, then
 * conversion, and each of the first three returns before the checks of the later ones. The small
 * parsers ahead of it check one value each and name the option in their error.
 */
#include "ConvertOptions.h"

#include "platform/CodePages.h"
#include "platform/FunGen.h"
#include "records/mapping/Profile.h"

#include <QList>

#include <algorithm>
#include <map>
#include <set>

// A raw literal, printed with its quotes and line breaks as typed; a closing parenthesis directly
// followed by a double quote would end it early. Ranges and defaults given here are repeated by
// hand from the code, so a change in the parser needs one here too.
const char *const kConvertUsage = R"(Usage: veldra-convert [OPTIONS] INPUT OUTPUT
       veldra-convert --records [OPTIONS] INPUT... -o OUTPUT
       veldra-convert --check FILE...
       veldra-convert --propose-profile INPUT... [--fdt FILE] [-o FILE.profile]

Converts a CDS/ISIS ISO 2709 export into an ISO 2709 file of the MARC kind, with the
same rules and defaults as the VELDRA window. INPUT or OUTPUT may be "-" for standard
input or output. An existing OUTPUT is replaced only when the conversion succeeded.

  --field-in CODE      --field-out CODE       separator codes, 1 to 255, decimal or
  --record-in CODE     --record-out CODE      hexadecimal ($1E, 0x1E); 128 to 255 stand
  --subfield-in CODE   --subfield-out CODE    for their DOS 850 look (255 is the blank)
                       defaults: 30/30, 29/29, 94/31
  --leader POS=CHAR    the leader cell POS (00 to 23, as MARC numbers them: 09 is
                       leader/09) writes CHAR, or "keep" lets the input byte pass;
                       repeatable, applied over the defaults (05-11 "cam  22",
                       17-19 "ua "); record mode computes 00-04, 10-16 and 20-23
                       (and 09: "a" for UTF-8 texts, never for others) itself
  --leader-keep-all    every leader cell keeps its byte (then --leader adds cells)
  --keep-line-breaks   do not drop the bytes 10 and 13
  --indicator CHAR     the indicator character that becomes a blank (default "#")
  --no-indicator       no indicator replacement
  --progress           a progress bar on standard error (default: when it is a terminal)
  --quiet              nothing on standard error but errors

Record mode reads every record by its leader and directory and writes valid MARC 21.
An INPUT may also be a CDS/ISIS database itself: NAME.mst, NAME.xrf or NAME.
  --records            record mode (the separator options then name the subfield
                       delimiter only: --subfield-in)
  --encoding ENC       the input's texts: cp850, cp437, windows-1252, iso-8859-1, utf-8
                       or auto (the default: found from the data; utf-8 for --from mrk)
  --output-encoding E  utf-8 (the default, leader/09 "a") or same (the input's bytes)
  --indicators-in-text the first two characters of each field are its indicators
  --profile NAME|FILE  map the database's fields to MARC 21: a built-in profile (cds,
                       lilacs, marc, none: the default) or a profile file
  --unmapped local|drop fields the profile does not map: kept as local fields 9XX (ISIS
                       tag 24 as 924, 100 as 900; the default), or left out
  --local-tags RANGE   the tags those local fields may take (900-949, 090-099,900-999),
                       over the profile's local-tags; by default 900-999 but 942, 952
                       and 999, and never a tag the profile writes itself
  --organization CODE  the MARC organization code written in 003 (with a profile)
  -o, --output FILE    the output; then every file named is an input, read in order
  --format F           the output's form: marc (ISO 2709, the default), marcxml (MARC 21
                       XML, UTF-8) or mrk (mnemonic lines: =245  10$a..., CR LF)
  --from F             the inputs' form: marc (ISO 2709 exports, the default) or mrk
                       (mnemonic lines, read in --encoding)
  --skip N             pass over the first N records (bad ones included)
  --limit N            convert N records (bad ones included), then stop; N is 1 or
                       more (without --limit every record is converted)
  --threads N          threads that convert records (default: no more busy than there
                       are processors: 4 on 4, 5 on 8, 9 on 15, at most 16; the output
                       is the same for every number)
  --bad FILE           the bad records, as they stood
  --bad-mrk FILE       the bad records as mnemonic lines too, decoded and mapped as far
                       as they can be read, to correct and convert again with --from mrk
  --deleted exclude|include
                       a CDS/ISIS database's logically deleted records: left out and
                       counted (the default), or converted with leader/05 "d"
  --walk               read a master file without its cross-reference file, from the
                       front (a recovery tool: old copies are met, the last one is taken)
  --fdt FILE           the field definition table that names a database's fields
                       (default: NAME.fdt beside NAME.mst)
  --report FILE        the report as JSON
  --check FILE...      only look at each FILE (any ISO 2709 file, or a CDS/ISIS
                       database's structure) and report what is wrong; exit 0 when all
                       are clean, 1 when problems were found
  --propose-profile    read the inputs (exports or CDS/ISIS databases) and write a
                       profile proposed from their field definitions and data, every
                       rule commented with its evidence (standard output without -o;
                       never over an input); --fdt, --encoding, --deleted and --walk
                       apply; the summary (fields placed, local, dropped) on stderr
  -h, --help           this text
  --version            the program's version

Exit status: 0 done, 1 the conversion failed, 2 a usage error.
)";

namespace {

// The range is checked on the int, before the code becomes a byte: 256 is refused here instead of
// wrapping to 0.
std::uint8_t parseCodeOption(const std::string &option, const std::string &value)
{
    const int code = ParseCode(QString::fromStdString(value));
    if (code < 1 || code > 255)
        throw UsageError(option + ": \"" + value + "\" is not a code from 1 to 255");
    return codeToCharByte(code);
}

// One character of the argument (UTF-8), as its Windows-1252 byte.
std::uint8_t parseCharOption(const std::string &option, const std::string &value)
{
    // Counted in code points, not in bytes or UTF-16 units: "é" is two bytes of UTF-8 but one
    // character, and gives the byte 233. A letter followed by a separate combining accent counts
    // as two and is refused, as is an empty value.
    const QString text = QString::fromStdString(value);
    const QList<uint> characters = text.toUcs4();
    if (characters.size() != 1)
        throw UsageError(option + ": \"" + value + "\" is not one character");
    const int byte = CodePages::unicodeToWindows1252(characters.front());
    if (byte < 0)
        throw UsageError(option + ": \"" + value + "\" has no Windows-1252 byte");
    return std::uint8_t(byte);
}

// Applies one --leader value; answers its position.
int parseLeaderCell(const std::string &value, ConversionSettings &s)
{
    // The first "=" splits the value, so "09==" writes an equals sign into cell 9. Without one,
    // substr takes the whole value as the position and the test below refuses it.
    const auto equals = value.find('=');
    const std::string position = value.substr(0, equals);
    const bool digitsOnly =
        !position.empty() && position.find_first_not_of("0123456789") == std::string::npos;
    // At most three digits reach stoi, which therefore cannot overflow; "9", "09" and "009" all
    // mean cell 9. Anything else becomes -1 and shares the error for positions out of range.
    const int pos = digitsOnly && position.size() <= 3 ? std::stoi(position) : -1;
    if (equals == std::string::npos || pos < 0 || pos >= kLeaderLength)
        throw UsageError("--leader: \"" + value + "\" is not POS=CHAR with POS from 0 to 23");
    const std::string cell = value.substr(equals + 1);
    // An empty cell is what lets the input byte pass. The word is longer than one character, so it
    // cannot be mistaken for a character to write.
    if (cell == "keep")
        s.leaderCells[std::size_t(pos)].reset();
    else
        s.leaderCells[std::size_t(pos)] = parseCharOption("--leader " + position, cell);
    return pos;
}

// Serves --format and --from, which differ in one form: MARC XML can be written but not read, so
// --from refuses a name that --format accepts, and each error lists the forms its own option
// takes.
RecordFormat parseFormatOption(const std::string &option, const std::string &value)
{
    const std::optional<RecordFormat> format = recordFormatFromName(value);
    if (!format || (option == "--from" && format == RecordFormat::MarcXml))
        throw UsageError(option + ": \"" + value + "\" is not "
                         + (option == "--from" ? "marc or mrk" : "marc, marcxml or mrk"));
    return *format;
}

// Digits alone are let through, so a sign or a space is an error. Eighteen digits at most, up to
// 999999999999999999, fit in 64 bits, so stoull cannot throw for its range.
std::uint64_t parseCountOption(const std::string &option, const std::string &value)
{
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != value.npos)
        throw UsageError(option + ": \"" + value + "\" is not a number of records");
    return std::stoull(value);
}

// The length test runs first and keeps stoul within range: four digits give at most 9999, and then
// 1 to 1024 is checked. "0008" is 8, while "0" and "1025" are refused.
unsigned parseThreadsOption(const std::string &value)
{
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != value.npos
        || std::stoul(value) < 1 || std::stoul(value) > 1024)
        throw UsageError("--threads: \"" + value + "\" is not a number of threads from 1 to 1024");
    return unsigned(std::stoul(value));
}

// The options the byte filter has no use for: given without --records, the user meant record
// mode and would otherwise get a byte filter's output and no report.
const std::set<std::string> kRecordModeOptions = {
    "--encoding",
    "--output-encoding",
    "--indicators-in-text",
    "--profile",
    "--unmapped",
    "--local-tags",
    "--organization",
    "--bad",
    "--bad-mrk",
    "--report",
    "--format",
    "--from",
    "--skip",
    "--limit",
    "--threads",
    "--deleted",
    "--walk",
    "--fdt",
};

} // namespace

// Throws UsageError at the first thing wrong. Bad values and unknown options are found while the
// arguments are read, in their order; conflicts between options are found afterwards, so the order
// in which those options were typed does not matter to them.
ConvertOptions parseConvertOptions(const std::vector<std::string> &arguments)
{
    ConvertOptions o;
    ConversionSettings &s = o.settings;
    // Pointers to members let the six separator options share one branch below: the name picks the
    // field of the settings that the parsed byte goes to.
    const std::map<std::string, std::uint8_t ConversionSettings::*> codeOptions = {
        {"--field-in", &ConversionSettings::fieldIn},
        {"--field-out", &ConversionSettings::fieldOut},
        {"--record-in", &ConversionSettings::recordIn},
        {"--record-out", &ConversionSettings::recordOut},
        {"--subfield-in", &ConversionSettings::subfieldIn},
        {"--subfield-out", &ConversionSettings::subfieldOut},
    };
    // Leader cells apply in order over the defaults, or over all-keep when asked anywhere.
    std::vector<std::string> leaderCells;
    bool keepAll = false;
    // Held back until all arguments are read, so --no-indicator wins over --indicator whichever
    // comes first.
    bool indicatorOff = false;
    std::vector<std::string> files;
    // Optional, because whether -o was given at all decides how the file names are read: with it
    // they are all inputs, without it the last one is the output.
    std::optional<std::string> output;
    // The first option met that record mode alone knows; without --records it is a slip.
    std::string recordOption;
    bool check = false; // then every file named is checked, in order

    // Counted by index because value() moves i past the argument it takes. A lone "-" is no
    // option: the length test at the end of the chain lets it through to the files.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &arg = arguments[i];
        if (recordOption.empty() && kRecordModeOptions.count(arg) > 0)
            recordOption = arg;
        // Takes the next argument whatever it looks like, which is how "-o -" and "--indicator -"
        // work. The reference arg stays bound to the option's own name after i has moved, so later
        // errors still name the option.
        auto value = [&]() -> const std::string & {
            if (i + 1 >= arguments.size())
                throw UsageError(arg + ": a value is missing");
            return arguments[++i];
        };
        if (auto code = codeOptions.find(arg); code != codeOptions.end())
            s.*(code->second) = parseCodeOption(arg, value());
        else if (arg == "--leader")
            leaderCells.push_back(value());
        else if (arg == "--leader-keep-all")
            keepAll = true;
        else if (arg == "--keep-line-breaks")
            s.ignoreLineBreaks = false;
        else if (arg == "--indicator")
            s.indicator = parseCharOption(arg, value());
        else if (arg == "--no-indicator")
            indicatorOff = true;
        else if (arg == "--progress")
            o.progress = ConvertOptions::Progress::On;
        else if (arg == "--quiet")
            o.quiet = true;
        else if (arg == "--records")
            o.records = true;
        else if (arg == "--encoding") {
            const std::string &name = value();
            if (name != "auto") {
                o.encoding = textEncodingFromName(name);
                if (!o.encoding)
                    throw UsageError("--encoding: \"" + name
                                     + "\" is not an encoding VELDRA knows");
            }
        } else if (arg == "--output-encoding") {
            // Any name that textEncodingFromName reads as UTF-8 will do. An unknown name gives an
            // empty optional, which also differs from UTF8, so it is refused together with known
            // encodings such as cp850.
            const std::string &name = value();
            if (name != "same" && textEncodingFromName(name) != TextEncoding::UTF8)
                throw UsageError("--output-encoding: \"" + name + "\" is neither utf-8 nor same");
            o.sameOutputEncoding = name == "same";
        } else if (arg == "--indicators-in-text")
            o.indicatorsInText = true;
        else if (arg == "--profile")
            o.profile = value();
        else if (arg == "--unmapped") {
            const std::string &what = value();
            if (what != "local" && what != "drop")
                throw UsageError("--unmapped: \"" + what + "\" is neither local nor drop");
            o.dropUnmapped = what == "drop";
        } else if (arg == "--local-tags") {
            // readLocalTags answers with the reason for a refusal; an empty answer means the range
            // was taken.
            const std::string &range = value();
            if (const std::string why = readLocalTags(range, o.localTags); !why.empty())
                throw UsageError("--local-tags: " + why);
        } else if (arg == "--organization")
            o.organization = value();
        else if (arg == "--bad")
            o.badFile = value();
        else if (arg == "--bad-mrk")
            o.badLinesFile = value();
        else if (arg == "--report")
            o.reportFile = value();
        else if (arg == "-o" || arg == "--output")
            output = value();
        else if (arg == "--format" || arg == "--from") {
            (arg == "--format" ? o.format : o.from) = parseFormatOption(arg, value());
        } else if (arg == "--skip" || arg == "--limit") {
            (arg == "--skip" ? o.skip : o.limit) = parseCountOption(arg, value());
            // Inside, a limit of 0 stands for none; said on the command line it is a slip.
            if (arg == "--limit" && o.limit == 0)
                throw UsageError(
                    "--limit: 0 would convert no record; leave --limit out to convert them all");
        } else if (arg == "--deleted") {
            const std::string &what = value();
            if (what != "include" && what != "exclude")
                throw UsageError("--deleted: \"" + what + "\" is neither include nor exclude");
            o.includeDeleted = what == "include";
        } else if (arg == "--walk") {
            o.walk = true;
        } else if (arg == "--fdt") {
            o.fieldDefinitions = value();
        } else if (arg == "--threads") {
            o.threads = parseThreadsOption(value());
        } else if (arg == "--propose-profile") {
            o.proposeProfile = true;
        } else if (arg == "--check") {
            // The first file is taken as the option's value, so --check with nothing after it is
            // an error. Names before and after go to the same list: "a.iso --check b.iso c.iso"
            // checks all three.
            check = true;
            files.push_back(value());
        } else if (arg == "-h" || arg == "--help")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else if (arg == "--") {
            // What follows "--" is taken as file names without a look at its form, so a name that
            // starts with a dash can be given.
            files.insert(files.end(), arguments.begin() + std::ptrdiff_t(i) + 1, arguments.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError("unknown option \"" + arg + "\"");
        else
            files.push_back(arg);
    }
    // Ahead of the checks on files and modes, so --help alone is not refused for lacking an input.
    // A bad value or an unknown option has already thrown by now.
    if (o.help || o.version)
        return o;
    if (check) {
        if (output)
            throw UsageError("--check writes no OUTPUT");
        // The list holds at least the name that --check itself took, so no test for an empty one
        // is needed.
        o.checkFiles = files;
        return o;
    }
    // Returns before the test for --records further down, which is why --fdt, --encoding,
    // --deleted, --walk and --threads can be used here without it.
    if (o.proposeProfile) {
        // Only what says how the inputs are read goes with it.
        static const std::set<std::string> kReading = {
            "--fdt", "--encoding", "--deleted", "--walk", "--quiet", "--subfield-in", "--threads"};
        // The first pass keeps no list of the options it met, so the arguments are gone through
        // once more. -o passes because it names the file for the profile.
        for (const std::string &arg : arguments)
            if (arg.size() > 1 && arg[0] == '-' && arg != "-o" && arg != "--output"
                && arg != "--propose-profile" && arg != "--" && !kReading.count(arg))
                throw UsageError(arg + " does not go with --propose-profile");
        if (files.empty())
            throw UsageError("--propose-profile: expected INPUT");
        if (std::count(files.begin(), files.end(), "-") > 0)
            throw UsageError("--propose-profile reads files, not standard input");
        o.inputs = files;
        o.input = files.front();
        // Without -o the profile goes to standard output.
        o.output = output ? *output : "-";
        return o;
    }
    // Must come before the cells are applied, or it would wipe them. With "--leader 09=a
    // --leader-keep-all" every cell is emptied first and then cell 9 gets its "a".
    if (keepAll)
        s.leaderCells.assign(kLeaderLength, std::nullopt);
    // Applied in the order typed, so the last value for a position stands. The positions are kept
    // as well, since the settings alone do not tell a cell the user gave from a default.
    for (const std::string &cell : leaderCells)
        o.leaderCellsGiven.push_back(parseLeaderCell(cell, s));
    if (indicatorOff)
        s.indicator.reset();
    // "a b -o c" reads a and b and writes c; "a b" reads a and writes b. Either way at least one
    // input is left, which files.front() below relies on.
    if (output) {
        if (files.empty())
            throw UsageError("expected INPUT before -o OUTPUT");
        o.output = *output;
    } else {
        if (files.size() != 2)
            throw UsageError("expected INPUT and OUTPUT, got " + std::to_string(files.size())
                             + " file name" + (files.size() == 1 ? "" : "s"));
        o.output = files.back();
        files.pop_back();
    }
    o.inputs = files;
    o.input = files.front();
    if (!o.records && files.size() > 1)
        throw UsageError("several inputs are read in record mode only (--records)");
    // Names the first such option typed. Without this the byte filter would run and leave the
    // option without effect.
    if (!o.records && !recordOption.empty())
        throw UsageError(recordOption + " is an option of record mode: it needs --records");
    // The output has left the list by now, so "- -" passes as standard input to standard output,
    // while "--records - - -o out" is refused.
    if (std::count(files.begin(), files.end(), "-") > 1)
        throw UsageError("standard input (\"-\") can be read only once");
    // The profile name "none" is let through, as it maps nothing and so changes nothing for lines
    // that are MARC 21 already.
    if (o.from == RecordFormat::Mrk && !o.profile.empty() && o.profile != "none")
        throw UsageError("--profile maps ISIS exports; the lines --from mrk reads are MARC 21 "
                         "already");
    if (o.from == RecordFormat::Mrk && !o.badLinesFile.empty())
        throw UsageError("--bad-mrk writes the bad records of ISIS records as lines; the bad "
                         "records of --from mrk are lines already, in the --bad file");
    // Applies only when --output-encoding same was given; utf-8 agrees with the XML and passes.
    if (o.format == RecordFormat::MarcXml && o.sameOutputEncoding)
        throw UsageError("MARC 21 XML is written in UTF-8: --output-encoding same does not go "
                         "with --format marcxml");
    // Set last, so --quiet turns the bar off even when --progress was given, in either order.
    if (o.quiet)
        o.progress = ConvertOptions::Progress::Off;
    return o;
}
