// Process start to the window's first paint: tarnwick against a minimal Qt
// Widgets window, both started the same way, in one run.
// Usage: bench_startup_paint [runs]   (offscreen platform; prints medians and the ratio)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

double timeToFirstPaint(const QString &program, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    process.start();
    double elapsed = -1;
    while (process.waitForReadyRead(20000)) {
        const QByteArray out = process.readAllStandardOutput();
        if (out.contains("first-paint")) {
            elapsed = t.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return elapsed;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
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
        env.insert("TARNWICK_SERVICE_URL", QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
        env.insert("TARNWICK_EXIT_AFTER_FIRST_PAINT", "1");
        app_.push_back(timeToFirstPaint(QStringLiteral(TARNWICK_PROGRAM), env));
        minimal.push_back(timeToFirstPaint(dir + "/bench_minimal_window", env));
    }
    const double a = median(app_), m = median(minimal);
    std::printf("runs: %d\n", runs);
    std::printf("tarnwick start to first paint, median: %.1f ms\n", a);
    std::printf("minimal Qt Widgets window, median: %.1f ms\n", m);
    std::printf("ratio (tarnwick / minimal): %.2f\n", a / m);
    return 0;
}
