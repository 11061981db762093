// Process start to a signed-in, loaded home page (the start-up authentication
// passed, the home page's three lists loaded) against the first paint of a
// minimal Qt Widgets window. Every run gets a fresh home copied from one
// prepared with the service program: a store that holds an administrator and
// a remembered sign-in. Runs alternate; medians and their ratio are printed.
// Usage: bench_startup_home [runs]   (offscreen platform unless QT_QPA_PLATFORM is set)
//        bench_startup_home --prepare DIR   (only prepares DIR as such a home, for profiling:
//        start tarnwick with HOME=DIR, XDG_CONFIG_HOME=DIR/config, XDG_DATA_HOME=DIR/data)
#include "BenchHome.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return false;
        QFile::setPermissions(target, QFile::permissions(source));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--prepare")
        return Bench::prepareHome(QFile::decodeName(argv[2]), QStringLiteral(MOORCELL_PROGRAM)) ? 0 : 1;
    const int runs = Bench::countArgument(argc, argv, 1, 15);
    const QString dir = QCoreApplication::applicationDirPath();

    QTemporaryDir prepared;
    if (!Bench::prepareHome(prepared.path(), QStringLiteral(MOORCELL_PROGRAM)))
        return 1;

    std::vector<double> home, minimal;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir run;
        if (!copyTree(prepared.path(), run.path()))
            return 1;
        QProcessEnvironment env = Bench::homeEnvironment(run.path());
        env.insert("TARNWICK_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1").arg(Bench::freePort()));
        env.insert("TARNWICK_EXIT_AFTER_HOME_LOADED", "1");
        const double h = Bench::timeToMarker(QStringLiteral(TARNWICK_PROGRAM), env, "home-loaded");
        const double m = Bench::timeToMarker(dir + "/bench_minimal_window", env, "first-paint");
        if (h < 0 || m < 0)
            return 1;
        home.push_back(h);
        minimal.push_back(m);
    }
    const double h = Bench::median(home), m = Bench::median(minimal);
    std::printf("runs: %d\n", runs);
    std::printf("tarnwick start to signed-in, loaded home page, median: %.1f ms\n", h);
    std::printf("minimal Qt Widgets window to first paint, median: %.1f ms\n", m);
    std::printf("ratio (tarnwick home / minimal): %.2f\n", h / m);
    std::printf("target: under 500 ms: %s\n", h < 500 ? "met" : "missed");
    return 0;
}
