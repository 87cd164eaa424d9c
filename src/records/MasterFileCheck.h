#pragma once

// A look at a CDS/ISIS database's structure: every record its cross-reference file points to
// (logically deleted ones too) read and checked as record mode reads it, and counted.

#include "records/MasterFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct MasterFileCheck
{
    std::string masterPath;
    std::string crossReferencePath; // empty: walked from the front
    MasterLayout layout = MasterLayout::Packed18;
    bool layoutKnown = false;
    int pointerShift = 0;
    std::uint32_t nextMfn = 1;
    MasterCounts counts;
    std::uint64_t fields = 0; // in the records read
    std::uint64_t zeroLengthFields = 0;
    std::uint64_t longTags = 0; // fields with tags above 999
    std::vector<MasterBadRecord> bad; // the first ones found, a bounded number
    std::vector<std::string> warnings; // about the files as a whole

    bool clean() const { return counts.bad == 0; }
    std::string text() const;
};

// Throws EInOutError when the database cannot be read at all (a file missing or unreadable,
// no control record, no layout that fits its records).
MasterFileCheck checkMasterFile(const std::string &path, bool walk = false);
