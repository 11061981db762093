// Round trip of one LocalServiceClient call to moorcell, against a minimal
// Poco HTTP client sending the same multipart request to the same moorcell.
// Rounds alternate (client, Poco, client, ...) so that drift of the machine
// falls on both sides alike.
// Usage: bench_client_roundtrip [iterations]   (prints both medians and the ratio)
#include "service/AppSettings.h"
#include "service/LocalServiceClient.h"
#include "service/ServiceConfig.h"

#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Times
{
    std::vector<double> client;
    std::vector<double> poco;
};

double pocoRound(Poco::Net::HTTPClientSession &session)
{
    QElapsedTimer t;
    t.start();
    Poco::Net::HTMLForm form(Poco::Net::HTMLForm::ENCODING_MULTIPART);
    form.add("method", "api.pid.get");
    form.add("page", "1");
    form.add("keywords", "a");
    form.add("keywords", "b");
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/api_v1", Poco::Net::HTTPMessage::HTTP_1_1);
    form.prepareSubmit(request);
    form.write(session.sendRequest(request));
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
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
    for (int i = 0; i < n; ++i) {
        Map m = pidRequest();
        QElapsedTimer t;
        t.start();
        co_await LocalServiceClient::instance().request(m);
        times.client.push_back(t.nsecsElapsed() / 1000.0);
        times.poco.push_back(pocoRound(session));
    }
    co_return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, atoi(argv[1])) : 500;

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
    const double c = median(times.client), p = median(times.poco);
    std::printf("iterations: %d\n", n);
    std::printf("LocalServiceClient median: %.1f us\n", c);
    std::printf("Poco HTTPClientSession median: %.1f us\n", p);
    std::printf("ratio (client / Poco): %.2f\n", c / p);

    moorcell.terminate();
    moorcell.waitForFinished(5000);
    return 0;
}
