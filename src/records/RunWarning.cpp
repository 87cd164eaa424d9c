/*
 * Holds the English templates of the warnings and fills in their values. A warning's kind is the
 * index of its template, warningSentence() puts the values in place of the numbered marks, and
 * warningText() joins both and names the input. Filling in changes no other word, which is why
 * singular and plural wordings are kinds of their own, chosen by whoever creates the warning.
 */
#include "records/RunWarning.h"

namespace {

// In WarningKind's order.
const char *const kEnglish[] = {
    "INPUT \"%1\" is named twice: its records are read twice",
    "INPUT \"%1\" names the same file as \"%2\": its records are read twice",
    "OUTPUT \"%1\" is also an input: the records it held are read with the others and written "
    "again",
    "%1 of %2 records have no field 245 after mapping with the profile %3, and %4 hold a field "
    "245 of their own: the records already hold MARC 21 tags: use the profile marc or none",
    "%1 record looks like MARC-8 (leader/09 is not \"a\" and their texts hold MARC-8 escape "
    "sequences); record mode does not decode MARC-8 and read them as %2, so their escape "
    "sequences and letters beyond ASCII come out wrong: convert the file to UTF-8 with a "
    "program that reads MARC-8 first",
    "%1 records look like MARC-8 (leader/09 is not \"a\" and their texts hold MARC-8 escape "
    "sequences); record mode does not decode MARC-8 and read them as %2, so their escape "
    "sequences and letters beyond ASCII come out wrong: convert the file to UTF-8 with a "
    "program that reads MARC-8 first",
    "%1 of the %2 records written have no title (245), and a catalogue is searched by title: if "
    "the profile does not map the database's title, choose another or add a rule for it",
    "line %1 is not valid %2; what was not is written as U+FFFD (counted among the characters "
    "replaced): if the lines are in another encoding, name it (--encoding)",
    "line %1 and %2 more lines are not valid %3; what was not is written as U+FFFD (counted "
    "among the characters replaced): if the lines are in another encoding, name it "
    "(--encoding)",
    "%1 character decoded as C1 controls: the text is probably not %2",
    "%1 characters decoded as C1 controls: the text is probably not %2",
    "%1 character decoded as C1 controls: the text is probably not %2; %3 reads it without any",
    "%1 characters decoded as C1 controls: the text is probably not %2; %3 reads it without any",
    "line %1 holds a surrogate ({U+D800} to {U+DFFF}) without its pair, written as U+FFFD (%2 in "
    "all)",
    "line %1 holds surrogates ({U+D800} to {U+DFFF}) without its pair, written as U+FFFD (%2 in "
    "all)",
    "%1 was walked from the front, without its cross-reference file: of each MFN the last copy "
    "in the file was taken for the current one, and records deleted physically cannot be told "
    "from live ones",
    "%1: %2",
    "%1, %2",
    "the field names are not known: %1",
};
// This checks the number of sentences, not their order: two swapped entries still compile and give
// each other's text. A new kind needs its sentence at the same place as in the enum, and
// kWarningKinds must follow the last kind.
static_assert(sizeof kEnglish / sizeof kEnglish[0] == std::size_t(kWarningKinds),
              "every kind of warning has its English");

} // namespace

// The pointer is to a string literal, so it stays valid and is not to be freed.
const char *englishWarning(WarningKind kind)
{
    return kEnglish[std::size_t(kind)];
}

// A mark is "%" and one digit from 1 to 9, so "%12" is the first value followed by "2". Values may
// be named in any order or more than once, which leaves a translated text free to rearrange them.
std::string warningSentence(const std::string &text, const std::vector<std::string> &values)
{
    std::string sentence;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9';
        // Without a digit n becomes the number of values, which fails the test below, so a plain
        // "%" is copied as text. So is "%3" when there are two values: n is 2, and 2 < 2 does not
        // hold.
        const std::size_t n = digit ? std::size_t(text[i + 1] - '1') : values.size();
        if (text[i] == '%' && n < values.size()) {
            sentence += values[n];
            // Steps over the digit; the loop itself steps over the "%".
            ++i;
        } else {
            sentence += text[i];
        }
    }
    return sentence;
}

// The input's name is put in front after the values are filled in, so a file name that holds "%1"
// is left as it is.
std::string warningText(const RunWarning &warning)
{
    const std::string sentence = warningSentence(englishWarning(warning.kind), warning.values);
    return warning.input.empty() ? sentence : warning.input + ": " + sentence;
}
