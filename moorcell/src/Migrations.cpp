#include "Migrations.h"

#include "SessionCrypto.h"
#include "modules/InstallSchema.h"
#include "modules/SecretBox.h"
#include "modules/SiteSchema.h"

#include <Poco/Data/Session.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

std::function<void(Poco::Data::Session &)> sqlSteps(std::vector<std::string> statements)
{
    return [statements = std::move(statements)](Poco::Data::Session &session) {
        for (const std::string &sql : statements)
            session << sql, now;
    };
}

namespace {

// Sessions at rest: the token only as its SHA-256 digest, the session key
// sealed with the data folder's key. Without a usable key the sessions end
// (their users sign in again) rather than stay in clear.
void protectSessions(Poco::Data::Session &session, const std::string &dataDir)
{
    const SecretBox secrets(dataDir);
    if (!secrets.isValid()) {
        session << "DELETE FROM sessions", now;
        return;
    }
    std::vector<std::string> tokens;
    std::vector<std::string> keys;
    session << "SELECT token, session_key FROM sessions", into(tokens), into(keys), now;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string digest = SessionCrypto::sha256Hex(tokens[i]);
        std::string sealed = secrets.seal(keys[i]);
        session << "UPDATE sessions SET token = ?, session_key = ? WHERE token = ?", use(digest), use(sealed),
            use(tokens[i]), now;
    }
}

// What a package exported from a site carries besides its file (image: the
// address of the cover kept under /static/pack/), the SQL statements sent to
// sites ("web.sql.run", as the sites' databases were to run them: one
// statement a line) and a site's subtitle, keywords and description
// ("web.tdk.run"; its title is web.title). Safe to run again.
void addSiteToolTables(Poco::Data::Session &session)
{
    for (const char *column : {"version", "description", "image", "dep_name", "dep_site", "base"}) {
        std::string name = column;
        int present = 0;
        session << "SELECT COUNT(*) FROM pragma_table_info('app_packs') WHERE name = ?", use(name), into(present),
            now;
        if (present == 0)
            session << "ALTER TABLE app_packs ADD COLUMN " + name + " TEXT NOT NULL DEFAULT ''", now;
    }
    sqlSteps({
        "CREATE TRIGGER IF NOT EXISTS app_packs_delete_cover AFTER DELETE ON app_packs BEGIN "
        "DELETE FROM static_files WHERE path = OLD.image AND OLD.image LIKE '/static/pack/%'; END",
        "CREATE TABLE IF NOT EXISTS site_sql_runs (id INTEGER PRIMARY KEY, web_id INTEGER NOT NULL, "
        "statements TEXT NOT NULL, create_time INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS site_tdk (web_id INTEGER PRIMARY KEY, subtitle TEXT NOT NULL DEFAULT '', "
        "keywords TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '')",
        "CREATE TRIGGER IF NOT EXISTS web_delete_tdk AFTER DELETE ON web BEGIN "
        "DELETE FROM site_tdk WHERE web_id = OLD.id; END",
    })(session);
}

bool hasColumn(Poco::Data::Session &session, const std::string &table, const std::string &column)
{
    std::string tableName = table;
    std::string name = column;
    int present = 0;
    session << "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?", use(tableName), use(name), into(present),
        now;
    return present != 0;
}

// Adds each column (table, "name definition") that its table lacks.
void addMissingColumns(Poco::Data::Session &session,
                       const std::vector<std::pair<std::string, std::string>> &columns)
{
    for (const auto &[table, definition] : columns) {
        if (!hasColumn(session, table, definition.substr(0, definition.find(' '))))
            session << "ALTER TABLE " + table + " ADD COLUMN " + definition, now;
    }
}

// The publish runner's plan of each task (due_time: Unix seconds, 0 = not
// planned yet), the writing and publish settings of keyword groups with their
// daily progress, and the article count of each keyword. Safe to run again.
void addPublishingColumns(Poco::Data::Session &session)
{
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"publish_tasks", "due_time INTEGER NOT NULL DEFAULT 0"},
        {"keyword_groups", "auto_write INTEGER NOT NULL DEFAULT 0"},
        {"keyword_groups", "script TEXT NOT NULL DEFAULT ''"},
        {"keyword_groups", "api_id INTEGER"},
        {"keyword_groups", "cate_keys TEXT NOT NULL DEFAULT '[]'"},
        {"keyword_groups", "publish TEXT NOT NULL DEFAULT ''"},
        {"keyword_groups", "day_total INTEGER NOT NULL DEFAULT 0"},
        {"keyword_groups", "msg TEXT NOT NULL DEFAULT ''"},
        {"keyword_groups", "day_written INTEGER NOT NULL DEFAULT 0"},
        {"keyword_groups", "written_day TEXT NOT NULL DEFAULT ''"},
        {"keyword_groups", "batch_id INTEGER NOT NULL DEFAULT 0"},
        {"keywords", "articles INTEGER NOT NULL DEFAULT 0"},
    };
    addMissingColumns(session, columns);
    session << "CREATE INDEX IF NOT EXISTS publish_tasks_due ON publish_tasks (status, due_time)", now;
}

// Site codes with their type and setup beside their script (the column
// content), and which sites carry which code. Safe to run again.
void addSiteCodeRecords(Poco::Data::Session &session)
{
    addMissingColumns(session, {
                                   {"site_codes", "base TEXT NOT NULL DEFAULT ''"},
                                   {"site_codes", "setup TEXT NOT NULL DEFAULT '{}'"},
                                   {"site_codes", "create_time INTEGER NOT NULL DEFAULT 0"},
                                   {"site_codes", "up_time INTEGER NOT NULL DEFAULT 0"},
                               });
    sqlSteps({
        // base: the type ("左侧栏广告", "右侧栏广告", "对联广告", "自定义",
        // "替换文件" or ""); setup: the JSON object of the ad inputs and the
        // file path; content: the script or the file's whole content, kept
        // as text and never run.
        "UPDATE site_codes SET base = '自定义', setup = "
        "'{\"text\":[\"\",\"\"],\"image\":[\"\",\"\"],\"link\":[\"\",\"\"],\"file\":\"\"}' "
        "WHERE id IN (1, 2) AND setup = '{}'",
        // Which sites carry which code (one row a site and code).
        "CREATE TABLE IF NOT EXISTS site_code_links (code_id INTEGER NOT NULL, web_id INTEGER NOT NULL, "
        "create_time INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (code_id, web_id)) WITHOUT ROWID",
        "CREATE INDEX IF NOT EXISTS site_code_links_web ON site_code_links (web_id)",
        "CREATE TRIGGER IF NOT EXISTS web_delete_code_links AFTER DELETE ON web BEGIN "
        "DELETE FROM site_code_links WHERE web_id = OLD.id; END",
        "CREATE TRIGGER IF NOT EXISTS site_codes_delete_links AFTER DELETE ON site_codes BEGIN "
        "DELETE FROM site_code_links WHERE code_id = OLD.id; END",
    })(session);
}

// A digest of what the operator edits on an article, taken as its batch task
// begins: the task writes its result only over that. Safe to run again.
void addArticleTaskState(Poco::Data::Session &session)
{
    addMissingColumns(session, {{"article_tasks", "article_state TEXT NOT NULL DEFAULT ''"}});
}

} // namespace

const std::vector<Migration> &migrations()
{
    static const std::vector<Migration> list = {
        {1, "settings", sqlSteps({
             "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)",
         })},
        {2, "accounts", sqlSteps({
             // Passwords only as salted PBKDF2-HMAC-SHA256 hashes (hex).
             "CREATE TABLE admins (id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE, "
             "password_hash TEXT NOT NULL, salt TEXT NOT NULL, iterations INTEGER NOT NULL, "
             "email TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL)",
             // admin_id 0: the setup session while no administrator exists.
             "CREATE TABLE sessions (token TEXT PRIMARY KEY, admin_id INTEGER NOT NULL, "
             "session_key TEXT NOT NULL, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL)",
             "CREATE INDEX sessions_admin ON sessions (admin_id)",
             // One pending reset code per user, kept as a salted SHA-256 hash.
             "CREATE TABLE reset_codes (username TEXT PRIMARY KEY, code_salt TEXT NOT NULL, "
             "code_hash TEXT NOT NULL, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, "
             "used INTEGER NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0)",
         })},
        {3, "sites, site groups, servers, package catalogue and local packages", &applySiteSchema},
        {4, "ssh key pairs", sqlSteps({
             // private_key sealed with the data folder's secret key (SecretBox).
             "CREATE TABLE ssh_keys (id INTEGER PRIMARY KEY, name TEXT NOT NULL, private_key TEXT NOT NULL, "
             "public_key TEXT NOT NULL, create_time TEXT NOT NULL)",
         })},
        {5, "panel vendor accounts", sqlSteps({
             // password sealed with the data folder's secret key (SecretBox).
             "CREATE TABLE bt_accounts (username TEXT PRIMARY KEY, password TEXT NOT NULL, "
             "update_time INTEGER NOT NULL)",
         })},
        {6, "panel logins", sqlSteps({
             // password sealed with the data folder's secret key (SecretBox).
             "CREATE TABLE bt_panels (host_id INTEGER PRIMARY KEY, panel_url TEXT NOT NULL, "
             "username TEXT NOT NULL, password TEXT NOT NULL)",
             "CREATE TRIGGER hosts_delete_panel AFTER DELETE ON hosts "
             "BEGIN DELETE FROM bt_panels WHERE host_id = OLD.id; END",
         })},
        // sessions.token becomes the SHA-256 digest (hex) of the token and
        // sessions.session_key the key sealed with SecretBox.
        {7, "sessions at rest", nullptr, &protectSessions},
        {8, "site builds, server banners and cdn accounts", &applyInstallSchema},
        {9, "site codes and site removals", sqlSteps({
             // The codes the site list inserts into sites (two to start with).
             "CREATE TABLE IF NOT EXISTS site_codes (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "content TEXT NOT NULL DEFAULT '')",
             "INSERT OR IGNORE INTO site_codes (id, name, content) VALUES (1, '百度统计代码', "
             "'<script>var _hmt = _hmt || [];</script>'), (2, '底部悬浮广告', "
             "'<div class=\"float-ad\"></div>')",
             // Deleted sites as the servers were to remove them: domain is the
             // site's JSON list of domains.
             "CREATE TABLE IF NOT EXISTS site_removals (id INTEGER PRIMARY KEY, web_id INTEGER NOT NULL, "
             "host_id INTEGER NOT NULL, domain TEXT NOT NULL, del_web INTEGER NOT NULL, del_db INTEGER NOT NULL, "
             "create_time INTEGER NOT NULL)",
         })},
        {10, "server search", sqlSteps({
             // "host.search" matches its keyword against these two columns:
             // it scans this index, not every whole row.
             "CREATE INDEX IF NOT EXISTS hosts_search ON hosts (name, alias)",
         })},
        {11, "exported packages, batch sql and site tdk", &addSiteToolTables},
        {12, "model accounts, article categories, image albums and the code library", sqlSteps({
             // api: the JSON text of the credentials, sealed with the data
             // folder's secret key (SecretBox).
             "CREATE TABLE IF NOT EXISTS api_accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "type TEXT NOT NULL, alias TEXT NOT NULL DEFAULT '', api TEXT NOT NULL, "
             "create_time INTEGER NOT NULL, up_time INTEGER NOT NULL)",
             // uni_key: the parent's key followed by 6 characters of its own.
             "CREATE TABLE IF NOT EXISTS article_cates (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "uni_key TEXT NOT NULL UNIQUE, create_time INTEGER NOT NULL)",
             "CREATE TABLE IF NOT EXISTS article_cate_links (article_id INTEGER NOT NULL, "
             "cate_id INTEGER NOT NULL, PRIMARY KEY (article_id, cate_id))",
             "CREATE INDEX IF NOT EXISTS article_cate_links_cate ON article_cate_links (cate_id)",
             "CREATE TABLE IF NOT EXISTS image_albums (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "create_time INTEGER NOT NULL)",
             // path: where static_files serves the picture; keywords: a JSON
             // list of texts.
             "CREATE TABLE IF NOT EXISTS images (id INTEGER PRIMARY KEY, album_id INTEGER NOT NULL, "
             "path TEXT NOT NULL, keywords TEXT NOT NULL DEFAULT '[]', create_time INTEGER NOT NULL)",
             "CREATE INDEX IF NOT EXISTS images_album ON images (album_id, id)",
             "CREATE TRIGGER IF NOT EXISTS images_delete_file AFTER DELETE ON images BEGIN "
             "DELETE FROM static_files WHERE path = OLD.path; END",
             "CREATE TRIGGER IF NOT EXISTS image_albums_delete_images AFTER DELETE ON image_albums BEGIN "
             "DELETE FROM images WHERE album_id = OLD.id; END",
             "CREATE TABLE IF NOT EXISTS code_groups (id INTEGER PRIMARY KEY, name TEXT NOT NULL)",
             // sort 9999: pinned.
             "CREATE TABLE IF NOT EXISTS code_snippets (id INTEGER PRIMARY KEY, gid INTEGER NOT NULL, "
             "content TEXT NOT NULL, sort INTEGER NOT NULL DEFAULT 0)",
             "CREATE INDEX IF NOT EXISTS code_snippets_group ON code_snippets (gid, id)",
             "CREATE TRIGGER IF NOT EXISTS code_groups_delete_snippets AFTER DELETE ON code_groups BEGIN "
             "DELETE FROM code_snippets WHERE gid = OLD.id; END",
         })},
        {13, "articles, keyword library, writing and publish tasks", sqlSteps({
             // keywords: a JSON list of texts; extra: a JSON object of the keys
             // a client sent that have no column, handed back unchanged.
             // Categories through article_cate_links.
             "CREATE TABLE IF NOT EXISTS articles (id INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
             "content TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', "
             "keywords TEXT NOT NULL DEFAULT '[]', status INTEGER NOT NULL DEFAULT 1, msg TEXT NOT NULL DEFAULT '', "
             "thumbnail TEXT NOT NULL DEFAULT '', album_id INTEGER NOT NULL DEFAULT 0, "
             "language TEXT NOT NULL DEFAULT '', author TEXT NOT NULL DEFAULT '', "
             "parent_id INTEGER NOT NULL DEFAULT 0, extra TEXT NOT NULL DEFAULT '{}', "
             "create_time INTEGER NOT NULL DEFAULT 0, update_time INTEGER NOT NULL DEFAULT 0)",
             "CREATE INDEX IF NOT EXISTS articles_status ON articles (status, id)",
             "CREATE TRIGGER IF NOT EXISTS articles_delete_links AFTER DELETE ON articles BEGIN "
             "DELETE FROM article_cate_links WHERE article_id = OLD.id; END",
             // The keyword library; group 1 is built in.
             "CREATE TABLE IF NOT EXISTS keyword_groups (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "create_time INTEGER NOT NULL DEFAULT 0)",
             "INSERT OR IGNORE INTO keyword_groups (id, name) VALUES (1, '默认分组')",
             "CREATE TABLE IF NOT EXISTS keywords (id INTEGER PRIMARY KEY, group_id INTEGER NOT NULL, "
             "name TEXT NOT NULL, create_time INTEGER NOT NULL DEFAULT 0)",
             "CREATE INDEX IF NOT EXISTS keywords_group ON keywords (group_id, id)",
             "INSERT OR IGNORE INTO keywords (id, group_id, name) VALUES (1, 1, '网站建设'), (2, 1, 'SEO优化'), "
             "(3, 1, '云服务器'), (4, 1, '域名'), (5, 1, '内容营销')",
             "CREATE TRIGGER IF NOT EXISTS keyword_groups_delete_keywords AFTER DELETE ON keyword_groups BEGIN "
             "DELETE FROM keywords WHERE group_id = OLD.id; END",
             // An article a model is to write: the account, the writing
             // script and the step of the task due at due_ms (Unix ms); the
             // row goes once the article is written.
             "CREATE TABLE IF NOT EXISTS article_writes (article_id INTEGER PRIMARY KEY, api_id INTEGER NOT NULL, "
             "script TEXT NOT NULL DEFAULT '', step INTEGER NOT NULL DEFAULT 0, due_ms INTEGER NOT NULL DEFAULT 0, "
             "create_time INTEGER NOT NULL DEFAULT 0)",
             // A publish batch as "article.publish.start" received it
             // (settings: the PublishSettings JSON), its articles still
             // waiting to be written, and the publish tasks (one per
             // article and site; status -1 failed, 0 waiting, 1 published;
             // schedule: the daily schedule JSON).
             "CREATE TABLE IF NOT EXISTS publish_batches (id INTEGER PRIMARY KEY, gid INTEGER NOT NULL DEFAULT 0, "
             "title TEXT NOT NULL DEFAULT '', settings TEXT NOT NULL DEFAULT '{}', "
             "create_time INTEGER NOT NULL DEFAULT 0)",
             "CREATE TABLE IF NOT EXISTS publish_batch_articles (batch_id INTEGER NOT NULL, "
             "article_id INTEGER NOT NULL, PRIMARY KEY (batch_id, article_id))",
             "CREATE INDEX IF NOT EXISTS publish_batch_articles_article ON publish_batch_articles (article_id)",
             "CREATE TABLE IF NOT EXISTS publish_tasks (id INTEGER PRIMARY KEY, batch_id INTEGER NOT NULL, "
             "article_id INTEGER NOT NULL, web_id INTEGER NOT NULL, status INTEGER NOT NULL DEFAULT 0, "
             "msg TEXT NOT NULL DEFAULT '', schedule TEXT NOT NULL DEFAULT '{}', send_time TEXT NOT NULL DEFAULT '', "
             "create_time INTEGER NOT NULL DEFAULT 0)",
             "CREATE INDEX IF NOT EXISTS publish_tasks_web ON publish_tasks (web_id, status)",
             "CREATE INDEX IF NOT EXISTS publish_tasks_article ON publish_tasks (article_id)",
         })},
        {15, "batch tasks on articles", sqlSteps({
             // A batch task on an article ("配图", "改写", "人性化"; arg: its
             // settings JSON) at its step, due at due_ms (Unix ms); msg its
             // progress or, once failed is 1, its error, kept until stopped.
             // The article's own status stays; the row goes once done.
             "CREATE TABLE IF NOT EXISTS article_tasks (article_id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "arg TEXT NOT NULL DEFAULT '', step INTEGER NOT NULL DEFAULT 0, due_ms INTEGER NOT NULL DEFAULT 0, "
             "msg TEXT NOT NULL DEFAULT '', failed INTEGER NOT NULL DEFAULT 0, create_time INTEGER NOT NULL DEFAULT 0)",
             "CREATE INDEX IF NOT EXISTS article_tasks_due ON article_tasks (failed, due_ms)",
             "CREATE TRIGGER IF NOT EXISTS articles_delete_tasks AFTER DELETE ON articles BEGIN "
             "DELETE FROM article_tasks WHERE article_id = OLD.id; END",
         })},
        {16, "publish runner, keyword group settings and keyword counts", &addPublishingColumns},
        {17, "site code records and the sites that carry them", &addSiteCodeRecords},
        {18, "products, product categories and tags, and what product tasks published", sqlSteps({
             // uni_key: the parent's key followed by 6 characters of its own.
             "CREATE TABLE IF NOT EXISTS product_cates (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
             "uni_key TEXT NOT NULL UNIQUE, create_time INTEGER NOT NULL DEFAULT 0)",
             "CREATE TABLE IF NOT EXISTS product_tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
             "create_time INTEGER NOT NULL DEFAULT 0)",
             // Prices and stock as they came (numbers are answered as numbers);
             // image: where static_files serves the picture, or ''; web_id:
             // the site a product was imported from (0: a file).
             "CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY, web_id INTEGER NOT NULL DEFAULT 0, "
             "title TEXT NOT NULL, image TEXT NOT NULL DEFAULT '', currency TEXT NOT NULL DEFAULT '', "
             "min_price TEXT NOT NULL DEFAULT '', max_price TEXT NOT NULL DEFAULT '', "
             "stock_quantity TEXT NOT NULL DEFAULT '', sku TEXT NOT NULL DEFAULT '', "
             "create_time INTEGER NOT NULL DEFAULT 0)",
             "CREATE INDEX IF NOT EXISTS products_sku ON products (sku)",
             "CREATE INDEX IF NOT EXISTS products_image ON products (image)",
             "CREATE TABLE IF NOT EXISTS product_cate_links (product_id INTEGER NOT NULL, cate_id INTEGER NOT NULL, "
             "PRIMARY KEY (product_id, cate_id))",
             "CREATE INDEX IF NOT EXISTS product_cate_links_cate ON product_cate_links (cate_id, product_id)",
             "CREATE TABLE IF NOT EXISTS product_tag_links (product_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, "
             "PRIMARY KEY (product_id, tag_id))",
             "CREATE INDEX IF NOT EXISTS product_tag_links_tag ON product_tag_links (tag_id, product_id)",
             // A picture goes with the last product that shows it.
             "CREATE TRIGGER IF NOT EXISTS products_delete_links AFTER DELETE ON products BEGIN "
             "DELETE FROM product_cate_links WHERE product_id = OLD.id; "
             "DELETE FROM product_tag_links WHERE product_id = OLD.id; "
             "DELETE FROM static_files WHERE OLD.image <> '' AND path = OLD.image "
             "AND NOT EXISTS (SELECT 1 FROM products WHERE image = OLD.image); END",
             // The price each site got a product at from the last publish task.
             "CREATE TABLE IF NOT EXISTS product_publishes (web_id INTEGER NOT NULL, product_id INTEGER NOT NULL, "
             "price TEXT NOT NULL, publish_time INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (web_id, product_id))",
         })},
        {19, "site tasks, package exports and product tasks kept across restarts", sqlSteps({
             // A task on a site (SiteTasks): the texts of its steps (a JSON
             // list), the one the site shows, when the next is due (Unix ms)
             // and what the end writes (a JSON object of "status", "ssl",
             // "tip", each only when set). The row goes when the task ends.
             "CREATE TABLE IF NOT EXISTS site_tasks (web_id INTEGER PRIMARY KEY, steps TEXT NOT NULL, "
             "step INTEGER NOT NULL DEFAULT 0, due_ms INTEGER NOT NULL, ending TEXT NOT NULL DEFAULT '{}')",
             "CREATE INDEX IF NOT EXISTS site_tasks_due ON site_tasks (due_ms)",
             "CREATE TRIGGER IF NOT EXISTS web_delete_site_task AFTER DELETE ON web BEGIN "
             "DELETE FROM site_tasks WHERE web_id = OLD.id; END",
             // A site being exported as a package (SiteExports): the request
             // as a JSON object, due at due_ms. A deleted site takes its
             // export and the cover kept for it along.
             "CREATE TABLE IF NOT EXISTS site_exports (web_id INTEGER PRIMARY KEY, request TEXT NOT NULL, "
             "due_ms INTEGER NOT NULL)",
             "CREATE TRIGGER IF NOT EXISTS web_delete_site_export AFTER DELETE ON web BEGIN "
             "DELETE FROM static_files WHERE path LIKE '/static/pack/%' AND path = "
             "(SELECT json_extract(request, '$.cover') FROM site_exports WHERE web_id = OLD.id); "
             "DELETE FROM site_exports WHERE web_id = OLD.id; END",
             // Product tasks ("import" or "publish") at their step, with the
             // message they show; a publish task's price rule as it came
             // (diff, rate) and its products (selection: a JSON object of
             // "cate_id", "tag_id", "check", "uncheck"). done: ended, listed
             // with its last message until closed; seeded: steps only.
             "CREATE TABLE IF NOT EXISTS product_tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT NOT NULL, "
             "web_id INTEGER NOT NULL, title TEXT NOT NULL, diff TEXT NOT NULL DEFAULT '0', "
             "rate TEXT NOT NULL DEFAULT '1', selection TEXT NOT NULL DEFAULT '{}', step INTEGER NOT NULL DEFAULT 0, "
             "msg TEXT NOT NULL DEFAULT '', done INTEGER NOT NULL DEFAULT 0, seeded INTEGER NOT NULL DEFAULT 0)",
         })},
        {20, "articles of unfinished imports", sqlSteps({
             // An article of an import written in batches that has not
             // finished yet (StagedImport), with the import's random id.
             "CREATE TABLE IF NOT EXISTS article_import_rows (article_id INTEGER PRIMARY KEY, "
             "import_id INTEGER NOT NULL)",
             "CREATE INDEX IF NOT EXISTS article_import_rows_import ON article_import_rows (import_id)",
             "CREATE TRIGGER IF NOT EXISTS articles_delete_import_rows AFTER DELETE ON articles BEGIN "
             "DELETE FROM article_import_rows WHERE article_id = OLD.id; END",
         })},
        {21, "the article as its batch task found it", &addArticleTaskState},
    };
    return list;
}

} // namespace moorcell
