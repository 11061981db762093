#pragma once

#include "service/Map.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class ScriptedService;
class SiteListPage;

namespace Ui {
class TestApp;
}

// Site list fixtures for tests that act on the list's rows and selection.
namespace SiteListFixture {

// A SiteRecord of site id ("site<id>.example.com" on server 7, status 1,
// no message, no task, no HTTPS); changes replace or add keys.
Map site(qint64 id, const Map &changes = {});

// The "web.search" reply listing the sites, "total" their number.
QString listReply(const QList<Map> &sites);

// A refusal: {"code": code, "msg": message}.
QString failure(int code, const QString &message);

// Opens "/site/web" over the sites (no groups), waits for its opening load,
// stops its poll and forgets the requests so far: afterwards rows and requests
// change only by what the test does. nullptr when the list did not open.
QPointer<SiteListPage> openQuietList(ScriptedService &service, Ui::TestApp &app, const QList<Map> &sites,
                                     std::optional<Map> argument = std::nullopt);

// The methods the service received, without those ignored (for instance the
// list's own "web.search").
QStringList methodsExcept(const ScriptedService &service, const QStringList &ignored);

} // namespace SiteListFixture
