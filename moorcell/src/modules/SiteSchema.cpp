/*
 * Creates the tables for static files, site programs, catalogue, packages, servers, groups and
 * sites in a database that has none of them, then fills in the starting rows. The schema
 * statements run first because the seeding functions insert into the new tables over the same
 * session. Row numbers come from positions in the constant arrays, so array order decides ids,
 * sort order and picture paths. Covers are drawn in code and handed to StaticFiles, while the rows
 * keep only their paths.
 */
#include "SiteSchema.h"

#include "PngImage.h"
#include "StaticFiles.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <string>
#include <vector>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// Run from top to bottom, so an index or a seed row must come after the CREATE TABLE it depends
// on. There is no IF NOT EXISTS: a second run on the same database fails at the first statement.
// The group inserted with id 1 is the one that web.gid defaults to, so the two numbers must stay
// equal. Links such as gid, host_id and cid are plain integers without foreign keys, so SQLite
// does not check that their targets exist.
const char *const tableStatements[] = {
    "CREATE TABLE static_files (path TEXT PRIMARY KEY, content_type TEXT NOT NULL, content BLOB NOT NULL)",

    // The site programs ("app.basic.search") and the online catalogue
    // ("app.agent.search"), in the order of "sort".
    "CREATE TABLE app_basic (id INTEGER PRIMARY KEY, name TEXT NOT NULL, base TEXT NOT NULL, "
    "version TEXT NOT NULL DEFAULT '', md5 TEXT NOT NULL, image TEXT NOT NULL DEFAULT '', "
    "description TEXT NOT NULL DEFAULT '', dep_name TEXT NOT NULL DEFAULT '', dep_site TEXT NOT NULL DEFAULT '', "
    "sort INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE app_categories (id INTEGER PRIMARY KEY, name TEXT NOT NULL, sort INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE app_agent (id INTEGER PRIMARY KEY, cid INTEGER NOT NULL, name TEXT NOT NULL, "
    "base TEXT NOT NULL, version TEXT NOT NULL DEFAULT '', md5 TEXT NOT NULL, image TEXT NOT NULL DEFAULT '', "
    "description TEXT NOT NULL DEFAULT '', dep_name TEXT NOT NULL DEFAULT '', dep_site TEXT NOT NULL DEFAULT '', "
    "preview TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX app_agent_cid ON app_agent (cid)",

    // Packages kept on this machine: the copy is <data dir>/packs/<md5>.zmo.gz.
    "CREATE TABLE app_packs (id INTEGER PRIMARY KEY, md5 TEXT NOT NULL UNIQUE, name TEXT NOT NULL, "
    "file_name TEXT NOT NULL, size INTEGER NOT NULL, create_time INTEGER NOT NULL)",

    // Servers. password is sealed (SecretBox); config is a JSON object.
    "CREATE TABLE hosts (id INTEGER PRIMARY KEY, name TEXT NOT NULL, port INTEGER NOT NULL DEFAULT 22, "
    "ssh_user TEXT NOT NULL DEFAULT 'root', password TEXT NOT NULL DEFAULT '', ssh_id INTEGER NOT NULL DEFAULT 0, "
    "alias TEXT NOT NULL DEFAULT '', panel_name TEXT NOT NULL DEFAULT 'installed', "
    "bt_username TEXT NOT NULL DEFAULT '', bt_status INTEGER NOT NULL DEFAULT 1, cpu INTEGER NOT NULL DEFAULT 0, "
    "mem REAL NOT NULL DEFAULT 0, os TEXT NOT NULL DEFAULT '', config TEXT NOT NULL DEFAULT '{}', "
    "create_time INTEGER NOT NULL DEFAULT 0, up_time INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE web_groups (id INTEGER PRIMARY KEY, name TEXT NOT NULL)",
    "INSERT INTO web_groups (id, name) VALUES (1, '默认分组')",

    // Sites. domain is a JSON list of texts (the first is the main domain);
    // a_pwd is sealed (SecretBox).
    "CREATE TABLE web (id INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', domain TEXT NOT NULL DEFAULT '[]', "
    "gid INTEGER NOT NULL DEFAULT 1, host_id INTEGER NOT NULL DEFAULT 0, app_base TEXT NOT NULL DEFAULT '', "
    "image TEXT NOT NULL DEFAULT '', status INTEGER NOT NULL DEFAULT 0, tip TEXT NOT NULL DEFAULT '', "
    "msg TEXT NOT NULL DEFAULT '', ssl INTEGER NOT NULL DEFAULT 0, ssl_auto INTEGER NOT NULL DEFAULT 0, "
    "a_user TEXT NOT NULL DEFAULT '', a_pwd TEXT NOT NULL DEFAULT '', path TEXT NOT NULL DEFAULT '', "
    "article_remain INTEGER NOT NULL DEFAULT 0, create_time INTEGER NOT NULL DEFAULT 0, "
    "up_time INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX web_host ON web (host_id)",
    "CREATE INDEX web_gid ON web (gid)",
    "CREATE INDEX web_up_time ON web (up_time)",
};

struct BasicProgram
{
    // Stored as name, base and dep_name alike, and also hashed for md5, so renaming a program
    // changes all four columns.
    const char *name;
    const char *version;
    const char *description;
    const char *depSite;
};

// The position, counted from 1, becomes id, sort and picture number: ZBlog is second, so it gets
// id 2 and /static/app/basic/2.png.
const BasicProgram basicPrograms[] = {
    {"WordPress", "6.4.3", "全球使用最广泛的开源建站程序，插件和主题丰富，适合博客、企业站和商城。",
     "https://wordpress.org/"},
    {"ZBlog", "1.7.3", "小巧易用的国产博客程序，支持 PHP 与 ASP 两种版本，适合个人博客与资讯站。",
     "https://www.zblogcn.com/"},
    {"EYouCms", "1.6.5", "基于 ThinkPHP 的企业建站系统，模板标签简单，适合企业官网与展示站。",
     "https://www.eyoucms.com/"},
};

// OnlinePack::cid refers to these by position, counted from 1. Reordering them would move packs to
// other categories without any error.
const char *const categories[] = {"企业官网", "博客资讯", "电商商城", "个人作品"};

struct OnlinePack
{
    // From 1 to the number of categories; 3 means the third entry, "电商商城".
    int cid;
    const char *name;
    // Written to match a BasicProgram name, which is what app_basic.base holds. Nothing checks
    // this, so a rename has to be made in both arrays.
    const char *base;
    const char *version; // "" = none
    bool cover;          // false: no cover picture
    const char *description;
};

// Add new packs at the end. An entry put in the middle shifts the index of all later ones, and
// with it their id, md5, picture path, provider and preview.
const OnlinePack onlinePacks[] = {
    {1, "科技公司官网模板", "WordPress", "1.0.2", true, "简洁大气的科技企业官网，含产品、案例与新闻栏目。"},
    {1, "律师事务所官网", "WordPress", "2.1.0", true, "稳重的律所展示站，含律师团队与业务领域页面。"},
    {1, "装修公司展示站", "EYouCms", "1.3.5", true, "装修案例瀑布流展示，内置在线预约表单。"},
    {1, "机械制造企业站", "EYouCms", "", true, "工业风格企业站，产品参数表与询盘功能。"},
    {1, "教育培训机构官网", "WordPress", "1.2.0", false, "课程、师资与报名一站式展示。"},
    {1, "物流公司官网", "ZBlog", "1.0.0", true, "物流网点与运单查询入口，适合中小物流企业。"},
    {2, "极简个人博客", "ZBlog", "3.2.1", true, "留白充足的阅读体验，专注文字内容。"},
    {2, "科技资讯门户", "WordPress", "2.0.4", true, "多栏目资讯门户，首页焦点图与热门排行。"},
    {2, "美食菜谱博客", "ZBlog", "1.1.0", true, "菜谱步骤卡片式排版，支持食材清单。"},
    {2, "旅游攻略资讯站", "WordPress", "", false, "目的地攻略与游记聚合，地图式导航。"},
    {2, "财经新闻站", "EYouCms", "1.0.7", true, "快讯、深度与行情三大板块。"},
    {2, "游戏攻略站", "ZBlog", "2.3.0", true, "游戏专题页与攻略合集，适合垂直站点。"},
    {3, "服装商城模板", "WordPress", "1.5.0", true, "时尚服装商城，商品多图展示与尺码表。"},
    {3, "数码产品商城", "WordPress", "1.0.2", true, "数码产品参数对比与评测栏目。"},
    {3, "生鲜超市商城", "EYouCms", "2.2.2", false, "生鲜分类导购，支持限时特价专区。"},
    {3, "图书商城", "WordPress", "", true, "图书分类检索与书评展示。"},
    {3, "母婴用品商城", "EYouCms", "1.4.0", true, "温馨配色的母婴商城，含育儿知识栏目。"},
    {3, "跨境电商独立站", "WordPress", "3.0.1", true, "面向海外买家的独立站模板，多币种展示。"},
    {4, "摄影作品集", "WordPress", "1.0.0", true, "大图沉浸式作品展示，支持分组相册。"},
    {4, "设计师作品展示", "ZBlog", "1.2.3", true, "网格式作品墙与项目详情页。"},
    {4, "插画师主页", "ZBlog", "", false, "插画作品与约稿信息展示。"},
    {4, "独立音乐人主页", "WordPress", "1.0.5", true, "专辑、巡演与试听栏目。"},
    {4, "程序员简历站", "EYouCms", "0.9.8", true, "在线简历与项目经历时间线。"},
    {4, "建筑设计作品集", "WordPress", "2.0.0", true, "建筑项目图集与设计说明。"},
};

// Both seeding functions take the index modulo the array's size, so its length may change freely,
// though that recolours covers.
const PngImage::Rgb palette[] = {
    {0x3b, 0x82, 0xc4}, {0x2f, 0xa8, 0x7e}, {0xe0, 0x8a, 0x2e}, {0xc2, 0x4d, 0x5c},
    {0x7a, 0x5c, 0xc7}, {0x2b, 0x9c, 0xb3}, {0x8a, 0x9a, 0x3a}, {0x5d, 0x6b, 0x7d},
};

// Gives 32 lowercase hex digits. Callers pass a short label rather than file content, so the
// result is a repeatable key and not a checksum of a package.
std::string md5Hex(const std::string &text)
{
    Poco::MD5Engine engine;
    engine.update(text);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

void seedBasicPrograms(Poco::Data::Session &session)
{
    int index = 0;
    for (const BasicProgram &program : basicPrograms) {
        ++index;
        std::string image = "/static/app/basic/" + std::to_string(index) + ".png";
        StaticFiles::put(session, image, "image/png",
                         PngImage::cover(240, 180, palette[(index - 1) % std::size(palette)], index));
        // Poco's use() binds a reference that is read when "now" executes the statement, so each
        // value needs a named variable that lives until then.
        std::string name = program.name;
        std::string version = program.version;
        std::string md5 = md5Hex(std::string("basic:") + program.name);
        std::string description = program.description;
        std::string depName = program.name;
        std::string depSite = program.depSite;
        int id = index;
        session << "INSERT INTO app_basic (id, name, base, version, md5, image, description, dep_name, dep_site, "
                   "sort) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            use(id), use(name), use(name), use(version), use(md5), use(image), use(description), use(depName),
            use(depSite), use(id), now;
    }
}

// Categories and packs are both numbered from 1 in array order; that numbering is what makes
// pack.cid match an app_categories id.
void seedCatalogue(Poco::Data::Session &session)
{
    int categoryId = 0;
    for (const char *category : categories) {
        ++categoryId;
        std::string name = category;
        int id = categoryId;
        session << "INSERT INTO app_categories (id, name, sort) VALUES (?, ?, ?)", use(id), use(name), use(id), now;
    }

    int index = 0;
    for (const OnlinePack &pack : onlinePacks) {
        ++index;
        int id = index;
        int cid = pack.cid;
        std::string image;
        // A pack without a cover keeps image as "" and stores no picture. Its number is still used
        // up: pack 5 has none, and the next file is 6.png.
        if (pack.cover) {
            image = "/static/app/" + std::to_string(index) + ".png";
            // With 8 colours, remainder and quotient together differ for each pack: 1 gives colour
            // 1 and 0, 8 gives colour 0 and 1, 9 gives colour 1 and 1.
            StaticFiles::put(session, image, "image/png",
                             PngImage::cover(320, 240, palette[index % std::size(palette)], index / int(std::size(palette))));
        }
        std::string name = pack.name;
        std::string base = pack.base;
        std::string version = pack.version;
        // The index is part of the label, so two packs of the same name would still get different
        // md5 values.
        std::string md5 = md5Hex("agent:" + std::to_string(index) + ":" + pack.name);
        std::string description = pack.description;
        // Every third pack (3, 6, 9 and so on) has no provider, and depSite then stays empty too,
        // so the catalogue holds both kinds of entry.
        std::string depName = index % 3 == 0 ? std::string() : std::string("模板工坊");
        std::string depSite = depName.empty() ? std::string() : std::string("https://templates.example.com/");
        // Packs 1, 5, 9 and so on get a preview address; the others store "".
        std::string preview = index % 4 == 1 ? "https://preview.example.com/" + std::to_string(index) + "/"
                                             : std::string();
        session << "INSERT INTO app_agent (id, cid, name, base, version, md5, image, description, dep_name, "
                   "dep_site, preview, sort) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            use(id), use(cid), use(name), use(base), use(version), use(md5), use(image), use(description),
            use(depName), use(depSite), use(preview), use(id), now;
    }
}

} // namespace

// Meant for one run on an empty database: the seeds use fixed ids, which would collide with
// existing rows. No transaction is opened here, so whether a failure midway undoes the earlier
// steps depends on the caller.
void applySiteSchema(Poco::Data::Session &session)
{
    for (const char *sql : tableStatements)
        session << sql, now;
    seedBasicPrograms(session);
    seedCatalogue(session);
}

} // namespace moorcell
