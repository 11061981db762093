// Process start to the window's first paint: tarnwick against a minimal Qt
// Widgets window, both started the same way, in one run.
// Usage: bench_startup_paint [runs]   (offscreen platform; prints medians and the ratio)
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = Bench::countArgument(argc, argv, 1, 15);
    const QString dir = QCoreApplication::applicationDirPath();

    std::vector<double> app_, minimal;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("TARNWICK_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1").arg(Bench::freePort()));
        env.insert("TARNWICK_EXIT_AFTER_FIRST_PAINT", "1");
        app_.push_back(Bench::timeToMarker(QStringLiteral(TARNWICK_PROGRAM), env, "first-paint"));
        minimal.push_back(Bench::timeToMarker(dir + "/bench_minimal_window", env, "first-paint"));
    }
    const double a = Bench::median(app_), m = Bench::median(minimal);
    std::printf("runs: %d\n", runs);
    std::printf("tarnwick start to first paint, median: %.1f ms\n", a);
    std::printf("minimal Qt Widgets window, median: %.1f ms\n", m);
    std::printf("ratio (tarnwick / minimal): %.2f\n", a / m);
    return 0;
}
