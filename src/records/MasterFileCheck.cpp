/*
 * Reads a whole master file once through MasterFile and turns what was met into a report.
 * checkMasterFile() drives next() to its end, tallying fields itself and taking the record counts
 * from the reader. text() then formats the stored result without touching the files again.
 */
#include "records/MasterFileCheck.h"

#include <algorithm>

namespace {

// Bad records listed one by one, at most; beyond them they are only counted.
constexpr std::size_t kBadKept = 1000;
// Applies to the printed text alone: with 1200 bad records, 1000 are kept, 50 are printed and the
// closing line says 1150 more.
constexpr std::size_t kBadShown = 50;

} // namespace

MasterFileCheck checkMasterFile(const std::string &path, bool walk)
{
    MasterFile::Options options;
    options.includeDeleted = true; // a deleted record's bytes are checked as well
    options.walk = walk;
    // An EInOutError thrown on opening passes to the caller, so no partial check is returned.
    MasterFile file(path, options);
    MasterFileCheck check;
    MasterRecord record;
    const auto onBad = [&check](const MasterBadRecord &bad) {
        if (check.bad.size() < kBadKept)
            check.bad.push_back(bad);
    };
    while (file.next(record, onBad)) {
        check.fields += record.fields.size();
        for (const MasterField &field : record.fields) {
            // The comparison adds 1 or 0. Fields of logically deleted records are in these totals
            // too.
            check.zeroLengthFields += field.length == 0;
            check.longTags += field.tag > 999;
        }
    }
    // Taken after the loop, since the counts are complete only once next() has returned false.
    check.masterPath = file.masterPath();
    check.crossReferencePath = file.crossReferencePath();
    check.layout = file.layout();
    check.layoutKnown = file.layoutKnown();
    check.pointerShift = file.pointerShift();
    check.nextMfn = file.nextMfn();
    check.counts = file.counts();
    check.warnings = file.warnings();
    return check;
}

std::string MasterFileCheck::text() const
{
    const MasterCounts &c = counts;
    std::string t = masterPath + ": "
        + (layoutKnown ? std::string("layout ") + masterLayoutName(layout) : "no record, no layout")
        + ", pointer shift " + std::to_string(pointerShift) + ", next MFN "
        + std::to_string(nextMfn)
        + (crossReferencePath.empty() ? ", walked from the front without a cross-reference file"
                                      : ", read through " + crossReferencePath)
        + "\n";
    t += std::to_string(c.active) + " active, " + std::to_string(c.logicallyDeleted)
        + " logically deleted, " + std::to_string(c.physicallyDeleted) + " physically deleted, "
        + std::to_string(c.bad) + " bad";
    // An empty path means the file was walked, where skipped bytes have a meaning and unused
    // pointers do not.
    if (!crossReferencePath.empty())
        t += ", " + std::to_string(c.unused) + " MFNs without a record";
    else
        t += ", " + std::to_string(c.bytesSkipped) + " bytes between the records found";
    t += "; " + std::to_string(fields) + " fields, " + std::to_string(zeroLengthFields)
        + " of no length, " + std::to_string(longTags) + " with tags above 999\n";
    // The subtraction below starts from the reader's full count, not from the capped list.
    const std::size_t shown = std::min(bad.size(), kBadShown);
    for (std::size_t i = 0; i < shown; ++i)
        t += (bad[i].mfn != 0 ? "MFN " + std::to_string(bad[i].mfn) + " at byte " : "at byte ")
            + std::to_string(bad[i].offset) + ": " + bad[i].reason + "\n";
    if (c.bad > shown)
        t += "... and " + std::to_string(c.bad - shown) + " more bad records\n";
    for (const std::string &warning : warnings)
        t += "warning: " + warning + "\n";
    return t;
}
