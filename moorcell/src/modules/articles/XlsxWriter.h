#pragma once

#include "XlsxReader.h"

#include <string>

namespace moorcell {

namespace Xlsx {

// The bytes of an XLSX workbook with one worksheet "Sheet1" holding the rows
// as text cells (inline strings), from cell A1 on.
std::string workbook(const Rows &rows);

} // namespace Xlsx

} // namespace moorcell
