#include "InstallSchema.h"

#include "PngImage.h"
#include "StaticFiles.h"

#include <string>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

const char *const tableStatements[] = {
    // A site being built ("web.add"): its step, when the next one is due
    // (milliseconds since the epoch) and what the build needs besides the
    // site: the HTTPS choice, the administrator's e-mail, the package file
    // and the request's "ssl" (a bulk install), which is only recorded.
    "CREATE TABLE IF NOT EXISTS site_builds (web_id INTEGER PRIMARY KEY, step INTEGER NOT NULL, "
    "due_ms INTEGER NOT NULL, ssl_auto INTEGER NOT NULL DEFAULT 0, a_email TEXT NOT NULL DEFAULT '', "
    "app_pack TEXT NOT NULL DEFAULT '', bulk INTEGER NOT NULL DEFAULT 0)",
    "CREATE TRIGGER IF NOT EXISTS web_delete_build AFTER DELETE ON web BEGIN "
    "DELETE FROM site_builds WHERE web_id = OLD.id; "
    "DELETE FROM static_files WHERE path = OLD.image AND OLD.image LIKE '/static/web/%'; END",

    // Banner advertisements by position ("ad.search"); click_url is a path
    // the service serves, made absolute for the caller.
    "CREATE TABLE IF NOT EXISTS ads (id INTEGER PRIMARY KEY, position TEXT NOT NULL, img_url TEXT NOT NULL, "
    "click_url TEXT NOT NULL, sort INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS ads_position ON ads (position, sort)",

    // CDN accounts ("cdn.account.*"); api_key sealed (SecretBox).
    "CREATE TABLE IF NOT EXISTS cdn_accounts (id INTEGER PRIMARY KEY, base TEXT NOT NULL, name TEXT NOT NULL, "
    "account TEXT NOT NULL, api_key TEXT NOT NULL, create_time INTEGER NOT NULL, up_time INTEGER NOT NULL)",
};

struct Banner
{
    const char *title;
    const char *offer;
    PngImage::Rgb colour;
};

const Banner serverBanners[] = {
    {"香港轻量云服务器", "2核4G · 5M带宽 · 免备案，建站首选", {0x2f, 0x6f, 0xd0}},
    {"美国高防服务器", "硬防 100G · 独立IP · 适合外贸站群", {0xc2, 0x4d, 0x5c}},
    {"日本 CN2 云服务器", "三网直连 · 低延迟 · 按月付费", {0x2f, 0xa8, 0x7e}},
    {"新加坡独立服务器", "8核16G · 1T SSD · 不限流量", {0x7a, 0x5c, 0xc7}},
};

std::string bannerPage(const Banner &banner)
{
    return std::string("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") + banner.title
           + "</title><style>body{font-family:sans-serif;margin:4em auto;max-width:40em;color:#333}"
             "h1{font-size:1.6em}</style></head><body><h1>"
           + banner.title + "</h1><p>" + banner.offer
           + "</p><p>本页由本机服务提供，仅作演示：服务器推荐的链接在此打开。</p></body></html>\n";
}

void seedBanners(Poco::Data::Session &session)
{
    int index = 0;
    for (const Banner &banner : serverBanners) {
        ++index;
        const std::string stem = "/static/ad/host_1_" + std::to_string(index);
        std::string image = stem + ".png";
        std::string page = stem + ".html";
        StaticFiles::put(session, image, "image/png", PngImage::cover(350, 200, banner.colour, index));
        StaticFiles::put(session, page, "text/html; charset=utf-8", bannerPage(banner));
        std::string position = "host_1";
        int id = index;
        session << "INSERT OR REPLACE INTO ads (id, position, img_url, click_url, sort) VALUES (?, ?, ?, ?, ?)",
            use(id), use(position), use(image), use(page), use(id), now;
    }
}

} // namespace

// Safe to run again on a store that has it already.
void applyInstallSchema(Poco::Data::Session &session)
{
    for (const char *sql : tableStatements)
        session << sql, now;
    seedBanners(session);
}

} // namespace moorcell
