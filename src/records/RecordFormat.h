#pragma once

// The forms record mode writes (and reads): ISO 2709, MARC 21 XML and the mnemonic lines.

#include <optional>
#include <string>

enum class RecordFormat { Marc, MarcXml, Mrk };

// "marc", "marcxml", "mrk" (letter case does not matter).
std::optional<RecordFormat> recordFormatFromName(const std::string &name);
std::string recordFormatName(RecordFormat format);

// The extension files of the format usually have, with its dot: ".mrc", ".xml", ".mrk".
std::string recordFormatExtension(RecordFormat format);
