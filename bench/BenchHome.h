#pragma once

// A home folder like a returning operator's, for the benchmarks that run the
// application over one: the service's store with an administrator (and
// whatever a benchmark seeds into it), the service key and the remembered
// sign-in. The service program prepares it; the application, run as a
// program or in this process, then starts its service over the same store.

#include "service/Map.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class MainWindow;
class QApplication;

namespace Bench {

// The environment of a program run over home (offscreen unless
// QT_QPA_PLATFORM is set): its settings, its service's store and key there.
QProcessEnvironment homeEnvironment(const QString &home);
// A new home in a temporary folder (removed when the process ends) for this
// process: the variables of homeEnvironment, the application's names and a
// free port for its service. Called before the application object is made.
QString useNewHome();

// Starts the service program over home, sets up the first administrator,
// signs in and keeps the token as the remembered sign-in, runs seed (when
// given: the program then has its test methods, and seed calls it through
// this process's client), then ends the program. False (with the reason
// printed) when any step failed.
bool prepareHome(const QString &home, const QString &serviceProgram, const std::function<bool()> &seed = {});

// Starts the application in this process over the home of useNewHome() as its
// program starts, the service library taken from serviceLibrary's folder,
// and waits until the signed-in home page has loaded; its window, or nullptr
// (printed) when it did not come.
MainWindow *startApplicationAtHome(QApplication &app, const QString &serviceLibrary);

// Calls the service count times with request(n) for n = 0 .. count-1, a few
// calls in flight at a time; false when any answer was not code 0 (printed).
QCoro::Task<bool> seedRecords(int count, std::function<Map(int)> request);

} // namespace Bench
