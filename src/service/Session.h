#pragma once

#include "service/Map.h"

#include <QObject>
#include <QString>

// The session of the run: who is signed in, the key of the session, what the
// start-up has done so far and which menu entry is selected. All of it lives
// on the UI thread for the whole run; nothing here touches a widget.

// The signed-in user ({"id": 0} for nobody, or while no administrator exists).
const Map &currentAdmin();
void setCurrentAdmin(const Map &admin);

// The key text of values the service hands out encrypted for this session;
// empty while no session is open.
const QString &sessionKey();
void setSessionKey(const QString &key);

// The newest version of the application, as the last authentication told it.
const QString &latestVersion();
void setLatestVersion(const QString &version);

// What the start-up of this run has done: "status" turns true once a start-up
// has completed; "time" holds the seconds since the epoch of the last update check.
struct StartupState
{
    bool status = false;
    qint64 time = 0;
};
StartupState &startupState();

// The selected entry of the side navigation and the selected entry of its sub panel.
int selectedMenuIndex();
void setSelectedMenuIndex(int index);
int selectedSubMenuIndex();
void setSelectedSubMenuIndex(int index);

// The application's own version, "25.04.09".
QString appVersion();

// Puts every value above back to its state at start (tests).
void resetSession();

// Tells listeners (the side navigation) that a part of the session changed.
// Each signal fires only when the value really changed.
class SessionEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void currentAdminChanged();
    void sessionKeyChanged();
    void serviceConfigChanged();
};

SessionEvents &sessionEvents();
