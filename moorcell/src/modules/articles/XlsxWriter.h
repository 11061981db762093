#pragma once

#include "XlsxReader.h"

#include <string>

namespace Poco::Zip {
class Compress;
}

namespace moorcell {

namespace Xlsx {

// Adds a part to a workbook being written. Every part carries the same fixed
// time, so that the same content always gives the same bytes (a file written
// before is known again by its bytes).
void addPart(Poco::Zip::Compress &zip, const std::string &name, const std::string &content);

// The bytes of an XLSX workbook with one worksheet "Sheet1" holding the rows
// as text cells (inline strings), from cell A1 on.
std::string workbook(const Rows &rows);

} // namespace Xlsx

} // namespace moorcell
