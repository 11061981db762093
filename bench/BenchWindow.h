#pragma once

// The benchmarks' window (for those built with the tests' support): its pages
// opened and waited for, and a window against a seeded moorcell.

#include "BenchSupport.h"

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "service/Preferences.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <optional>

namespace Bench {

// Opens route in ui and waits until ready(page) holds; the page, or none
// (the route printed) when it did not get ready in time.
template<typename P, typename Ready>
P *openPage(Ui::TestApp &ui, const QString &route, const std::optional<Map> &argument, Ready ready,
            int timeoutMs = 120000)
{
    ui.open(route, argument);
    auto *page = qobject_cast<P *>(ui.topPage());
    if (page && runUntil([&] { return ready(page); }, timeoutMs))
        return page;
    std::fprintf(stderr, "%s did not open\n", qPrintable(route));
    return nullptr;
}

// Starts moorcell with its store seeded by `setting`=count and signs in the
// benchmark's user; the session token, or empty (with the reason printed).
inline QString startSeededMoorcell(MoorcellRunner &service, const QString &setting, int count, const char *what,
                                   int startTimeoutMs)
{
    service.setSetting(setting, QString::number(count));
    std::printf("seeding %d %s...\n", count, what);
    std::fflush(stdout);
    if (!service.start(startTimeoutMs)) {
        std::fprintf(stderr, "moorcell did not start: %s\n", qPrintable(service.errorText()));
        return QString();
    }
    const QString token = signInToMoorcell(service, QStringLiteral("bench"), QStringLiteral("Pw-bench-5150"));
    if (token.isEmpty())
        std::fprintf(stderr, "sign-in failed\n");
    return token;
}

// A benchmark's moorcell started as startSeededMoorcell does, then its window
// (pages built by builder) shown and signed in with that session; no window
// when the service could not be set up.
struct SeededWindow
{
    SeededWindow(const QString &setting, int count, const char *what, int startTimeoutMs,
                 Navigator::RouteBuilder builder = generateRoute)
    {
        const QString token = startSeededMoorcell(service, setting, count, what, startTimeoutMs);
        if (token.isEmpty())
            return;
        ui = std::make_unique<Ui::TestApp>(std::move(builder));
        ui->window()->show();
        appPreferences().setText(QStringLiteral("access_token"), token);
    }

    MoorcellRunner service;
    std::unique_ptr<Ui::TestApp> ui;
};

} // namespace Bench
