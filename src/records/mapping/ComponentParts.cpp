/*
 * Decides whether a record describes a part of a larger item, from its host text and its extent.
 * Either an introduction such as "In:" or an extent that is wholly a page range is enough, and the
 * host entry is then cut out of those same texts without its introduction.
 */
#include "records/mapping/ComponentParts.h"

#include "records/mapping/MappingText.h"

#include <cstddef>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of an introduction such as "In: " at the start of text, or 0.
std::size_t introductionLength(std::string_view text)
{
    for (const std::string_view word : {"in:", "en:", "em:", "dans:"}) {
        if (text.size() < word.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < word.size() && same; ++k)
            same = lowerCode(text[k]) == word[k];
        if (same)
            return word.size();
    }
    return 0;
}

} // namespace

bool isPageRange(std::string_view text)
{
    text = trimmed(text);
    // "p", "pp" or "pág" and a period, then digits, a hyphen and digits.
    std::size_t i = 0;
    // For "p.277-283" the word ends at the period, the digits run to the hyphen, and the second
    // run must reach the end, so "p. 5-9, il." is no range.
    while (i < text.size() && !isDigit(text[i]) && text[i] != ' ' && text[i] != '.')
        ++i;
    const std::string_view word = text.substr(0, i);
    if (word != "p" && word != "pp" && word != "P" && word != "pág" && word != "págs")
        return false;
    while (i < text.size() && (text[i] == '.' || text[i] == ' '))
        ++i;
    const std::size_t first = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == first || i == text.size() || text[i] != '-')
        return false;
    const std::size_t second = ++i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i > second && i == text.size();
}

bool isComponentPart(std::string_view hostText, std::string_view pagesText, HostEntry &host)
{
    hostText = trimmed(hostText);
    if (hostText.empty())
        return false;
    const std::size_t introduction = introductionLength(hostText);
    const bool pages = isPageRange(pagesText);
    if (introduction == 0 && !pages)
        return false;
    // The entry is written before the last test: a text of "In:" alone leaves an empty title and
    // answers false.
    host.title = trimmed(hostText.substr(introduction));
    host.pages = pages ? trimmed(pagesText) : std::string_view();
    return !host.title.empty();
}
