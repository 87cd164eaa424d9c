#pragma once

// Records as MARC 21 XML (the "slim" schema): one collection element around the records of
// a file, written a record at a time so that a file of any size takes constant memory.
//
// XML 1.0 cannot carry every character a record may hold. The C0 controls other than tab,
// line feed and carriage return, U+FFFE and U+FFFF, and bytes that are not UTF-8 are each
// written as U+FFFD and counted. Everything else is kept: "&", "<", ">" (and in attribute
// values '"', tab and line breaks) are escaped, and carriage returns are written as
// character references, since an XML reader would otherwise turn them into line feeds.

#include "records/MarcRecord.h"

#include <cstddef>
#include <string>

// What comes before the first record and after the last.
extern const char *const kMarcXmlStart;
extern const char *const kMarcXmlEnd;

// Appends the record element; answers how many characters were replaced by U+FFFD. The
// leader is written as it stands, so it should already carry the lengths.
std::size_t appendMarcXmlRecord(const MarcRecord &record, std::string &out);
