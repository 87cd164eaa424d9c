#pragma once

// A CDS/ISIS database as an input of record mode: its master file's records handed out as
// the ISO 2709 records an export of it would hold, so that they are decoded, mapped and
// written as an export's are. A record's number is its MFN. Zero-length fields are left
// out and counted; a field's tag keeps all its digits, above 999 too.

#include "records/MasterFile.h"
#include "records/RecordReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MasterFileInput
{
public:
    // A batch of MFNs read on a thread: this many, or fewer where their records hold
    // kBatchBytes (at least one record).
    static constexpr std::size_t kBatchMfns = 2048;
    static constexpr std::size_t kBatchBytes = 256 * 1024;

    // threads above 1: the records are read through the cross-reference file on that many
    // threads of their own, batchMfns MFNs at a time, and handed out in MFN order with the
    // bad records and counts one thread gives. A walk is read on one thread.
    MasterFileInput(const std::string &path, MasterFile::Options options, unsigned threads = 1,
                    std::size_t batchMfns = kBatchMfns, std::size_t batchBytes = kBatchBytes);
    ~MasterFileInput();
    MasterFileInput(const MasterFileInput &) = delete;
    MasterFileInput &operator=(const MasterFileInput &) = delete;

    // The next record; bad ones on the way go to onBad (a record that could not be read
    // has no bytes). False at the end.
    bool next(IsoRecord &record, const std::function<void(const BadRecord &)> &onBad);

    const MasterFile &file() const { return m_file; }
    // As of the last record or bad record handed out.
    const MasterCounts &counts() const;
    std::uint64_t bytesDone() const;
    std::uint64_t zeroLengthFields() const { return m_zeroLength; }
    std::uint64_t highestMfn() const { return m_highestMfn; }

private:
    struct Parallel;

    MasterFile m_file;
    MasterRecord m_record;
    std::uint64_t m_zeroLength = 0;
    std::uint64_t m_highestMfn = 0;
    std::unique_ptr<Parallel> m_parallel;
};

// The master file record mode reads for an input path: one named .mst or .xrf, NAME when
// NAME.mst stands beside it, or a file that begins with a master file's control record;
// else empty (the input is an export).
std::string masterFileInputOf(const std::string &path);

// Makes record the ISO 2709 record of a master file's record: leader, directory, fields
// with their separators. Zero-length fields are left out and added to zeroLength.
void isoRecordOf(const MasterRecord &master, IsoRecord &record, std::uint64_t &zeroLength);
