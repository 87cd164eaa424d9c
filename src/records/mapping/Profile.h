#pragma once

// A mapping profile: how an ISIS database's own fields become MARC 21 fields. Profiles are
// small text files, one rule per line (the format is described in doc/profiles.md); the
// built-in ones are the files of profiles/, compiled into the program.

#include "records/MarcRecord.h"

#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

// A profile that cannot be used: where (file and line, when there is one) and why.
class ProfileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How an indicator is set: a fixed character, or computed from the field and the record.
struct IndicatorRule
{
    enum Kind {
        Fixed,
        MainEntry, // 1 when the record has a 1XX, else 0 (245 first indicator)
        NonFiling, // the count of non-filing characters of the title
        PersonalName, // 1 for "Surname, Forename", 0 for a forename alone
    };
    Kind kind = Fixed;
    char value = ' ';
};

struct SubfieldRename
{
    char from = 'a';
    char to = 'a'; // 0: the subfield is left out
};

// A place in a record where the profile reads a value: a field and, optionally, a subfield.
struct FieldRef
{
    int tag = -1; // -1: none
    char subfield = 0; // 0: the field's whole text (its first subfield)
};

// When a rule applies: the record has (or lacks) a field, a field's text matches a pattern,
// or the record's type (the profile's "type" field) is one of some values.
struct Condition
{
    enum Kind { Has, Matches, TypeIs };
    Kind kind = Has;
    bool negated = false; // "!": the record lacks the field, or its text does not match
    FieldRef field;
    std::shared_ptr<const std::regex> pattern; // Matches
    std::vector<std::string> values; // TypeIs
};

// One ISIS field's text in a rule that builds its field from several ("compose").
struct ComposedPart
{
    FieldRef from;
    char code = 'a';
    std::string label; // put before the text; its leading ", " is left out at a subfield's start
};

struct FieldRule
{
    int line = 0; // in the profile's text
    int isisTag = -1; // -1 for "*": every tag without a rule of its own
    std::string firstTag; // MARC tag of the first occurrence; "=" keeps the ISIS tag
    std::string restTag; // of the other occurrences (the first tag when the rule names one)
    bool drop = false; // the field is left out on purpose
    IndicatorRule indicator1;
    IndicatorRule indicator2;
    IndicatorRule restIndicator1; // of the other occurrences (as indicator1 unless given)
    IndicatorRule restIndicator2;
    std::vector<SubfieldRename> renames;
    std::vector<MarcSubfield> added; // subfields with a fixed text, put at the end
    char merge = 0; // subfields with this MARC code are joined into one
    std::string mergeSeparator = ", ";
    bool into = false; // every occurrence goes into one field of the record
    bool keywords = false; // "<a><b>" lists: one field per term
    // In a keyword list, the mark after which the terms are secondary: those before it get
    // the first indicator 1 (primary), those after it 2 (secondary). Empty: no levels.
    std::string secondaryMark;
    bool subtitle = false; // subfield a split at ": " into a and b
    bool languageCodes = false; // the texts are language codes, written as MARC codes
    bool entities = false; // "&amp;", "&#233;" and their kind become the characters
    std::string prefix; // put before the text of the field's first subfield
    std::string suffix; // put after the text of the field's last subfield
    std::vector<Condition> conditions; // all of them hold, or the rule does not apply
    std::vector<ComposedPart> parts; // a "compose" rule's (its isisTag is -2)
    std::string table; // the texts are rewritten through this table of the profile
    // A subfield cut in two at the first match of a pattern: what follows goes to splitTo.
    char splitFrom = 0; // 0: no split
    char splitTo = 0;
    std::shared_ptr<const std::regex> splitAt;
};

// A leader or 008 position set from the profile: a constant, or the text of a field looked
// up in a table (its value fills the positions from position on).
struct PositionRule
{
    int line = 0;
    int position = 0;
    std::string constant; // when from.tag < 0
    FieldRef from;
    std::string table;
    std::vector<Condition> conditions; // all of them hold, or the position is left as it is
};

struct Profile
{
    std::string name;
    bool mapping = true; // false: records keep their ISIS tags (the "none" profile)
    std::map<int, char> leaderCells; // position → character
    // One-character occurrences of a field that hold leader cells, in order of positions; -1
    // for a cell record mode computes itself (the occurrence is taken, its character unused).
    std::map<int, std::vector<int>> leaderFields; // ISIS tag → leader positions
    FieldRef date; // 008/07-10 (the first year in it)
    FieldRef language; // 008/35-37
    FieldRef place; // 008/15-17
    // Looked up with a record's text as it stands (std::less<>: no copy of it).
    std::map<std::string, std::string, std::less<>>
        languageCodes; // the database's code → MARC code
    std::map<std::string, std::string, std::less<>> placeCodes; // → MARC country code
    // A relator in $e or $4 → its MARC relator term or code ("org" → "organizer").
    std::map<std::string, std::string, std::less<>> relatorCodes;
    bool punctuation = true;
    bool markup = true; // ISIS "<...>" markup read and taken out
    bool trim = true; // leading and trailing blanks taken off the texts
    bool indicatorsInText = false; // field texts start with their two indicators
    std::vector<std::string> articles; // leading words that do not file, whatever the language
    // Leading words that do not file in titles of a language (its MARC code): the record's
    // languages (008/35-37, then 041) pick the lists.
    std::map<std::string, std::vector<std::string>, std::less<>> languageArticles;
    // A component part: the field that names its host and the one that holds its pages
    // ("p. 211-224"); a record whose host field says "In:" or whose pages are a range is
    // a part (leader/07 a, the host in 773).
    FieldRef host;
    FieldRef hostPages;
    // 008 positions (18 to 34) taken from a one-character field: position → field.
    std::map<int, FieldRef> fixedPositions;
    std::vector<std::string> required; // MARC tags a record must have to be written
    bool dropUnmapped = false; // else unmapped fields become local fields
    // The tags unmapped fields may take, ascending; empty: 900 to 999, passing over 942, 952
    // and 999, which library systems keep for their own item types, holdings and record
    // numbers.
    std::vector<int> localTags;
    std::vector<FieldRule> rules;
    FieldRef type; // the record's type, which conditions name (ODDS 6: "as", "am")
    // Named tables of values ("table level am aa"): FROM → TO.
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> tables;
    std::vector<PositionRule> leaderPositions;
    std::vector<PositionRule> fixedFieldPositions; // of a made 008
    std::vector<MarcField> constantFields; // added to every record as they stand
};

// Whether the profile itself writes leader/position (from 0) into records: a `leader` cell, or
// a `set leader/` constant that covers it (whatever its conditions). Cells it takes from the
// data (`leader-cells`, `set leader/POS from`) are the data's.
bool profileSetsLeaderCell(const Profile &profile, int position);

// Reads a profile's text (UTF-8, a byte order mark at its start ignored; lines end in LF,
// CR LF or CR); source names it in error messages ("cds.profile line 4: ...").
Profile parseProfile(const std::string &text, const std::string &source);

// A word of a profile's line as parseProfile reads it (its quotes taken off) and where it
// stands in the line, quotes included: for a rule changed in place, the rest of its line as
// it was written.
struct ProfileWord
{
    std::string text;
    std::size_t begin = 0;
    std::size_t end = 0;
};
// The words of one line, up to its comment. Throws ProfileError for a quotation mark that is
// not closed.
std::vector<ProfileWord> profileLineWords(const std::string &line);

// Reads tags for local fields, "900-949" or a list of tags and ranges ("090-099,900-941"):
// each one a MARC 21 local field (09X, 59X, 69X or 9XX). Fills tags, ascending; answers what
// is wrong with the text, or empty.
std::string readLocalTags(const std::string &text, std::vector<int> &tags);

// Where the fields of each ISIS tag (the index, 0 to 999) go when the profile keeps them as
// local fields: its place in the profile's local tags (9 and the ISIS tag's last two digits
// where the range has that tag), else the next tag of the range that the profile writes
// nowhere itself. Computed from the profile alone, so that every record, every thread and
// every run give an ISIS tag the same local tag; ISIS tags with the same last two digits
// share one. Empty entries for tags that have a rule without conditions. Throws ProfileError when
// the profile writes every tag of the range itself. withoutRules: where each tag would go
// if it had no rule (for the tags above 999 that end in its digits); then a range the
// profile writes whole leaves every entry empty.
std::vector<std::string> localTagTable(const Profile &profile, bool withoutRules = false);

// "cds", "lilacs", "marc", "none".
std::vector<std::string> builtInProfileNames();
// The text of a built-in profile, or empty when there is none of that name.
std::string builtInProfileText(const std::string &name);

// A built-in profile by name, else the profile file at that path; empty means "none".
// Throws ProfileError (a file that cannot be read, is no regular file or is larger than
// 4 MiB, or a rule that is wrong).
Profile loadProfile(const std::string &nameOrPath);
