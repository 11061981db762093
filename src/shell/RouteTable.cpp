/*
 * Turns a route name and an optional argument map into a newly built page. One static table pairs
 * the names with closures, and small helpers make those closures, adapting the optional map to
 * what a page's constructor takes: the map, nothing, a record, or single keys read out of it.
 * generateRoute() scans the table and calls the matching closure, while routeNames() lists the
 * same table, so the two cannot disagree about which routes exist. The page comes back as a raw
 * pointer and no parent is passed to it, so the caller has to take it over.
 */
#include "shell/RouteTable.h"

#include "code/library/CodeGroupPage.h"
#include "code/library/CodeListPage.h"
#include "code/sites/SiteCodeDetailPage.h"
#include "code/sites/SiteCodePage.h"
#include "content/categories/ArticleCategoryPage.h"
#include "content/editor/ArticleEditPage.h"
#include "content/articles/ArticleListPage.h"
#include "content/images/ImageAlbumPage.h"
#include "content/images/ImageListPage.h"
#include "content/keywords/KeywordGroupPage.h"
#include "content/keywords/KeywordListPage.h"
#include "products/categories/ProductCategoryPage.h"
#include "products/list/ProductListPage.h"
#include "products/categories/ProductTagPage.h"
#include "products/publish/ProductTaskPage.h"
#include "servers/KeyPairPage.h"
#include "servers/ServerListPage.h"
#include "shell/LoginPage.h"
#include "shell/UserManagePage.h"
#include "sites/AppListPage.h"
#include "sites/cdn/CloudflarePage.h"
#include "sites/HomePage.h"
#include "sites/install/InstallPage.h"
#include "sites/tools/SiteDetailPage.h"
#include "sites/tools/SiteGroupPage.h"
#include "sites/list/SiteListPage.h"
#include "sites/tools/batch/SiteSqlPage.h"
#include "sites/tools/batch/SiteTdkPage.h"
#include "writing/accounts/ApiAccountPage.h"
#include "writing/tasks/PublishTaskPage.h"

#include <QList>

#include <functional>

namespace {

using Argument = std::optional<Map>;
using Builder = std::function<Page *(const Argument &)>;

// One table row. The closure runs on each lookup that matches, so two visits to a route give two
// separate pages.
struct Route
{
    QString name;
    Builder build;
};

// Pages that receive the navigation's map itself, or their default when none was given.
template<typename P>
Builder withMap()
{
    // An empty map still counts as given: it reaches the page unchanged, and defaultArgument() is
    // asked for only when there is no map at all.
    return [](const Argument &argument) -> Page * {
        return new P(argument ? *argument : P::defaultArgument());
    };
}

// Pages that take no argument: a map given to them is ignored.
template<typename P>
Builder withoutArgument()
{
    return [](const Argument &) -> Page * { return new P(); };
}

// Pages that need a record: without one they get an empty record.
template<typename P>
Builder withRecord()
{
    // The page cannot tell "no argument" from "an empty map", since both arrive as an empty
    // record.
    return [](const Argument &argument) -> Page * { return new P(argument.value_or(Map{})); };
}

// Single keys read from the navigation's map (a missing map counts as empty).
// A key that is missing or null, or holds a value of another type, gives the default.
Map mapKey(const Argument &argument, const QString &key)
{
    if (!argument)
        return {};
    const QVariant value = argument->value(key);
    return isMapValue(value) ? toMap(value) : Map{};
}

QString textKey(const Argument &argument, const QString &key)
{
    if (!argument)
        return {};
    const QVariant value = argument->value(key);
    // The type is tested first because toString() would also convert numbers: a "keyword" of 5
    // gives an empty string here, not "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

qint64 integerKey(const Argument &argument, const QString &key)
{
    if (!argument)
        return 0;
    const QVariant value = argument->value(key);
    // Without the test, toLongLong() would parse text as well and turn "12" into 12.
    return isIntegerValue(value) ? value.toLongLong() : 0;
}

template<typename P>
Builder withGroupAndKeyword(const QString &groupKey)
{
    // The key is captured by value because the closure lives on in the static table after this
    // call has returned. With "album" the page gets the map under "album" and the text under
    // "keyword".
    return [groupKey](const Argument &argument) -> Page * {
        return new P(mapKey(argument, groupKey), textKey(argument, QStringLiteral("keyword")));
    };
}

const QList<Route> &routes()
{
    // Built on the first call and shared from then on. The order of the rows is the order
    // routeNames() reports; lookups don't depend on it as long as the names stay unique.
    static const QList<Route> table{
        {QStringLiteral("/"), withMap<HomePage>()},
        {QStringLiteral("/app_list"), withoutArgument<AppListPage>()},
        {QStringLiteral("/login"), withoutArgument<LoginPage>()},
        {QStringLiteral("/install"), withRecord<InstallPage>()},
        {QStringLiteral("/site/web"), withMap<SiteListPage>()},
        {QStringLiteral("/site/web_detail"), withRecord<SiteDetailPage>()},
        {QStringLiteral("/site/web_group"), withoutArgument<SiteGroupPage>()},
        {QStringLiteral("/site/web_run_sql"), withMap<SiteSqlPage>()},
        {QStringLiteral("/site/web_run_tdk"), withMap<SiteTdkPage>()},
        {QStringLiteral("/site/rsa"), withoutArgument<KeyPairPage>()},
        {QStringLiteral("/site/host"), withoutArgument<ServerListPage>()},
        {QStringLiteral("/site/cdn"), withoutArgument<CloudflarePage>()},
        {QStringLiteral("/article"), withMap<ArticleListPage>()},
        {QStringLiteral("/article/edit"), withMap<ArticleEditPage>()},
        {QStringLiteral("/article/cate"), withoutArgument<ArticleCategoryPage>()},
        {QStringLiteral("/keyword"), withoutArgument<KeywordGroupPage>()},
        {QStringLiteral("/article/keyword/list"), withGroupAndKeyword<KeywordListPage>(QStringLiteral("group"))},
        {QStringLiteral("/api"), withoutArgument<ApiAccountPage>()},
        {QStringLiteral("/image"), withoutArgument<ImageAlbumPage>()},
        {QStringLiteral("/article/image/list"), withGroupAndKeyword<ImageListPage>(QStringLiteral("album"))},
        {QStringLiteral("/code"), withoutArgument<CodeGroupPage>()},
        {QStringLiteral("/code/web"), withoutArgument<SiteCodePage>()},
        {QStringLiteral("/code/web_detail"),
         [](const Argument &argument) -> Page * {
             // A missing or non-integer "code_id" opens the page with id 0.
             return new SiteCodeDetailPage(integerKey(argument, QStringLiteral("code_id")));
         }},
        {QStringLiteral("/article/code/list"), withGroupAndKeyword<CodeListPage>(QStringLiteral("group"))},
        {QStringLiteral("/article/publish"), withMap<PublishTaskPage>()},
        {QStringLiteral("/product"), withMap<ProductListPage>()},
        {QStringLiteral("/product/cate"), withoutArgument<ProductCategoryPage>()},
        {QStringLiteral("/product/tag"), withoutArgument<ProductTagPage>()},
        {QStringLiteral("/product/cron"), withoutArgument<ProductTaskPage>()},
        {QStringLiteral("/setting/admin"), withoutArgument<UserManagePage>()},
    };
    return table;
}

} // namespace

QStringList routeNames()
{
    QStringList names;
    for (const Route &route : routes())
        names.append(route.name);
    return names;
}

Page *generateRoute(const QString &name, const std::optional<Map> &argument)
{
    for (const Route &route : routes()) {
        // The comparison is exact and case-sensitive, so "/article/" does not find "/article". The
        // route "/" without a map also differs from the fallback below: its closure passes
        // HomePage::defaultArgument(), the fallback passes std::nullopt.
        if (route.name == name)
            return route.build(argument);
    }
    // An unknown name (a misspelt route, or none) opens the home page without any map.
    return new HomePage(std::nullopt);
}
