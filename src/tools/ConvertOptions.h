#pragma once

// The command line of veldra-convert, read into the settings of one conversion.

#include "conversion/ConversionSettings.h"
#include "records/TextEncoding.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct ConvertOptions
{
    ConversionSettings settings;
    std::string input;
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
    std::string organization;
    std::string badFile;
    std::string reportFile;
    std::string checkFile;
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
