#pragma once

#include "XlsxReader.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace moorcell {

// Reading what the operator imports: text in the encodings Chinese systems
// write, CSV and spreadsheets.
namespace ImportReading {

// The bytes as UTF-8 text: UTF-8 (a leading byte order mark dropped), else
// GB18030. Nothing when they are neither, or hold NUL or other control
// characters than tab, line feed, carriage return and form feed.
std::optional<std::string> decodeText(std::string bytes);

// The records of CSV text: fields separated by commas, records by CRLF or
// LF; a field in double quotes may hold commas, line breaks and doubled
// quotes. Records without any text are left out; maxRows > 0 stops after
// that many. Every field held counts against the budget: past it
// Xlsx::ReadError "CSV文件内容过多，无法读取". With skippedRows: every record
// after the first (the header) whose number of fields differs from the
// header's is left out too, as its values would land in the wrong columns,
// and its row goes to skippedRows as a spreadsheet numbers them (every record
// of the text counts, blank ones too; the first is row 1).
Xlsx::Table parseCsv(const std::string &text, std::size_t maxRows = 0, ReadBudget budget = ReadBudget(),
                     std::vector<std::size_t> *skippedRows = nullptr);

// What a reply adds about the rows left out: "" for none, else
// "，跳过2行：第3、7行字段数与表头不符，已跳过" (the first 20 rows named).
std::string skippedRowsNote(const std::vector<std::size_t> &rowNumbers);

// The rows of an uploaded spreadsheet, told by its content: an XLSX workbook
// (its first sheet) or CSV text (without the records whose number of fields
// differs from the header's: their rows go to skippedRows when given), read
// within the limits. maxRows > 0 stops after that many rows. Throws
// Xlsx::ReadError with a message for the operator.
Xlsx::Table readTable(const std::string &path, std::size_t maxRows = 0, const Xlsx::Limits &limits = {},
                      std::vector<std::size_t> *skippedRows = nullptr);

} // namespace ImportReading

} // namespace moorcell
