/*
 * Names the Qt application before startApplication runs, then returns the event loop's exit code.
 */
#include "shell/Startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    startApplication(app);
    return app.exec();
}
