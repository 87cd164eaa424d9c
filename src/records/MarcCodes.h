#pragma once

// Code lists MARC 21 records use.

#include <string>
#include <string_view>

// The MARC language code for an ISO 639-1 code ("pt", "Pt" → "por") or a three-letter code
// (taken as it is, in small letters); empty when the code is neither.
std::string marcLanguageCode(std::string_view code);

// Where MARC 21 bibliographic data puts one indicator when the other is a blank: 1 or 2 when
// exactly one of the two places gives a pair of indicators the tag allows ("0" in 650 is its
// second, the thesaurus; "1" in 100 its first, the type of name), else 0: neither place, both
// (653 allows "0 " and " 0"), or a tag this table does not hold.
int loneIndicatorPosition(std::string_view tag, char indicator);

// Whether a text is the MARC language code of one of the languages ISO 639-1 names
// ("por", "spa", "eng"), or "und" or "mul".
bool isMarcLanguageCode(std::string_view code);

// Whether MARC 21 bibliographic data repeats subfield CODE in field TAG (773 $d: no, $g:
// yes); true for a tag the table does not hold.
bool isRepeatableSubfield(std::string_view tag, char code);
