#pragma once

// What a record-mode run warns the user of, kept as its kind and the values its sentence
// names, so that each interface says it in its own language; the English sentences are
// those of the command line and the report.

#include <string>
#include <utility>
#include <vector>

enum class WarningKind {
    InputNamedTwice, // the input
    InputSameFile, // the input, the name it was first given by
    OutputAlsoInput, // the output
    AlreadyMarc, // records without 245, records read, the profile, records holding a 245
    LooksMarc8One, // 1, the encoding read in
    LooksMarc8, // the records, the encoding read in
    WithoutTitle, // the records without 245, the records written
    LineNotValid, // the line, the encoding
    LinesNotValid, // the first line, the lines more, the encoding
    C1DecodedOne, // 1, the encoding
    C1Decoded, // the characters, the encoding
    C1DecodedOneBetter, // 1, the encoding, one that reads the text without C1 controls
    C1DecodedBetter, // the characters, the encoding, one that reads it without any
    LoneSurrogate, // the line, 1
    LoneSurrogates, // the first line, the surrogates
    MasterFileWalked, // the master file
    MasterFileNote, // the master file, what reading it found (in English)
    FieldTableNote, // the field definition table, what reading it found (in English)
    FieldNamesUnknown, // why the field definition table could not be read (in English)
};
constexpr int kWarningKinds = int(WarningKind::FieldNamesUnknown) + 1;

struct RunWarning
{
    RunWarning(WarningKind kind, std::vector<std::string> values, std::string input = {})
        : kind(kind), values(std::move(values)), input(std::move(input))
    { }
    WarningKind kind;
    std::vector<std::string> values; // "%1", "%2"… of its sentence
    // The input it is about, named when a run reads several; empty otherwise.
    std::string input;
};

// The English sentence of a kind, with "%1", "%2"… where its values go.
const char *englishWarning(WarningKind kind);
// The sentence with its values in place: "%N" in the text replaced by the Nth value, in one
// pass, so that a value holding "%1" stays as it is. Used by the command line's English and,
// through Qt, by the windows in their language.
std::string warningSentence(const std::string &text, const std::vector<std::string> &values);
// The warning in English, "INPUT: " before it when it names its input.
std::string warningText(const RunWarning &warning);
