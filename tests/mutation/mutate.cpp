// veldra-mutate: makes one damaged export from good ones, the same for the same seed, so
// that record mode can be attacked with many of them and any failure made again.
//   veldra-mutate [--lines] SEED OUTPUT INPUT...
// It picks one or two of the inputs and applies one to four damages: flipped bits, bytes set
// to the values that mean something in an export (separators, "#", "^", line breaks, digits,
// bytes above 127), spans inserted or deleted, record lengths, base addresses and directory
// entries that lie, records spliced from two files. With --lines, the inputs are mnemonic
// lines and the damages also theirs (mnemonics, line ends, lines lost or doubled, a line too
// long for any record). It prints what it did.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Random = std::mt19937_64; // the same numbers on every platform

std::size_t below(Random &random, std::size_t n)
{
    return n == 0 ? 0 : std::size_t(random() % n);
}

std::uint8_t interestingByte(Random &random)
{
    static const std::uint8_t bytes[] = {0x00, 0x1D, 0x1E, 0x1F, '#', '^', '\r', '\n', ' '};
    switch (below(random, 3)) {
    case 0:
        return std::uint8_t('0' + below(random, 10));
    case 1:
        return std::uint8_t(0x80 + below(random, 128));
    default:
        return bytes[below(random, sizeof bytes)];
    }
}

bool digits(const std::string &s, std::size_t at, std::size_t n)
{
    if (at + n > s.size())
        return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Where records seem to start: a length, a base address and an entry map of digits.
std::vector<std::size_t> leaders(const std::string &s)
{
    std::vector<std::size_t> at;
    for (std::size_t p = 0; p + 24 <= s.size(); ++p)
        if (digits(s, p, 5) && digits(s, p + 12, 5) && s.compare(p + 20, 3, "450") == 0)
            at.push_back(p);
    return at;
}

void putNumber(std::string &s, std::size_t at, std::size_t width, std::uint64_t value)
{
    for (std::size_t k = width; k-- > 0; value /= 10)
        if (at + k < s.size())
            s[at + k] = char('0' + value % 10);
}

std::uint64_t numberAt(const std::string &s, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width && at + k < s.size(); ++k)
        value = value * 10 + std::uint64_t(s[at + k] - '0');
    return value;
}

// A number near the true one, or far from it.
std::uint64_t lie(Random &random, std::uint64_t truth, std::uint64_t limit)
{
    static const std::int64_t deltas[] = {-80, -12, -2, -1, 1, 2, 12, 80};
    if (below(random, 4) == 0)
        return below(random, limit);
    const std::int64_t value = std::int64_t(truth) + deltas[below(random, 8)];
    return value < 0 ? 0 : std::uint64_t(value) % limit;
}

std::string mutateOnce(Random &random, std::string s, const std::string &other, std::string &what)
{
    const std::size_t at = below(random, s.size());
    const std::size_t span = 1 + below(random, below(random, 4) == 0 ? 2000 : 16);
    switch (below(random, 9)) {
    case 0:
        if (!s.empty())
            s[at] = char(s[at] ^ (1 << below(random, 8)));
        what += " flip@" + std::to_string(at);
        break;
    case 1: {
        const std::uint8_t b = interestingByte(random);
        if (!s.empty())
            s[at] = char(b);
        what += " set@" + std::to_string(at) + "=" + std::to_string(b);
        break;
    }
    case 2: {
        const std::uint8_t b = interestingByte(random);
        for (std::size_t i = at; i < at + span && i < s.size(); ++i)
            s[i] = char(b);
        what +=
            " fill@" + std::to_string(at) + "+" + std::to_string(span) + "=" + std::to_string(b);
        break;
    }
    case 3: {
        std::string bytes;
        const bool copy = below(random, 2) == 0 && !s.empty();
        const std::size_t from = below(random, s.size());
        for (std::size_t i = 0; i < span; ++i)
            bytes += copy ? s[(from + i) % s.size()] : char(interestingByte(random));
        s.insert(at, bytes);
        what += " insert@" + std::to_string(at) + "+" + std::to_string(span);
        break;
    }
    case 4:
        s.erase(at, span);
        what += " delete@" + std::to_string(at) + "+" + std::to_string(span);
        break;
    case 5:
    case 6: {
        // A leader that lies about the record's length or its base address.
        const std::vector<std::size_t> found = leaders(s);
        if (found.empty())
            return mutateOnce(random, s, other, what);
        const std::size_t p = found[below(random, found.size())];
        const std::size_t field = below(random, 2) == 0 ? 0 : 12;
        putNumber(s, p + field, 5, lie(random, numberAt(s, p + field, 5), 100000));
        what += (field == 0 ? " length@" : " base@") + std::to_string(p);
        break;
    }
    case 7: {
        // A directory entry that lies about its field's length or start.
        const std::vector<std::size_t> found = leaders(s);
        if (found.empty())
            return mutateOnce(random, s, other, what);
        const std::size_t p = found[below(random, found.size())];
        const std::uint64_t base = numberAt(s, p + 12, 5);
        const std::size_t entries = base > 25 ? std::size_t(base - 25) / 12 : 0;
        if (entries == 0)
            return mutateOnce(random, s, other, what);
        const std::size_t e = p + 24 + 12 * below(random, entries);
        if (below(random, 2) == 0)
            putNumber(s, e + 3, 4, lie(random, numberAt(s, e + 3, 4), 10000));
        else
            putNumber(s, e + 7, 5, lie(random, numberAt(s, e + 7, 5), 100000));
        what += " entry@" + std::to_string(e);
        break;
    }
    default: {
        // The start of one file and the end of another, cut at records or anywhere.
        const std::vector<std::size_t> here = leaders(s);
        const std::vector<std::size_t> there = leaders(other);
        const bool atRecords = below(random, 2) == 0 && !here.empty() && !there.empty();
        const std::size_t cut = atRecords ? here[below(random, here.size())] : at;
        const std::size_t from =
            atRecords ? there[below(random, there.size())] : below(random, other.size());
        s = s.substr(0, cut) + other.substr(from);
        what += " splice@" + std::to_string(cut) + "/" + std::to_string(from);
        break;
    }
    }
    return s;
}

// Damages that mean something to mnemonic lines: their signs and mnemonics (surrogates,
// noncharacters, controls among them), line ends, lines lost or doubled, a line longer than
// any record, and the damages of any file.
std::string mutateLines(Random &random, std::string s, const std::string &other, std::string &what)
{
    static const std::string pieces[] = {"{U+D800}",
                                         "{U+DE00}",
                                         "{U+D83D}{U+DE00}",
                                         "{U+D83D}",
                                         "{U+FFFF}",
                                         "{U+FDD0}",
                                         "{U+10FFFE}",
                                         "{U+0000}",
                                         "{U+000D}",
                                         "{U+0009}",
                                         "{U+001B}",
                                         "{U+001E}",
                                         "{U+001F}",
                                         "{U+0085}",
                                         "{U+110000}",
                                         "{U+",
                                         "{dollar}",
                                         "{lcub}",
                                         "{rcub}",
                                         "{bsol}",
                                         "{",
                                         "}",
                                         "$",
                                         "$$",
                                         "\\",
                                         "=",
                                         "\r\n",
                                         "\n",
                                         "\n\n",
                                         "\r\n\r\n",
                                         "\r",
                                         "=245  10$a",
                                         "=LDR  ",
                                         "=001  ",
                                         "=008  ",
                                         "\xEF\xBF\xBF",
                                         "\xED\xA0\x80",
                                         "\xC2\x85",
                                         "\xEF\xBB\xBF",
                                         "\xFF",
                                         "\xE9",
                                         "\x1E",
                                         "\x1F",
                                         std::string(1, '\0')};
    const std::size_t at = below(random, s.size() + 1);
    // The start of a line at or after at.
    const auto lineStart = [&s](std::size_t from) {
        const std::size_t n = s.find('\n', from);
        return n == std::string::npos ? s.size() : n + 1;
    };
    switch (below(random, 8)) {
    case 0:
    case 1: {
        const std::size_t k = below(random, sizeof pieces / sizeof *pieces);
        s.insert(at, pieces[k]);
        what += " piece@" + std::to_string(at) + "=" + std::to_string(k);
        break;
    }
    case 2: {
        // A line lost.
        const std::size_t from = at == 0 ? 0 : lineStart(at - 1);
        s.erase(from, lineStart(from) - from);
        what += " lose-line@" + std::to_string(from);
        break;
    }
    case 3: {
        // A line twice.
        const std::size_t from = at == 0 ? 0 : lineStart(at - 1);
        s.insert(from, s.substr(from, lineStart(from) - from));
        what += " double-line@" + std::to_string(from);
        break;
    }
    case 4:
        if (below(random, 40) == 0) {
            // Longer than a MARC record can hold, written all in mnemonics.
            s.insert(at, std::string(800001 + below(random, 200000), 'x'));
            what += " long@" + std::to_string(at);
            break;
        }
        [[fallthrough]];
    default:
        return mutateOnce(random, s, other, what);
    }
    return s;
}

std::string readFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char *argv[])
{
    // With --lines first, the inputs are mnemonic lines and the damages theirs.
    const bool lines = argc > 1 && std::string(argv[1]) == "--lines";
    if (lines) {
        ++argv;
        --argc;
    }
    if (argc < 4) {
        std::fputs("Usage: veldra-mutate [--lines] SEED OUTPUT INPUT...\n", stderr);
        return 2;
    }
    try {
        Random random(std::stoull(argv[1]));
        const int inputs = argc - 3;
        const int first = 3 + int(below(random, std::size_t(inputs)));
        const int second = 3 + int(below(random, std::size_t(inputs)));
        std::string bytes = readFile(argv[first]);
        const std::string other = readFile(argv[second]);
        std::string what = argv[first];
        const std::size_t rounds = 1 + below(random, 4);
        for (std::size_t i = 0; i < rounds; ++i)
            bytes = lines ? mutateLines(random, bytes, other, what)
                          : mutateOnce(random, bytes, other, what);
        std::ofstream out(argv[2], std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "veldra-mutate: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%s\n", what.c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "veldra-mutate: %s\n", e.what());
        return 1;
    }
}
