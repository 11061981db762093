#pragma once

// What the benchmarks measure with: the UI thread's CPU time, the resident
// memory of the process, and an event loop that runs until a condition holds.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace Bench {

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Runs the event loop until done() holds (checked every millisecond); false
// when timeoutMs passed first.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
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

// What scrolling a list from its top to its end cost the UI thread, step by
// step (a step is one wheel notch: three single steps of the scroll bar, the
// events it brings handled and the uncovered part painted).
struct ScrollFigures
{
    int steps = 0;
    int appendSteps = 0;       // steps in which a page was appended
    double screens = 0;        // the distance scrolled in viewport heights
    double cpuMs = 0;          // UI thread CPU over all steps
    double maxStepMs = 0;      // the slowest step that appended nothing
    double maxAppendStepMs = 0;
    int over16 = 0;            // steps over 16 ms that appended nothing
    int appendOver16 = 0;
    int over33 = 0;            // any step over 33 ms
    double perScreenMs() const { return screens > 0 ? cpuMs / screens : 0; }

    void print(const char *what) const
    {
        std::printf("%s: %d steps over %.1f screens (%d appending a page), UI thread CPU %.0f ms, %.2f ms a screen; "
                    "slowest step %.1f ms (appending %.1f ms); steps over 16 ms: %d (appending: %d), over 33 ms: %d\n",
                    what, steps, screens, appendSteps, cpuMs, perScreenMs(), maxStepMs, maxAppendStepMs, over16,
                    appendOver16, over33);
    }
};

// Prints a list's scroll and its baseline; true when the list met the bounds:
// at most 4 ms a screen, no step over 16 ms but those appending a page, none
// over 33 ms.
inline bool reportScroll(const char *what, const ScrollFigures &list, const ScrollFigures &plain)
{
    list.print(what);
    plain.print("  baseline, plain cells");
    std::printf("  ratio to the baseline a screen: %.2f\n",
                plain.perScreenMs() > 0 ? list.perScreenMs() / plain.perScreenMs() : 0);
    return list.perScreenMs() <= 4 && list.over16 == 0 && list.over33 == 0;
}

// Scrolls area from its top to its end one wheel notch at a time. rows()
// counts what is listed; at the end, while more() holds, it waits in the same
// step until a page is appended (its reply decoded, applied and painted).
inline ScrollFigures scrollEndToEnd(QAbstractScrollArea *area, const std::function<qsizetype()> &rows = {},
                                    const std::function<bool()> &more = {})
{
    ScrollFigures out;
    QScrollBar *bar = area->verticalScrollBar();
    const int notch = 3 * std::max(1, bar->singleStep());
    const auto drain = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    bar->setValue(0);
    drain();
    int distance = 0;
    for (;;) {
        const qsizetype before = rows ? rows() : 0;
        const bool atEnd = bar->value() >= bar->maximum();
        if (atEnd && !(more && more()))
            break;
        const double start = threadCpuMs();
        const int from = bar->value();
        bar->setValue(from + notch);
        drain();
        bool stuck = false;
        if (bar->value() >= bar->maximum() && more && more())
            stuck = !runUntil([&] { return rows() != before || !more(); }, 30000);
        drain();
        const double ms = threadCpuMs() - start;
        distance += bar->value() - from;
        const bool appended = rows && rows() != before;
        ++out.steps;
        out.cpuMs += ms;
        if (appended) {
            ++out.appendSteps;
            out.maxAppendStepMs = std::max(out.maxAppendStepMs, ms);
            out.appendOver16 += ms > 16;
        } else {
            out.maxStepMs = std::max(out.maxStepMs, ms);
            out.over16 += ms > 16;
        }
        out.over33 += ms > 33;
        if (stuck || (bar->value() == from && !appended && !(more && more())))
            break;
    }
    out.screens = double(distance) / std::max(1, area->viewport()->height());
    return out;
}

// The baseline of a scroll: a scroll area of the same size over content of
// the same height, whose cells are plain filled rectangles, scrolled the same
// way in the same window.
inline ScrollFigures plainScrollBaseline(QWidget *window, QAbstractScrollArea *like, int cellHeight, int spacing)
{
    struct Cells : QWidget
    {
        int cell = 0;
        int gap = 0;
        void paintEvent(QPaintEvent *event) override
        {
            QPainter painter(this);
            const QRect dirty = event->rect();
            for (int y = dirty.top() / (cell + gap) * (cell + gap); y <= dirty.bottom(); y += cell + gap)
                painter.fillRect(QRect(0, y, width(), cell), Qt::white);
        }
    };
    auto *area = new QScrollArea(window);
    auto *cells = new Cells;
    cells->cell = cellHeight;
    cells->gap = spacing;
    QWidget *content = qobject_cast<QScrollArea *>(like) ? qobject_cast<QScrollArea *>(like)->widget() : nullptr;
    cells->setFixedSize(like->viewport()->width(), content ? content->height() : like->viewport()->height() * 50);
    area->setWidget(cells);
    area->setFrameShape(QFrame::NoFrame);
    area->verticalScrollBar()->setSingleStep(like->verticalScrollBar()->singleStep());
    area->setGeometry(QRect(like->mapTo(window, QPoint(0, 0)), like->size()));
    area->show();
    area->raise();
    QCoreApplication::processEvents();
    const ScrollFigures figures = scrollEndToEnd(area);
    delete area;
    return figures;
}

} // namespace Bench
