/*
 * Closes a main window while the scripted service holds back its reply to "api.exit", which leaves
 * time to check the state in between, then releases the reply and waits for the window to hide.
 */
#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "service/AppSettings.h"
#include "service/ServiceConfig.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QtTest>

// Closing the window tells the service to exit first, under "正在关闭软件".
class TestShutdown final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitRequestSendsApiExitBeforeTheWindowCloses()
    {
        ScriptedService service;
        AppSettings::setServiceBaseUrl(service.baseUrl());
        setServiceConfig(Map{{"open_article", true}});
        // Must be held before close(): with an immediate reply the window might be gone before the
        // overlay is checked.
        service.hold("api.exit");

        Ui::TestApp app;
        MainWindow *window = app.window();
        connectExitRequest(window);
        QVERIFY(!window->close()); // the close request is answered asynchronously
        QVERIFY(window->isVisible());

        QVERIFY(service.waitForRequest("api.exit"));
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Loading, "正在关闭软件"));
        QVERIFY(window->isVisible());

        service.release("api.exit");
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(service.count("api.exit"), 1);
    }
};

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
