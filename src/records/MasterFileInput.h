#pragma once

// A CDS/ISIS database as an input of record mode: its master file's records handed out as
// the ISO 2709 records an export of it would hold, so that they are decoded, mapped and
// written as an export's are. A record's number is its MFN. Zero-length fields are left
// out and counted; a field's tag keeps all its digits, above 999 too.

#include "records/MasterFile.h"
#include "records/RecordReader.h"

#include <cstdint>
#include <functional>
#include <string>

class MasterFileInput
{
public:
    MasterFileInput(const std::string &path, MasterFile::Options options);

    // The next record; bad ones on the way go to onBad (a record that could not be read
    // has no bytes). False at the end.
    bool next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad);

    const MasterFile &file() const { return m_file; }
    std::uint64_t zeroLengthFields() const { return m_zeroLength; }
    std::uint64_t highestMfn() const { return m_highestMfn; }

private:
    MasterFile m_file;
    MasterRecord m_record;
    std::uint64_t m_zeroLength = 0;
    std::uint64_t m_highestMfn = 0;
};

// The master file record mode reads for an input path: one named .mst or .xrf, NAME when
// NAME.mst stands beside it, or a file that begins with a master file's control record;
// else empty (the input is an export).
std::string masterFileInputOf(const std::string &path);

// Makes record the ISO 2709 record of a master file's record: leader, directory, fields
// with their separators. Zero-length fields are left out and added to zeroLength.
void isoRecordOf(const MasterRecord &master, IsoRecord &record, std::uint64_t &zeroLength);
