// moorcell's list replies, each written straight from its rows: a whole-list
// "host.search" of 5,000 servers (2.6 MB), a page of "web.search" (20 of
// 1,000 sites), of "article.search" (20 of 10,000 articles) and of
// "product.search" (10 of 10,000 products), and "product.cron.search" of
// 1,000 tasks. Each round calls "api.pid.get" then each list, on one
// kept-alive connection; a list's service time is its median round trip less
// the median of "api.pid.get" in the same run. Also moorcell's CPU per call
// and its resident memory after the first lists and after all rounds.
// Usage: bench_moorcell_replies [servers] [rounds]
#include "BenchSupport.h"

#include "support/ApiFormPost.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr int sites = 1000;
constexpr int articles = 10000;
constexpr int products = 10000;
constexpr int productTasks = 1000;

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

double residentMb(qint64 pid)
{
    return ProcessMemory::kib(pid, "VmRSS") / 1024.0;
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
    std::string call(Fields fields, double *elapsedMs = nullptr)
    {
        QElapsedTimer t;
        t.start();
        fields.emplace_back("access_token", m_token);
        std::string body = postApiForm(m_session, fields);
        if (elapsedMs)
            *elapsedMs = t.nsecsElapsed() / 1e6;
        return body;
    }

private:
    Poco::Net::HTTPClientSession m_session;
    std::string m_token;
};

struct ListCase
{
    const char *name;
    Fields fields;
    double boundMs;
    std::vector<double> ms;
    double cpuMs = 0;
    std::size_t replyBytes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int servers = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(5, atoi(argv[2])) : 40;

    MoorcellRunner service;
    service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    service.setSetting(QStringLiteral("seed_articles"), QString::number(articles));
    service.setSetting(QStringLiteral("seed_products"), QString::number(products));
    service.setSetting(QStringLiteral("seed_product_tasks"), QString::number(productTasks));
    // The tasks stay put: no step writes to the store while the lists are read.
    service.setSetting(QStringLiteral("product_step_ms"), QStringLiteral("60000"));
    if (!service.start(120000)) {
        std::fprintf(stderr, "moorcell did not start: %s\n", qPrintable(service.errorText()));
        return 1;
    }
    const QString token = signInToMoorcell(service, QStringLiteral("bench"), QStringLiteral("Pw-bench-5150"));
    if (token.isEmpty()) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    Client client(service.port(), token.toStdString());

    std::printf("moorcell pid %lld; seeding %d servers and %d sites...\n", static_cast<long long>(service.pid()),
                servers, sites);
    std::fflush(stdout);
    for (int i = 0; i < servers; ++i) {
        const std::string n = std::to_string(i);
        client.call({{"method", "test.seed.host"}, {"name", "10.0." + std::to_string(i / 250) + "." + n},
                     {"alias", "服务器-" + n}, {"password", "Pw-" + n + "-secret"}, {"bt_username", "admin" + n},
                     {"mem", "3.5"}});
    }
    for (int i = 0; i < sites; ++i) {
        const std::string n = std::to_string(i);
        client.call({{"method", "test.seed.site"}, {"title", "演示网站 " + n}, {"domain", "site" + n + ".example"},
                     {"domain", "www.site" + n + ".example"}, {"host_id", std::to_string(1 + i % servers)},
                     {"status", "1"}, {"a_user", "admin"}, {"a_pwd", "Site-" + n + "-secret"},
                     {"path", "/www/wwwroot/site" + n + ".example"}});
    }

    const Fields pid = {{"method", "api.pid.get"}};
    std::vector<ListCase> lists = {
        {"host.search, 5,000 servers", {{"method", "host.search"}, {"keyword", ""}}, 20},
        {"web.search, a page of 20", {{"method", "web.search"}, {"page", "1"}, {"limit", "20"}}, 5},
        {"article.search, a page of 20", {{"method", "article.search"}, {"page", "1"}, {"limit", "20"}}, 5},
        {"product.search, a page of 10", {{"method", "product.search"}, {"page", "1"}, {"limit", "10"}}, 5},
        {"product.cron.search, 1,000 tasks", {{"method", "product.cron.search"}}, 5},
    };
    for (int i = 0; i < 3; ++i) {
        client.call(pid);
        for (ListCase &list : lists)
            client.call(list.fields);
    }
    // Idle: after warming up with small calls only would understate what one
    // list leaves; the first lists are the reference as in the application.
    const double afterFirst = residentMb(service.pid());

    std::vector<double> pidMs;
    double pidCpu = 0;
    for (int i = 0; i < rounds; ++i) {
        for (ListCase &list : lists) {
            double ms = 0;
            const double cpu = processCpuMs(service.pid());
            client.call(pid, &ms);
            pidMs.push_back(ms);
            const double between = processCpuMs(service.pid());
            pidCpu += between - cpu;
            list.replyBytes = client.call(list.fields, &ms).size();
            list.ms.push_back(ms);
            list.cpuMs += processCpuMs(service.pid()) - between;
        }
    }
    const double afterRounds = residentMb(service.pid());

    const double p = Bench::median(pidMs);
    std::printf("servers: %d, sites: %d, articles: %d, products: %d, product tasks: %d; rounds: %d\n", servers, sites,
                articles, products, productTasks, rounds);
    std::printf("api.pid.get median: %.3f ms, moorcell CPU %.2f ms a call\n", p, pidCpu / double(pidMs.size()));
    std::printf("%-34s %10s %12s %10s %14s %9s\n", "list", "reply", "round trip", "times", "service time", "CPU");
    bool within = true;
    for (const ListCase &list : lists) {
        const double m = Bench::median(list.ms);
        const bool holds = m - p < list.boundMs;
        within = within && holds;
        std::printf("%-34s %8.1f kB %9.2f ms %9.1fx %8.2f ms %s%-3.0f %6.2f ms\n", list.name, list.replyBytes / 1e3, m,
                    m / p, m - p, holds ? "< " : "! ", list.boundMs, list.cpuMs / rounds);
    }
    std::printf("moorcell resident: %.1f MB after the first lists, %.1f MB after %d more rounds (+%.1f, bound 60)\n",
                afterFirst, afterRounds, rounds, afterRounds - afterFirst);
    service.stop();
    return within && afterRounds - afterFirst < 60 ? 0 : 2;
}
