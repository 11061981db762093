#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// For end-to-end tests that need built sites (publish settings, publish
// tasks): adds a server with the panel installed and builds one site per
// domain on it through "web.add" with the first site program, waiting until
// the service has built each (status 1). Sends through the application's
// client, so the caller has signed in (signInToMoorcell) and set the
// "access_token" preference. Gives the sites' ids in domain order, or an
// empty list when any step failed. A short "site_build_step_ms" setting of
// the runner keeps the wait short.
QList<qint64> buildSitesOnMoorcell(const QString &serverAddress, const QStringList &domains);
