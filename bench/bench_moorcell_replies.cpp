// moorcell's large list replies: a whole-list "host.search" of 5,000 servers
// (2.4 MB) against "api.pid.get" on the same connection, rounds alternated,
// and moorcell's resident memory idle, after the first list and after 40.
// The service time of a list is its round trip less the baseline's.
// Usage: bench_moorcell_replies [servers] [rounds]
#include "BenchSupport.h"

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"

#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

double processResidentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// User and system CPU time of a process so far, in ms.
double processCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are
    // the 14th and 15th of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

class Client
{
public:
    Client(quint16 port, std::string token)
        : m_session("127.0.0.1", Poco::UInt16(port))
        , m_token(std::move(token))
    {
        m_session.setKeepAlive(true);
    }

    // The reply's body; its time in ms in elapsedMs.
    std::string call(const std::vector<std::pair<std::string, std::string>> &fields, double *elapsedMs = nullptr)
    {
        QElapsedTimer t;
        t.start();
        Poco::Net::HTMLForm form;
        form.add("access_token", m_token);
        for (const auto &[name, value] : fields)
            form.add(name, value);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/api_v1", Poco::Net::HTTPMessage::HTTP_1_1);
        form.prepareSubmit(request);
        form.write(m_session.sendRequest(request));
        Poco::Net::HTTPResponse response;
        std::string body;
        Poco::StreamCopier::copyToString(m_session.receiveResponse(response), body);
        if (elapsedMs)
            *elapsedMs = t.nsecsElapsed() / 1e6;
        return body;
    }

private:
    Poco::Net::HTTPClientSession m_session;
    std::string m_token;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int servers = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(5, atoi(argv[2])) : 40;

    MoorcellRunner service;
    service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    if (!service.start(60000)) {
        std::fprintf(stderr, "moorcell did not start: %s\n", qPrintable(service.errorText()));
        return 1;
    }
    const QString token = signInToMoorcell(service, QStringLiteral("bench"), QStringLiteral("Pw-bench-5150"));
    if (token.isEmpty()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    Client client(service.port(), token.toStdString());

    std::printf("moorcell pid %lld; seeding %d servers...\n", static_cast<long long>(service.pid()), servers);
    std::fflush(stdout);
    for (int i = 0; i < servers; ++i) {
        const std::string n = std::to_string(i);
        client.call({{"method", "test.seed.host"}, {"name", "10.0." + std::to_string(i / 250) + "." + n},
                     {"alias", "服务器-" + n}, {"password", "Pw-" + n + "-secret"}, {"bt_username", "admin" + n},
                     {"mem", "3.5"}});
    }

    const std::vector<std::pair<std::string, std::string>> pid = {{"method", "api.pid.get"}};
    const std::vector<std::pair<std::string, std::string>> hosts = {{"method", "host.search"}, {"keyword", ""}};
    for (int i = 0; i < 3; ++i) {
        client.call(pid);
        client.call(hosts);
    }
    // Idle: after warming up with small calls only would understate what one
    // list leaves; the first list is the reference as in the application.
    const double afterFirst = processResidentMb(service.pid());

    std::vector<double> pidMs, hostMs;
    double pidCpu = 0, hostCpu = 0;
    std::size_t replyBytes = 0;
    for (int i = 0; i < rounds; ++i) {
        double ms = 0;
        double cpu = processCpuMs(service.pid());
        client.call(pid, &ms);
        pidMs.push_back(ms);
        const double between = processCpuMs(service.pid());
        pidCpu += between - cpu;
        replyBytes = client.call(hosts, &ms).size();
        hostMs.push_back(ms);
        hostCpu += processCpuMs(service.pid()) - between;
    }
    const double afterRounds = processResidentMb(service.pid());

    const double p = Bench::median(pidMs), h = Bench::median(hostMs);
    std::printf("servers: %d, rounds: %d, reply: %.2f MB\n", servers, rounds, replyBytes / 1e6);
    std::printf("api.pid.get median: %.3f ms\n", p);
    std::printf("host.search median: %.2f ms (%.0f times api.pid.get)\n", h, h / p);
    std::printf("host.search service time (median less api.pid.get): %.2f ms (bound 20)\n", h - p);
    std::printf("moorcell CPU per call: api.pid.get %.2f ms, host.search %.2f ms\n", pidCpu / rounds,
                hostCpu / rounds);
    std::printf("moorcell resident: %.1f MB after the first lists, %.1f MB after %d more (+%.1f, bound 60)\n",
                afterFirst, afterRounds, rounds, afterRounds - afterFirst);
    service.stop();
    return h - p < 20 && afterRounds - afterFirst < 60 ? 0 : 2;
}
