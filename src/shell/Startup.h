#pragma once

#include "service/ServiceStarter.h"

#include <qcoro/qcorotask.h>

class MainWindow;
class QApplication;

// Runs the start-up of the application in its fixed order: the window is
// configured without waiting, the overlay gets its style, the preference store
// opens, the user interface starts on "/", and then the local service starts.
// Returns the main window; nothing here waits for the service (the home
// page's first start-up attempt does).
MainWindow *startApplication(QApplication &app);

// The last steps of the start-up: the user interface starts on "/", then the
// local service. The start is announced first, so that the home page's first
// start-up attempt waits for it.
void startInterfaceAndService(MainWindow *window, ServiceStartOptions options = defaultServiceStartOptions());

// The overlay's look is fixed by OverlayHost; kept as the start-up step it is.
void configureLoadingOverlay();

// Answers a request to close: shows "正在关闭软件", sends "api.exit", dismisses
// the overlay and lets the window close.
QCoro::Task<void> onAppExitRequested(MainWindow *window);
// Makes the window's close requests run onAppExitRequested.
void connectExitRequest(MainWindow *window);
