// The application's memory over many openings of the server list: the
// application run in this process as the program runs it (its service
// library loaded and started in it) over a home whose store holds many
// servers, the server list ("/site/host", one whole-list "host.search")
// opened again and again from the side navigation's place, each time waited
// for until every server is listed, then left for the site groups page.
// Resident memory of the process (the application and its service together)
// at home before the first opening (the idle figure, the baseline of the
// run), with the list open after the first opening, and after the last.
//
// Usage: bench_server_memory [servers] [openings]   (5000 and 40 by default;
// offscreen unless QT_QPA_PLATFORM is set)
// Bound: after the last opening within 60 MB of after the first, and no page
// or card of the list left once it is left. Exit code 0
// when met, 1 when missed, 2 when the run could not be set up.
#include "BenchHome.h"
#include "BenchSupport.h"

#include "controls/Overlay.h"
#include "servers/ServerCardList.h"
#include "servers/ServerListPage.h"
#include "service/SystemApi.h"
#include "shell/MainWindow.h"
#include "shell/Navigator.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

Map seedServer(int n)
{
    Map call;
    call.insert(QStringLiteral("method"), QStringLiteral("test.seed.host"));
    call.insert(QStringLiteral("name"), QStringLiteral("10.0.%1.%2").arg(n / 250).arg(n % 250));
    call.insert(QStringLiteral("alias"), QStringLiteral("服务器-%1").arg(n));
    call.insert(QStringLiteral("password"), QStringLiteral("Pw-%1-secret").arg(n));
    call.insert(QStringLiteral("bt_username"), QStringLiteral("admin%1").arg(n));
    call.insert(QStringLiteral("mem"), QStringLiteral("3.5"));
    return call;
}

// Opens the server list as the side navigation does and waits until it lists
// every server; the page, or nullptr.
ServerListPage *openServerList(int servers)
{
    navigator().replaceAll(QStringLiteral("/site/host"));
    auto *page = qobject_cast<ServerListPage *>(navigator().topPage());
    if (page && runUntil([page, servers] { return page->rows().size() == servers && !isOverlayShown(); }, 60000, 5))
        return page;
    std::fprintf(stderr, "the server list did not list every server\n");
    return nullptr;
}

bool leaveServerList()
{
    navigator().replaceAll(QStringLiteral("/site/web_group"));
    return runUntil([] { return !isOverlayShown(); }, 60000, 5);
}

} // namespace

int main(int argc, char **argv)
{
    const QString home = useNewHome();
    QApplication app(argc, argv);
    const int servers = countArgument(argc, argv, 10, 5000);
    const int openings = argc > 2 ? std::max(2, atoi(argv[2])) : 40;

    std::printf("seeding %d servers...\n", servers);
    std::fflush(stdout);
    const auto seed = [servers] { return QCoro::waitFor(seedRecords(servers, seedServer)); };
    if (!prepareHome(home, QStringLiteral(MOORCELL_PROGRAM), seed))
        return 2;

    MainWindow *window = startApplicationAtHome(app, QStringLiteral(MOORCELL_LIBRARY));
    if (!window)
        return 2;
    letPaint(500);
    const double idleMb = residentMb();

    std::vector<double> after;
    for (int i = 0; i < openings; ++i) {
        if (!openServerList(servers))
            return 2;
        letPaint(100); // the cards in sight painted
        after.push_back(residentMb());
        if (!leaveServerList())
            return 2;
    }
    const double first = after.front(), last = after.back();
    std::printf("servers: %d, openings: %d\n", servers, openings);
    std::printf("resident at home before the first opening (idle): %.1f MB\n", idleMb);
    std::printf("resident with the list open: after the first %.1f MB (+%.1f over idle), after the last %.1f MB; "
                "highest %.1f MB\n",
                first, first - idleMb, last, *std::max_element(after.begin(), after.end()));
    std::printf("after every tenth opening:");
    for (std::size_t i = 9; i < after.size(); i += 10)
        std::printf(" %.1f", after[i]);
    std::printf(" MB\n");
    // What the openings left behind once the list was left for the last time.
    letPaint(100); // deferred deletions
    const qsizetype pagesLeft = window->findChildren<ServerListPage *>().size();
    const qsizetype cardsLeft = window->findChildren<ServerCard *>().size();
    std::printf("server list pages and cards left after leaving: %lld, %lld\n", static_cast<long long>(pagesLeft),
                static_cast<long long>(cardsLeft));
    const bool ok = last - first < 60 && pagesLeft == 0 && cardsLeft == 0;
    std::printf("bound (after the last within 60 MB of after the first: +%.1f MB): %s\n", last - first,
                ok ? "met" : "MISSED");
    QCoro::waitFor(exitService());
    window->allowClose();
    window->close();
    return ok ? 0 : 1;
}
