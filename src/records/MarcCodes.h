#pragma once

// Code lists MARC 21 records use.

#include <string>
#include <string_view>

// The MARC language code for an ISO 639-1 code ("pt", "Pt" → "por") or a three-letter code
// (taken as it is, in small letters); empty when the code is neither.
std::string marcLanguageCode(std::string_view code);
