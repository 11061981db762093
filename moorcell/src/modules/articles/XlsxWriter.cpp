/*
 * Builds a one-sheet workbook in memory and returns its bytes: workbook packs four constant XML
 * parts and the sheet made by sheetXml into a zip, each through addPart. The constant parts refer
 * to one another and to the sheet by path, so an entry name changed in workbook has to change in
 * them too.
 */
#include "XlsxWriter.h"

#include "modules/SqlWorkbook.h"

#include <Poco/DateTime.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include <sstream>

namespace moorcell {

namespace Xlsx {

namespace {

// The reverse of the reader's columnOf, for a column counted from 0.
std::string columnName(std::size_t column)
{
    std::string name;
    // There is no zero digit, hence the n - 1. Column 27 starts as n = 28: 27 % 26 = 1 gives B,
    // then n = 1 gives A, so "AB".
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

std::string sheetXml(const Rows &rows)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string number = std::to_string(r + 1);
        xml += "<row r=\"" + number + "\">";
        // Empty texts are written as cells too, so each text keeps its column.
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Without xml:space="preserve" a spreadsheet program may drop spaces at the ends of a
            // text.
            xml += "<c r=\"" + columnName(c) + number + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                   + SqlWorkbook::xmlEscaped(rows[r][c]) + "</t></is></c>";
        }
        xml += "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

const char *const contentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";

const char *const packageRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

const char *const workbookXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

// The Id here is what r:id in workbookXml refers to, and the target is relative to xl/.
const char *const workbookRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";

} // namespace

void addPart(Poco::Zip::Compress &zip, const std::string &name, const std::string &content)
{
    std::istringstream in(content);
    // The Unix style makes "/" the separator on every platform.
    zip.addFile(in, Poco::DateTime(2020, 1, 1), Poco::Path(name, Poco::Path::PATH_UNIX));
}

std::string workbook(const Rows &rows)
{
    std::ostringstream out;
    // A string stream can seek, so sizes and checksums can be put into the entry headers
    // afterwards.
    Poco::Zip::Compress zip(out, true);
    addPart(zip, "[Content_Types].xml", contentTypes);
    addPart(zip, "_rels/.rels", packageRelationships);
    addPart(zip, "xl/workbook.xml", workbookXml);
    addPart(zip, "xl/_rels/workbook.xml.rels", workbookRelationships);
    addPart(zip, "xl/worksheets/sheet1.xml", sheetXml(rows));
    // Writes the central directory, so it must come before the bytes are taken.
    zip.close();
    return out.str();
}

} // namespace Xlsx

} // namespace moorcell
