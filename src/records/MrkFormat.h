#pragma once

// The mnemonic line form of MARC records, which librarians read and correct by hand:
//
//   =LDR  00714cam\a2200205\a\4500
//   =001  42
//   =245  10$aTitle :$bsubtitle
//
// one line per field, a blank line after each record, lines ended by CR LF. A tag is
// followed by two blanks; blanks in the leader, the control fields and the indicators are
// written "\". Characters the lines give a meaning to are written as mnemonics: "$" as
// {dollar}, "{" as {lcub}, "}" as {rcub}, "\" in the leader and control fields as {bsol},
// and the controls (U+0000 to U+001F, U+007F) as {U+XXXX}. Everything else, UTF-8 or not,
// is written as it is.

#include "records/MarcRecord.h"
#include "records/RecordReader.h"
#include "records/TextEncoding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

void appendMrkRecord(const MarcRecord &record, std::string &out);

// Whether the file holds mnemonic lines: its first line that is not blank (after a byte order
// mark) is a leader line, "=LDR  ", as every record of lines begins. Only the start of a
// regular file is read; a FIFO, a device or a file that cannot be read holds none.
bool holdsMnemonicLines(const std::string &path);

// Reads the lines back, also with LF line ends, a leading byte order mark and any number of
// blank lines between records; mnemonics it does not know stay as they are. A pair of
// {U+D800}..{U+DBFF} and {U+DC00}..{U+DFFF} (how some editors write a character beyond the
// first 65,536) is the one character it stands for; a surrogate without its pair is U+FFFD,
// counted with its line. A record that does not read right is reported whole, with the line
// at fault, as it stood in the input. A record's lines are held whole up to what a MARC
// record can hold with every byte written as a mnemonic (kMostRecordBytes); a longer one is a
// bad record handed out in pieces as it is read, so memory stays bounded and time linear
// whatever the input. With decodeFrom, every line is decoded from that encoding into UTF-8
// first (in UTF-8 lines, each broken sequence becomes U+FFFD, counted); without it, the bytes
// stay as they are.
class MrkReader
{
public:
    using Source = RecordReader::Source;
    explicit MrkReader(Source source, std::optional<TextEncoding> decodeFrom = std::nullopt);

    // 99,999 bytes of ISO 2709, each written as a mnemonic of eight ("{U+001B}", "{dollar}").
    static constexpr std::size_t kMostRecordBytes = 8 * 100000;

    // The next good record; bad ones on the way go to onBad. False at the end.
    bool next(MarcRecord &record, const std::function<void(const BadRecord &)> &onBad);

    std::uint64_t recordsRead() const { return m_number; }
    // The last record handed out: its lines as they stood, where they began.
    const std::string &recordBytes() const { return m_raw; }
    std::uint64_t recordOffset() const { return m_offset; }
    std::uint64_t bytesConsumed() const { return m_consumed; }
    // In the last record handed out: the sequences decoding replaced, the lines that held
    // them and the first of those (0: none).
    std::uint64_t replaced() const { return m_replaced; }
    std::uint64_t linesWithReplacements() const { return m_linesWithReplacements; }
    std::uint64_t firstLineWithReplacements() const { return m_firstLineWithReplacements; }
    // In the last record handed out: the surrogates without their pair, now U+FFFD, and the
    // first line that held one (0: none).
    std::uint64_t loneSurrogates() const { return m_loneSurrogates; }
    std::uint64_t firstLineWithLoneSurrogate() const { return m_firstLineWithLoneSurrogate; }

private:
    enum class LineRead { Line, End, TooLong };
    // The next line without its line end (m_lineBytes: with it); End at the end of the
    // input; TooLong, nothing taken, when no line end comes within most bytes.
    LineRead nextLine(std::string &line, std::size_t most);
    // Hands out the record being read, which grew beyond kMostRecordBytes at line, as a bad
    // record in pieces up to its end: the blank line after it, or the end of the input.
    void passLongRecord(std::uint64_t line, const std::function<void(const BadRecord &)> &onBad);
    // Reads one line into record; answers why not.
    std::string parseLine(const std::string &line, MarcRecord &record, bool &haveLeader);
    // A text of the line, its mnemonics made characters.
    std::string decodeMnemonics(const std::string &line, std::size_t from, std::size_t to,
                                bool fixed);

    Source m_source;
    std::optional<TextEncoding> m_decodeFrom;
    std::string m_decoded; // the line decoded
    std::uint64_t m_replaced = 0;
    std::uint64_t m_linesWithReplacements = 0;
    std::uint64_t m_firstLineWithReplacements = 0;
    std::uint64_t m_loneSurrogates = 0;
    std::uint64_t m_firstLineWithLoneSurrogate = 0;
    std::string m_buffer;
    std::string m_lineBytes; // the last line as it stood, with its line end
    std::size_t m_pos = 0;
    std::size_t m_searched = 0; // m_buffer from m_pos to here holds no line end
    bool m_atEnd = false;
    std::uint64_t m_consumed = 0; // bytes of the lines handed out
    std::uint64_t m_line = 0; // of the last line handed out
    std::uint64_t m_number = 0;
    std::string m_raw;
    std::uint64_t m_offset = 0;
};
