#pragma once

#include <string>
#include <vector>

namespace moorcell {

// The Excel workbooks (.xlsx) of the batch SQL page: a template with a row
// per site (column A the domain, column B the statements), and a filled-in
// one read back into a per-site script.
namespace SqlWorkbook {

// The commented example statement a site's section starts with.
inline constexpr const char *exampleStatement = "-- update `table` set `key`='value' where `id` = 1;";

// A site's section: the domain on its first line, the statements under it.
std::string section(const std::string &domain, const std::string &statements);

// The .xlsx file (bytes) of the template: one row per domain, column A the
// domain and column B the example statement.
std::string templateFile(const std::vector<std::string> &domains);

// The script of the workbook at path (a regular file of this machine): one
// section per domain of column A, in the order of their first rows, with the
// lines of column B of all its rows; a row without a domain adds to the
// section above it. Sections are separated by one blank line. ApiError
// (code -1) when the file is not a readable .xlsx workbook, holds no rows or
// more than the read budget of a reply (Xlsx::readFirstSheet).
std::string scriptOf(const std::string &path);

// Where a new file named fileName (the template) is written: the user's
// download folder ($XDG_DOWNLOAD_DIR, else XDG_DOWNLOAD_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Downloads when it exists), else
// fallbackDir (the file then private). The file is created new, never over an existing one: a taken
// name gets " (1)", " (2)", ... before its extension. Gives the path.
// preferredDir, when given, takes the place of the download folder.
std::string writeNewFile(const std::string &fileName, const std::string &content, const std::string &fallbackDir,
                         const std::string &preferredDir = {});

// The text with &, <, > and " written as XML entities.
std::string xmlEscaped(const std::string &text);

} // namespace SqlWorkbook

} // namespace moorcell
