#pragma once

// The records of a file in any form record mode writes (ISO 2709, MARC 21 XML, mnemonic
// lines), decoded, one at a time: one interface over the three readers, for whoever reads a
// file's records back, such as the window's record view.

#include "records/MarcRecord.h"
#include "records/RecordFormat.h"

#include <cstdint>
#include <memory>
#include <string>

class RecordSource
{
public:
    virtual ~RecordSource() = default;

    // The next record that reads right; records that do not are passed over (counted).
    // False at the end.
    virtual bool next(MarcRecord &record) = 0;
    // The input bytes behind the records handed out so far.
    virtual std::uint64_t position() const = 0;
    // Records passed over because they did not read right.
    virtual std::uint64_t badRecords() const = 0;
    // The file's path, as given.
    const std::string &name() const { return m_name; }

protected:
    explicit RecordSource(std::string name) : m_name(std::move(name)) { }

private:
    std::string m_name;
};

// Opens the file at path ("-": standard input) as records of the format. ISO 2709 records
// are decoded as UTF-8 when their leader/09 says so, else in the encoding their texts
// suggest. With byteLimit, reading stops after that many bytes of the file, so that a file
// that holds no record is not searched to its end. Throws EInOutError when the file cannot
// be opened or read.
std::unique_ptr<RecordSource> openRecordSource(const std::string &path, RecordFormat format,
                                               std::uint64_t byteLimit = 0);
