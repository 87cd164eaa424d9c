#pragma once

// The command line of veldra-convert, read into the settings of one conversion.

#include "conversion/ConversionSettings.h"
#include "records/RecordFormat.h"
#include "records/TextEncoding.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct ConvertOptions
{
    ConversionSettings settings;
    std::vector<int> leaderCellsGiven; // the positions --leader named, from 0
    std::string input; // the first of inputs, the byte filter's only one
    std::vector<std::string> inputs; // record mode reads them in order into the one output
    std::string output;
    enum class Progress { Auto, On, Off } progress = Progress::Auto;
    bool quiet = false;
    // Record mode.
    bool records = false;
    std::optional<TextEncoding> encoding; // nothing: found from the data
    bool sameOutputEncoding = false;
    bool indicatorsInText = false;
    std::string profile; // empty: none
    bool dropUnmapped = false;
    std::vector<int> localTags; // --local-tags; empty: the profile's
    std::string organization;
    std::string badFile;
    std::string badLinesFile; // --bad-mrk
    std::string reportFile;
    RecordFormat format = RecordFormat::Marc;
    RecordFormat from = RecordFormat::Marc;
    std::uint64_t skip = 0;
    std::uint64_t limit = 0; // 0: all records
    unsigned threads = 0; // 0: as recordModeThreads chooses
    // CDS/ISIS databases read through their master file.
    bool includeDeleted = false;
    bool walk = false;
    std::string fieldDefinitions;
    std::vector<std::string> checkFiles;
    bool proposeProfile = false; // --propose-profile: inputs, output "-" without -o
    bool help = false;
    bool version = false;
};

// A command line that cannot be run; the message says what was wrong.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. Throws UsageError.
ConvertOptions parseConvertOptions(const std::vector<std::string> &arguments);

extern const char *const kConvertUsage;
