// Round trip of one LocalServiceClient call to moorcell, against a minimal
// Poco HTTP client sending the same multipart request to the same moorcell.
// Rounds alternate (client, Poco, Qt, client, ...) so that drift of the machine
// falls on every side alike. "Qt" is a bare QNetworkAccessManager posting the
// client's encoded body, awaited the same way: the floor of Qt's network stack.
// Usage: bench_client_roundtrip [iterations]   (prints the medians and the ratios)
#include "BenchSupport.h"

#include "service/AppSettings.h"
#include "service/LocalServiceClient.h"
#include "service/ServiceConfig.h"
#include "service/Utf8.h"

#include "support/ApiFormPost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;

struct Times
{
    std::vector<double> client;
    std::vector<double> poco;
    std::vector<double> qt;
};

double pocoRound(Poco::Net::HTTPClientSession &session)
{
    QElapsedTimer t;
    t.start();
    postApiForm(session, {{"method", "api.pid.get"}, {"page", "1"}, {"keywords", "a"}, {"keywords", "b"}},
                Poco::Net::HTMLForm::ENCODING_MULTIPART);
    return t.nsecsElapsed() / 1000.0;
}

// The request both clients send.
Map pidRequest()
{
    return Map{{"method", "api.pid.get"}, {"page", 1}, {"keywords", QVariantList{"a", "b"}}};
}

QCoro::Task<Times> alternatedRounds(int port, int n)
{
    Times times;
    Poco::Net::HTTPClientSession session("127.0.0.1", Poco::UInt16(port));
    session.setKeepAlive(true);

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    const LocalServiceClient::Encoded encoded = LocalServiceClient::encode(pidRequest(), "bench-boundary");
    QNetworkRequest request(QUrl(AppSettings::serviceBaseUrl() + str("/api_v1")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, encoded.contentType);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    for (int i = 0; i < n; ++i) {
        Map m = pidRequest();
        QElapsedTimer t;
        t.start();
        co_await LocalServiceClient::instance().request(m);
        times.client.push_back(t.nsecsElapsed() / 1000.0);

        times.poco.push_back(pocoRound(session));

        t.start();
        QNetworkReply *reply = manager.post(request, encoded.body);
        co_await reply;
        reply->readAll();
        reply->deleteLater();
        times.qt.push_back(t.nsecsElapsed() / 1000.0);
    }
    co_return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = Bench::countArgument(argc, argv, 10, 500);

    QTemporaryDir data;
    QProcess moorcell;
    moorcell.setProgram(QStringLiteral(MOORCELL_PROGRAM));
    moorcell.setArguments({"--port", "0", "--data-dir", data.path()});
    moorcell.start();
    if (!moorcell.waitForReadyRead(10000)) {
        std::fprintf(stderr, "moorcell did not start\n");
        return 1;
    }
    const QByteArray line = moorcell.readLine().trimmed();
    const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
    AppSettings::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));

    // Initialise the service once so that both clients measure plain calls.
    QCoro::waitFor(callService(Map{{"method", "api.pid.get"}}));

    const Times times = QCoro::waitFor(alternatedRounds(port, n));
    const double c = median(times.client), p = median(times.poco), q = median(times.qt);
    std::printf("iterations: %d\n", n);
    std::printf("LocalServiceClient median: %.1f us\n", c);
    std::printf("Poco HTTPClientSession median: %.1f us\n", p);
    std::printf("bare QNetworkAccessManager median: %.1f us\n", q);
    std::printf("ratio (client / Poco): %.2f\n", c / p);
    std::printf("ratio (bare QNetworkAccessManager / Poco): %.2f\n", q / p);
    std::printf("ratio (client / bare QNetworkAccessManager): %.2f\n", c / q);

    moorcell.terminate();
    moorcell.waitForFinished(5000);
    return 0;
}
