#pragma once

#include "XlsxReader.h"

#include <cstddef>
#include <optional>
#include <string>

namespace moorcell {

// Reading what the operator imports: text in the encodings Chinese systems
// write, CSV and spreadsheets.
namespace ImportReading {

// The bytes as UTF-8 text: UTF-8 (a leading byte order mark dropped), else
// GB18030. Nothing when they are neither, or hold NUL or other control
// characters than tab, line feed, carriage return and form feed.
std::optional<std::string> decodeText(const std::string &bytes);

// The records of CSV text: fields separated by commas, records by CRLF or
// LF; a field in double quotes may hold commas, line breaks and doubled
// quotes. Records without any text are left out.
Xlsx::Rows parseCsv(const std::string &text);

// The rows of an uploaded spreadsheet, told by its content: an XLSX workbook
// (its first sheet) or CSV text. maxRows > 0 stops after that many rows.
// Throws Xlsx::ReadError with a message for the operator.
Xlsx::Rows readTable(const std::string &path, std::size_t maxRows = 0);

} // namespace ImportReading

} // namespace moorcell
