#pragma once

// A record that describes a part of another item (a paper in a proceedings volume, an
// article in a journal) names that item, its host, in a field of its own: the record is a
// component part (leader/07 a) and the host goes to 773, not to a series statement.

#include <string_view>

struct HostEntry
{
    std::string_view title; // 773 $t: the host's text without its "In:"
    std::string_view pages; // 773 $g: the part's pages in the host ("p. 211-224"), or empty
};

// Whether a record whose host field says hostText and whose extent says pagesText is a
// component part: the host text begins with "In:" ("En:", "Em:", "Dans:"), or the extent is
// a range of pages. host is then what its 773 holds.
bool isComponentPart(std::string_view hostText, std::string_view pagesText, HostEntry &host);

// "p. 211-224", "p.277-283", "pp. 5-9": pages of a larger item, not an item's own extent.
bool isPageRange(std::string_view text);
