#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Starting the local service at application start.
//
// Asks a service that already answers for its process id and ends that
// process (only when it is the service program or another instance of this
// application, never this process), then loads the service library from the
// asset folders and calls its export "start"; when that fails, starts the
// service program from the same folders and sets startupErrorText().
struct ServiceStartOptions
{
    QStringList assetDirs;      // folders searched in order
    QString libraryBaseName = QStringLiteral("moorcell_svc");
    QString programName = QStringLiteral("moorcell");
    QString baseUrl;            // where the service must listen (its port is passed on)
};

ServiceStartOptions defaultServiceStartOptions();

QCoro::Task<void> startLocalService(ServiceStartOptions options = defaultServiceStartOptions());

// Loads the service library of the options on a thread of its own, without
// calling "start", so that the application sets up its window meanwhile; the
// next startLocalService with the same folders and name waits for that load
// and uses it. While a preload waits for its start, later calls do nothing.
void preloadServiceLibrary(const ServiceStartOptions &options = defaultServiceStartOptions());

// The first start-up attempt of the run talks to the service only once it has
// been started: announceLocalServiceStart() marks a start as coming (the user
// interface starts before it), startLocalService marks it under way and, when
// it returns (old service ended or none, ours started or startupErrorText()
// set), finished.
void announceLocalServiceStart();
bool isLocalServiceStarting();
// Completes once no start is announced or under way (at once when none is).
QCoro::Task<void> localServiceStarted();

// "启动异常，请联系客服。" once starting the library failed; empty before.
const QString &startupErrorText();
void setStartupErrorText(const QString &text);

// Whether a process may be ended at the request of a running service: it must
// not be this process, must belong to this user, and its executable must be
// the service program or this application.
bool mayEndServiceProcess(qint64 pid);

// Whether a process has ended: gone, or a zombie waiting for its parent
// (either way it no longer holds its sockets).
bool processGone(qint64 pid);

// The process id of the service program that the last fallback started
// (0 when none was started); lets tests stop it.
qint64 lastStartedServiceProgramPid();
// The absolute path of the service library whose "start" was called (empty when none).
QString startedServiceLibraryPath();
