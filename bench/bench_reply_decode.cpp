// Handling of one large reply: a "host.search" reply of 5,000 servers (about
// 2.4 MB, laid out as moorcell writes it) decoded by the application's path
// (LocalServiceClient reads the body once, looks for the re-initialisation
// marker and hands the decoded map to the caller) against
// QJsonDocument::fromJson on the same bytes. Rounds alternate between the two.
// Usage: bench_reply_decode [rounds] [servers]   (prints both medians and the ratio)
#include "BenchSupport.h"

#include "service/LocalServiceClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;

// One server record with the fields and key order of moorcell's "host.search".
void appendServer(QByteArray &out, int i)
{
    const QByteArray n = QByteArray::number(i);
    out += R"({"id":)" + n + R"(,"name":"10.)" + QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256)
        + R"(.7","port":22,"user":"root","password":")"
        // stands for the encrypted password (base64 text)
        + QByteArray("xQ" + n + "-secret").toBase64()
        + R"(","ssh_id":)" + QByteArray::number(i % 7) + R"(,"alias":"机房)" + n
        + R"(","panel_name":"bt","bt_username":"admin","bt_status":)" + QByteArray::number(i % 2)
        + R"(,"cpu":)" + QByteArray::number(2 + i % 30) + R"(,"mem":"7.6 GB","os":"Debian 12",)"
        + R"("config":{"fail2Ban":{"status":false,"cc":true,"scan":false,"web_old":false,"web_new":true,)"
        + R"("cc_max_try":)" + QByteArray::number(i % 60) + R"(,"cc_find_time":60,"cc_band_time":3600,"cc_port":"",)"
        + R"("scan_max_try":10,"scan_find_time":300,"scan_band_time":86400,"scan_port":""}},"create_time":)" + QByteArray::number(1700000000 + i)
        + R"(,"up_time":)" + QByteArray::number(1700003600 + i) + '}';
}

QByteArray searchReply(int servers)
{
    QByteArray out = R"({"code":0,"msg":"","host_list":[)";
    for (int i = 0; i < servers; ++i) {
        if (i)
            out += ',';
        appendServer(out, i + 1);
    }
    out += "]}";
    return out;
}

// What the client does with a received body before the caller gets the map.
Map handleReply(const QByteArray &body, const QByteArray &contentType)
{
    const LocalServiceClient::Reply reply = LocalServiceClient::readReply(body, contentType);
    if (reply.asksReinit())
        return {};
    return reply.decoded();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = Bench::countArgument(argc, argv, 3, 41);
    const int servers = argc > 2 ? std::max(1, atoi(argv[2])) : 5000;
    const QByteArray body = searchReply(servers);
    const QByteArray contentType = "application/json;charset=utf-8";

    // Both sides must see what they are timed on.
    const Map check = handleReply(body, contentType);
    const QJsonDocument reference = QJsonDocument::fromJson(body);
    if (check.list(QStringLiteral("host_list")).size() != servers
        || reference["host_list"].toArray().size() != servers) {
        std::fprintf(stderr, "the reply did not decode\n");
        return 1;
    }

    std::vector<double> appTimes, qtTimes;
    qsizetype sink = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const Map reply = handleReply(body, contentType);
        sink += reply.size();
        appTimes.push_back(t.nsecsElapsed() / 1e6);

        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        sink += doc.object().size();
        qtTimes.push_back(t.nsecsElapsed() / 1e6);
    }
    const double a = median(appTimes), q = median(qtTimes);
    std::printf("reply: %d servers, %lld bytes; rounds: %d\n", servers, qlonglong(body.size()), rounds);
    std::printf("application reply handling median: %.2f ms\n", a);
    std::printf("QJsonDocument::fromJson median: %.2f ms\n", q);
    std::printf("ratio (application / QJsonDocument): %.2f\n", a / q);
    return sink > 0 ? 0 : 1;
}
