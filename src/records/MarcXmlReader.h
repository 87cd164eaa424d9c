#pragma once

// Reads MARC 21 XML (the "slim" schema, as MarcXmlWriter writes it and other systems do):
// the records of a collection, or a lone record element, one at a time as the bytes come,
// so that a file of any size takes the memory of its largest record. The namespace prefix
// an element carries does not matter; elements of other kinds are passed over.

#include "records/MarcRecord.h"
#include "records/RecordReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MarcXmlReader
{
public:
    using Source = RecordReader::Source;
    explicit MarcXmlReader(Source source);
    ~MarcXmlReader();
    MarcXmlReader(const MarcXmlReader &) = delete;
    MarcXmlReader &operator=(const MarcXmlReader &) = delete;

    // The next record; false at the end. XML that is not well formed ends the reading: the
    // records before it were handed out, and error() says where and why.
    bool next(MarcRecord &record);

    std::uint64_t recordsRead() const { return m_number; }
    // The input bytes read so far.
    std::uint64_t bytesConsumed() const { return m_consumed; }
    // Empty, or what ended the reading before the end of the input ("line 12: mismatched tag").
    const std::string &error() const { return m_error; }

private:
    struct Parser; // the XML parser and what it has gathered of the record being read
    Source m_source;
    std::unique_ptr<Parser> m_parser;
    std::uint64_t m_number = 0;
    std::uint64_t m_consumed = 0;
    bool m_atEnd = false;
    std::string m_error;
};
