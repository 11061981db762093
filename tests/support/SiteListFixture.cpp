/*
 * Builds site records and scripted replies, and opens the site list page in a state where it sends
 * nothing by itself. Records from site() pass through listReply() into the scripted service, and
 * openQuietList() then opens the route, waits for the load to end, stops the poll timer and clears
 * the recorded requests. After that, methodsExcept() shows what a test's own actions sent. The
 * replies have to be scripted before the route opens, because the page asks for them while it
 * loads.
 */
#include "support/SiteListFixture.h"

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "service/Json.h"
#include "sites/list/SiteListPage.h"

#include <QTest>
#include <QTimer>

namespace SiteListFixture {

Map site(qint64 id, const Map &changes)
{
    const QString domain = QStringLiteral("site%1.example.com").arg(id);
    Map record{{QStringLiteral("id"), id},
               {QStringLiteral("title"), domain},
               {QStringLiteral("domain"), QVariantList{domain}},
               {QStringLiteral("gid"), qint64(0)},
               {QStringLiteral("host_id"), qint64(7)},
               {QStringLiteral("host_name"), QStringLiteral("203.0.113.10")},
               {QStringLiteral("app_base"), QStringLiteral("WordPress")},
               {QStringLiteral("image"), QString()},
               {QStringLiteral("status"), qint64(1)},
               {QStringLiteral("tip"), QString()},
               {QStringLiteral("msg"), QString()},
               {QStringLiteral("ssl"), false},
               {QStringLiteral("ssl_auto"), qint64(0)}};
    // The changes go in after the defaults, so a test that passes only a "status" of 0 still gets
    // the title, domain and host from above.
    for (const auto &[key, value] : changes)
        record.insert(key, value);
    return record;
}

QString listReply(const QList<Map> &sites)
{
    QVariantList list;
    for (const Map &s : sites)
        list.append(QVariant::fromValue(s));
    return Json::stringify(Map{{QStringLiteral("code"), 0},
                               {QStringLiteral("msg"), QString()},
                               {QStringLiteral("web_list"), list},
                               {QStringLiteral("total"), qint64(sites.size())}});
}

QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{QStringLiteral("code"), code}, {QStringLiteral("msg"), message}});
}

QPointer<SiteListPage> openQuietList(ScriptedService &service, Ui::TestApp &app, const QList<Map> &sites,
                                     std::optional<Map> argument)
{
    service.reply(QStringLiteral("web.search"), listReply(sites));
    service.reply(QStringLiteral("web.group.search"), QStringLiteral(R"({"code":0,"msg":"","group_list":[]})"));
    app.open(QStringLiteral("/site/web"), std::move(argument));
    QPointer<SiteListPage> page = qobject_cast<SiteListPage *>(app.topPage());
    if (!page || !service.waitForRequest(QStringLiteral("web.group.search")) || !Ui::waitForOverlayGone())
        return nullptr;
    // The event loop runs during this wait and may delete the page; the QPointer then turns null
    // and the wait fails instead of reading a dead object.
    if (!QTest::qWaitFor([&] { return page && !page->isLoading(); }))
        return nullptr;
    page->pollTimer()->stop();
    // Stopping the timer does not end a poll that is already under way. Its request has to finish
    // before the list is cleared, or it would show up among the requests the test counts.
    if (!QTest::qWaitFor([&] { return page && !page->isPolling(); }) || !service.waitForIdle())
        return nullptr;
    service.clearRequests();
    return page;
}

QStringList methodsExcept(const ScriptedService &service, const QStringList &ignored)
{
    QStringList out;
    for (const QString &method : service.methods()) {
        if (!ignored.contains(method))
            out.append(method);
    }
    return out;
}

} // namespace SiteListFixture
