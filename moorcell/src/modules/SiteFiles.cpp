/*
 * Makes up the folder listings of a site from fixed tables, without touching a disk. list() picks
 * the table by program and takes the folder's names from its line, or has generatedFiles() invent
 * them when only the parent's line names the folder. Times and sizes then come from a hash of
 * program and path, so nothing has to be stored for a repeated call to give the same listing.
 */
#include "SiteFiles.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/LocalDateTime.h>
#include <Poco/String.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace moorcell {

namespace SiteFiles {

namespace {

// A folder and its entries; a name ending in "/" is a folder. A folder that
// is listed but has no line of its own holds generated files.
using Tree = std::map<std::string, std::vector<std::string>>;

const Tree &wordpressTree()
{
    // Keys are paths below the root without a slash at either end. "wp-admin/css" has no key, but
    // "css/" stands in the line of "wp-admin", so its files are generated. The table is built on
    // the first call and lives until the program ends, so the returned reference stays valid.
    static const Tree tree = {
        {"", {"wp-admin/", "wp-content/", "wp-includes/", ".htaccess", ".user.ini", "index.php", "license.txt",
              "readme.html", "robots.txt", "wp-activate.php", "wp-blog-header.php", "wp-comments-post.php",
              "wp-config.php", "wp-cron.php", "wp-links-opml.php", "wp-load.php", "wp-login.php", "wp-mail.php",
              "wp-settings.php", "wp-signup.php", "wp-trackback.php", "xmlrpc.php"}},
        {"wp-admin", {"css/", "images/", "includes/", "js/", "maint/", "network/", "user/", "about.php",
                      "admin-ajax.php", "admin.php", "edit.php", "index.php", "options.php", "plugins.php",
                      "post.php", "themes.php", "upload.php", "users.php"}},
        {"wp-content", {"languages/", "plugins/", "themes/", "upgrade/", "uploads/", "index.php"}},
        {"wp-content/plugins", {"akismet/", "classic-editor/", "wordpress-seo/", "hello.php", "index.php"}},
        {"wp-content/themes", {"twentytwentyfour/", "twentytwentythree/", "twentytwentytwo/", "index.php"}},
        {"wp-content/themes/twentytwentyfour", {"assets/", "parts/", "patterns/", "styles/", "templates/",
                                                "functions.php", "readme.txt", "screenshot.png", "style.css",
                                                "theme.json"}},
        {"wp-content/uploads", {"2024/", "2025/"}},
        {"wp-includes", {"assets/", "blocks/", "css/", "fonts/", "images/", "js/", "rest-api/", "widgets/",
                         "class-wp.php", "formatting.php", "functions.php", "load.php", "plugin.php", "post.php",
                         "query.php", "version.php"}},
    };
    return tree;
}

const Tree &zblogTree()
{
    // Names are matched with their case: "zb_users/theme/Zit" is found, "zb_users/theme/zit" is
    // not.
    static const Tree tree = {
        {"", {"zb_system/", "zb_users/", ".htaccess", "feed.php", "index.php", "robots.txt", "search.php"}},
        {"zb_system", {"admin/", "cmd/", "css/", "function/", "image/", "script/", "defend/", "login.php",
                       "cmd.php"}},
        {"zb_users", {"avatar/", "cache/", "data/", "language/", "logs/", "plugin/", "theme/", "upload/",
                      "c_option.php"}},
        {"zb_users/theme", {"default/", "Zit/", "tpure/"}},
        {"zb_users/plugin", {"AppCentre/", "STACentre/", "UEditor/", "Totoro/"}},
    };
    return tree;
}

const Tree &eyoucmsTree()
{
    // Each folder with a line here must also stand, with its "/", in its parent's line; otherwise
    // it could be opened but would not be shown.
    static const Tree tree = {
        {"", {"application/", "core/", "data/", "public/", "template/", "uploads/", "vendor/", ".htaccess",
              "index.php", "login.php", "robots.txt"}},
        {"application", {"admin/", "api/", "common/", "home/", "plugins/", "user/", "common.php", "config.php",
                         "database.php", "route.php"}},
        {"data", {"backup/", "conf/", "runtime/", "schema/", "sqldata/"}},
        {"template", {"mobile/", "pc/", "plugins/"}},
        {"template/pc", {"index.htm", "lists_article.htm", "lists_product.htm", "view_article.htm",
                         "view_product.htm", "header.htm", "footer.htm", "skin/"}},
    };
    return tree;
}

const Tree &plainTree()
{
    // "static/css" gets generated files, but "static/css/x" gives nothing, since its parent has no
    // line. Generated folders therefore hold no folders of their own.
    static const Tree tree = {
        {"", {"static/", ".htaccess", ".user.ini", "404.html", "index.html", "robots.txt"}},
        {"static", {"css/", "images/", "js/"}},
    };
    return tree;
}

const Tree &treeOf(const std::string &program)
{
    // The comparison is exact; an empty or unknown program ends at the plain tree.
    if (program == "WordPress")
        return wordpressTree();
    if (program == "ZBlog")
        return zblogTree();
    if (program == "EYouCms")
        return eyoucmsTree();
    return plainTree();
}

// FNV-1a: the same numbers for the same path on every run.
std::uint64_t stableHash(const std::string &text)
{
    // std::hash promises no equal values between runs or libraries, so it could not replace this.
    // Changing either constant changes the generated names, times and sizes.
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : text) {
        // Without the cast, a byte above 0x7F would be sign-extended where char is signed and give
        // another hash there.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The files of a folder that has no line in the tree: a few names that fit
// its name, the same for the same path.
std::vector<std::string> generatedFiles(const std::string &relative)
{
    // The last piece of the path: "wp-content/uploads/2024" gives "2024", and a path without a
    // slash is taken whole.
    const std::string folder = relative.substr(relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/') + 1);
    const std::string lowered = Poco::toLower(folder);
    std::string extension = ".php";
    if (lowered == "css" || lowered == "styles" || lowered == "skin")
        extension = ".css";
    else if (lowered == "js" || lowered == "script")
        extension = ".js";
    else if (lowered == "images" || lowered == "image" || lowered == "assets" || lowered == "avatar"
             || lowered == "fonts" || lowered == "2024" || lowered == "2025" || lowered == "upload"
             || lowered == "uploads")
        extension = ".png";
    else if (lowered == "logs" || lowered == "backup" || lowered == "sqldata")
        extension = ".log";
    static const char *const stems[] = {"index", "main", "common", "style", "editor", "admin", "widgets",
                                        "media", "default", "cache", "config", "banner"};
    const std::uint64_t hash = stableHash(relative);
    // Two to six names. With a hash of 100 the count is 2, and 100 / 7 = 14 picks stems 14 % 12 =
    // 2 and 19 % 12 = 7: "common" and "media".
    const std::size_t count = 2 + hash % 5;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        // The step 5 shares no factor with the 12 stems, so the picks do not repeat within one
        // folder. A table whose length is a multiple of 5 would need another step.
        const std::string name = stems[(hash / 7 + i * 5) % std::size(stems)] + extension;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

} // namespace

std::string sizeText(std::uint64_t bytes)
{
    // The unit is chosen before rounding: 1023 gives "1023 B", 1536 "1.5 KB" and 1048575 "1024.0
    // KB". MB is the largest unit, and even the highest 64-bit count fits the buffer.
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

std::optional<std::vector<Entry>> list(const std::string &program, const std::string &relative,
                                       std::int64_t baseTime)
{
    const Tree &tree = treeOf(program);
    std::vector<std::string> names;
    if (const auto found = tree.find(relative); found != tree.end()) {
        names = found->second;
    } else {
        // A folder listed in its parent's line, without a line of its own.
        const auto slash = relative.rfind('/');
        // "wp-admin/css" splits into the parent "wp-admin" and the name "css/"; "wp-admin" alone
        // has the root "" as its parent.
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        const std::string name = (slash == std::string::npos ? relative : relative.substr(slash + 1)) + "/";
        const auto parentLine = tree.find(parent);
        // The "/" added to the name keeps files from being opened as folders: "index.php" is
        // looked up as "index.php/" and not found. Paths with ".." or doubled slashes fail here as
        // well, as no line lists such names.
        if (relative.empty() || parentLine == tree.end()
            || std::find(parentLine->second.begin(), parentLine->second.end(), name) == parentLine->second.end())
            return std::nullopt;
        names = generatedFiles(relative);
    }

    std::vector<Entry> entries;
    for (const std::string &name : names) {
        Entry entry;
        entry.isDir = !name.empty() && name.back() == '/';
        entry.name = entry.isDir ? name.substr(0, name.size() - 1) : name;
        const std::string full = relative.empty() ? entry.name : relative + "/" + entry.name;
        // The program is part of the hashed text, so "index.php" gets its own time and size in
        // each program.
        const std::uint64_t hash = stableHash(program + ":" + full);
        // Within the last 400 days before the base time.
        const std::int64_t stamp = baseTime - std::int64_t(hash % (400ULL * 86400ULL));
        // The text follows the time zone of the machine, so the same stamp reads differently in
        // another zone.
        entry.upTime = Poco::DateTimeFormatter::format(
            Poco::LocalDateTime(Poco::Timestamp::fromEpochTime(std::time_t(stamp))), "%Y-%m-%d %H:%M:%S");
        // The shift takes other bits than the time uses, so that size and time do not move
        // together. Files run from "200 B" to "3.0 MB"; folders always show "4.0 KB".
        entry.size = entry.isDir ? sizeText(4096) : sizeText(200 + (hash >> 20) % (3ULL * 1024 * 1024));
        entries.push_back(std::move(entry));
    }
    // Names compare byte by byte, so capitals come before small letters: "Zit" stands before
    // "default", whatever the order in the table.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.name < b.name;
    });
    return entries;
}

} // namespace SiteFiles

} // namespace moorcell
