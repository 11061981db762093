/*
 * Holds the state of the run in one static struct and announces changes of the current admin and
 * the session key through one shared SessionEvents object. Those two setters store first and emit
 * second, so a slot that calls the getters sees the new value. The other setters store without a
 * signal.
 */
#include "service/Session.h"

namespace {

struct SessionData
{
    Map currentAdmin{{QStringLiteral("id"), qint64(0)}};
    QString sessionKey;
    QString latestVersion;
    StartupState startupState;
    int selectedMenuIndex = 0;
    int selectedSubMenuIndex = 0;
};

SessionData &data()
{
    static SessionData session;
    return session;
}

} // namespace

const Map &currentAdmin()
{
    return data().currentAdmin;
}

void setCurrentAdmin(const Map &admin)
{
    SessionData &d = data();
    // Map equality ignores key order: the same fields in another order leave the stored map as it
    // is and emit nothing.
    if (d.currentAdmin == admin)
        return;
    d.currentAdmin = admin;
    Q_EMIT sessionEvents().currentAdminChanged();
}

const QString &sessionKey()
{
    return data().sessionKey;
}

void setSessionKey(const QString &key)
{
    SessionData &d = data();
    if (d.sessionKey == key)
        return;
    d.sessionKey = key;
    Q_EMIT sessionEvents().sessionKeyChanged();
}

const QString &latestVersion()
{
    return data().latestVersion;
}

void setLatestVersion(const QString &version)
{
    data().latestVersion = version;
}

StartupState &startupState()
{
    return data().startupState;
}

int selectedMenuIndex()
{
    return data().selectedMenuIndex;
}

void setSelectedMenuIndex(int index)
{
    data().selectedMenuIndex = index;
}

int selectedSubMenuIndex()
{
    return data().selectedSubMenuIndex;
}

void setSelectedSubMenuIndex(int index)
{
    data().selectedSubMenuIndex = index;
}

QString appVersion()
{
    return QStringLiteral(TARNWICK_VERSION);
}

void resetSession()
{
    // Going through the setters tells listeners, but only when the value differs. Directly
    // connected slots run before the fields below are reset.
    setCurrentAdmin(Map{{QStringLiteral("id"), qint64(0)}});
    setSessionKey(QString());
    SessionData &d = data();
    d.latestVersion.clear();
    d.startupState = StartupState{};
    d.selectedMenuIndex = 0;
    d.selectedSubMenuIndex = 0;
}

SessionEvents &sessionEvents()
{
    static SessionEvents events;
    return events;
}
