/*
 * Measures what lists cost the UI thread and supplies the waits, scroll loops and fake HTTP
 * service this takes. The scroll loops wait through runUntil, which polls a condition inside a
 * nested event loop, so they read as straight code while the interface keeps working. CPU time is
 * read per thread, which is why ReadyBodyService answers from a QThread of its own. Its routes are
 * shared with that thread without a lock and have to be complete before serve(). The loops fill
 * plain structs of figures, which the report functions print and hold against their bounds.
 */
#include "BenchSupport.h"

#include "controls/PictureBox.h"
#include "sites/LazyTileGrid.h"
#include "service/AppSettings.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace Bench {

// With least 10, the argument "3" gives 10, and so does "abc", which toInt() reads as 0. The
// fallback is returned as it is, even below least.
int countArgument(int argc, char **argv, int least, int fallback)
{
    return argc > 1 ? std::max(least, QByteArray(argv[1]).toInt()) : fallback;
}

// Counts the calling thread only, and no time spent asleep, so a start and an end reading must
// come from the same thread.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// field includes the colon and is matched at the start of a line: "VmRSS: 20480 kB" gives 20480 /
// 1024 = 20. Returns -1 where the file or the field is not there.
double residentMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The loop's exit code carries the result: quit() ends it with 0, the timeout with 1. Each check
// runs on the calling thread, so it adds to that thread's CPU figures; a larger checkMs lowers
// that share.
bool runUntil(const std::function<bool()> &done, int timeoutMs, int checkMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(checkMs);
    // The loop is the context object, so a timeout left over after an early end goes with it and
    // never reaches a dead loop.
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
}

void letPaint(int ms)
{
    runUntil([] { return false; }, ms);
}

void paintNow()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {

// Notes a paint of a widget.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        // False lets the paint go on to the widget; the filter only watches.
        return false;
    }
    bool seen = false;
};

} // namespace

bool repaintedWithin(QWidget *widget, int timeoutMs, int checkMs)
{
    // In place before update(), so the paint cannot be missed; the filter comes off the widget
    // when watch is destroyed. A hidden widget gets no paint, so the wait then runs to its
    // timeout.
    PaintWatch watch(widget);
    widget->update();
    return runUntil([&] { return watch.seen; }, timeoutMs, checkMs);
}

void pageThrough(const std::function<bool()> &more, const std::function<qsizetype()> &count,
                 const std::function<void()> &next, const std::function<bool()> &finished)
{
    while (more()) {
        // Read before next(), which may already add rows before it returns. Without the
        // comparison, a source that keeps saying more but adds nothing would loop forever.
        const qsizetype before = count();
        next();
        if (!finished() || count() == before)
            break;
    }
}

bool scrollToMiddle(QScrollArea *area, const std::function<bool()> &settled)
{
    QScrollBar *bar = area->verticalScrollBar();
    // The result is not used: a list that fits its viewport spends the full 5 s here and then
    // stays at 0.
    runUntil([bar] { return bar->maximum() > 0; }, 5000);
    bar->setValue(bar->maximum() / 2);
    return runUntil(settled, 5000);
}

namespace {

// True when every shown picture of the cells in the sight of area has arrived.
bool picturesInSight(QScrollArea *area, const QList<QWidget *> &cells)
{
    QWidget *viewport = area->viewport();
    const QRect sight(QPoint(0, 0), viewport->size());
    for (QWidget *cell : cells) {
        // In viewport coordinates, a cell scrolled off the top has a negative y. At y = -250 a
        // cell 200 high ends above the viewport and is skipped; at y = -100 its lower half counts.
        // The cells must be descendants of the viewport.
        const QRect at(cell->mapTo(viewport, QPoint(0, 0)), cell->size());
        if (!sight.intersects(at))
            continue;
        for (PictureBox *picture : cell->findChildren<PictureBox *>()) {
            // A picture hidden within its cell is not waited for.
            if (picture->isVisibleTo(cell) && !picture->hasPicture())
                return false;
        }
    }
    return true;
}

} // namespace

ScreenWalk scrollScreens(QScrollArea *area, LazyTileGrid *grid, const std::function<bool()> &complete,
                         const std::function<bool()> &loading)
{
    QScrollBar *bar = area->verticalScrollBar();
    // An empty list of cells counts as having all its pictures, so the grid must also have stopped
    // building.
    const auto shown = [area, grid] { return !grid->isBuilding() && picturesInSight(area, grid->builtCells()); };
    ScreenWalk walk;
    walk.peakMb = residentMb();
    const double start = threadCpuMs();
    for (;;) {
        if (!runUntil(shown, 5000))
            ++walk.slowScreens;
        walk.peakMb = std::max(walk.peakMb, residentMb());
        const bool atEnd = bar->value() >= bar->maximum();
        if (atEnd && complete() && !loading())
            break;
        // At the end of an incomplete list, a longer range means a page was added. If neither that
        // nor completion comes within 10 s the walk ends early, so the caller has to compare the
        // rows listed with the total.
        if (atEnd && !runUntil([&] { return bar->maximum() > bar->value() || complete(); }, 10000))
            break;
        // The scroll bar clamps the value: with a maximum of 1000 and a viewport of 400 the walk
        // stops at 0, 400, 800 and 1000, which makes 3 screens.
        bar->setValue(bar->value() + area->viewport()->height());
        ++walk.screens;
    }
    walk.cpuMs = threadCpuMs() - start;
    letPaint(300);
    walk.peakMb = std::max(walk.peakMb, residentMb());
    return walk;
}

bool reportPictureList(const PictureListFigures &f, double appendBoundMs, double memoryBoundMb)
{
    std::printf("%s listed: %lld of %lld (%d pages)\n", f.what, (long long)f.appended, (long long)f.total, f.pages);
    std::printf("appending all pages, UI thread CPU: %.0f ms (baseline client+decode %.0f ms, ratio %.2f)\n",
                f.appendMs, f.baselineMs, f.baselineMs > 0 ? f.appendMs / f.baselineMs : 0);
    std::printf("scrolling end to end: %d screens, %lld %s, UI thread CPU %.0f ms, %d screens waited over 5 s, "
                "built cells at the end %lld\n",
                f.walk.screens, (long long)f.walked, f.what, f.walk.cpuMs, f.walk.slowScreens, (long long)f.builtCells);
    std::printf("resident memory, highest while scrolling: %.0f MB\n", f.walk.peakMb);
    // The ratio to the baseline is printed only and plays no part in the verdict.
    const bool pass = f.appendMs < appendBoundMs && f.walk.peakMb < memoryBoundMb && f.appended == f.total
        && f.walked == f.total;
    std::printf("%s (bounds: appending < %.0f ms, resident memory < %.0f MB)\n", pass ? "PASS" : "FAIL", appendBoundMs,
                memoryBoundMb);
    return pass;
}

// ------------------------------------------------------------ scroll figures

void ScrollFigures::print(const char *what) const
{
    std::printf("%s: %d steps over %.1f screens (%d appending a page), UI thread CPU %.0f ms, %.2f ms a screen; "
                "slowest step %.1f ms (appending %.1f ms); steps over 16 ms: %d (appending: %d), over 33 ms: %d\n",
                what, steps, screens, appendSteps, cpuMs, perScreenMs(), maxStepMs, maxAppendStepMs, over16,
                appendOver16, over33);
}

bool reportScroll(const char *what, const ScrollFigures &list, const ScrollFigures &plain)
{
    list.print(what);
    plain.print("  baseline, plain cells");
    std::printf("  ratio to the baseline a screen: %.2f\n",
                plain.perScreenMs() > 0 ? list.perScreenMs() / plain.perScreenMs() : 0);
    // A step that appends a page may take 25 ms, as over16 leaves it out, but not 40 ms, as over33
    // counts both kinds. The baseline does not enter the verdict.
    return list.perScreenMs() <= 4 && list.over16 == 0 && list.over33 == 0;
}

// Pass rows together with more: the wait for a page calls both, and calling an empty std::function
// throws. Without more, the list is taken as complete and the scroll ends at the bottom.
ScrollFigures scrollEndToEnd(QAbstractScrollArea *area, const std::function<qsizetype()> &rows,
                             const std::function<bool()> &more)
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
        // The wait belongs to the step, so decoding and applying the page are charged to it, while
        // sleeping until the reply comes costs no thread CPU time. After 30 s without a page the
        // step is still counted and the scroll ends.
        if (bar->value() >= bar->maximum() && more && more())
            stuck = !runUntil([&] { return rows() != before || !more(); }, 30000);
        drain();
        const double ms = threadCpuMs() - start;
        // The distance really moved: the last notch is often cut short by the end of the range.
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

ScrollFigures plainScrollBaseline(QWidget *window, QAbstractScrollArea *like, int cellHeight, int spacing)
{
    struct Cells : QWidget
    {
        int cell = 0;
        int gap = 0;
        bool opaque = false;
        void paintEvent(QPaintEvent *event) override
        {
            QPainter painter(this);
            const QRect dirty = event->rect();
            // WA_OpaquePaintEvent promises that every pixel is painted, so the gaps between cells
            // need filling too, or old pixels would stay there.
            if (opaque)
                painter.fillRect(dirty, QColor(0xFA, 0xFA, 0xFA));
            // Steps back to the start of the row holding the dirty top: with cells of 100 and gaps
            // of 10, a top of 250 gives 250 / 110 * 110 = 220. The sum of cell and gap must not be
            // 0.
            for (int y = dirty.top() / (cell + gap) * (cell + gap); y <= dirty.bottom(); y += cell + gap)
                painter.fillRect(QRect(0, y, width(), cell), Qt::white);
        }
    };
    auto *area = new QScrollArea(window);
    auto *cells = new Cells;
    cells->cell = cellHeight;
    cells->gap = spacing;
    QWidget *content = qobject_cast<QScrollArea *>(like) ? qobject_cast<QScrollArea *>(like)->widget() : nullptr;
    // Over an opaque content the scroll area moves what is drawn, as it does for the list.
    if (content && content->testAttribute(Qt::WA_OpaquePaintEvent)) {
        cells->setAttribute(Qt::WA_OpaquePaintEvent);
        cells->opaque = true;
    }
    // A view that is not a QScrollArea has no content widget to measure, so the baseline is made
    // 50 viewports high instead.
    cells->setFixedSize(like->viewport()->width(), content ? content->height() : like->viewport()->height() * 50);
    area->setWidget(cells);
    area->setFrameShape(QFrame::NoFrame);
    // scrollEndToEnd derives its notch from the single step, so both lists have to share it for
    // their steps to compare.
    area->verticalScrollBar()->setSingleStep(like->verticalScrollBar()->singleStep());
    area->setGeometry(QRect(like->mapTo(window, QPoint(0, 0)), like->size()));
    area->show();
    area->raise();
    QCoreApplication::processEvents();
    const ScrollFigures figures = scrollEndToEnd(area);
    delete area;
    return figures;
}

// ------------------------------------------------------------ ReadyBodyService

namespace {

// The number in a multipart request's field; fallback when it is not there.
int formNumber(const QByteArray &body, const QByteArray &name, int fallback)
{
    const QByteArray field = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype at = body.indexOf(field);
    if (at < 0)
        return fallback;
    const qsizetype start = at + field.size();
    return body.mid(start, body.indexOf('\r', start) - start).toInt();
}

// How one method is answered.
struct Route
{
    QByteArray method;
    std::vector<QByteArray> bodies;
    bool paged = false;
    QByteArray pastTheEnd;
    // Held by pointer because an atomic cannot be copied, while a Route is copied into the vector;
    // it also lets the const reply() move on.
    std::shared_ptr<std::atomic<int>> turn = std::make_shared<std::atomic<int>>(0);

    QByteArray reply(const QByteArray &request) const
    {
        // fetch_add returns the old value, so three bodies go out as 0, 1, 2, 0. There must be at
        // least one body.
        if (!paged)
            return bodies[turn->fetch_add(1) % bodies.size()];
        // Pages count from 1 and index bodies directly, so bodies[0] is never sent. With three
        // entries, pages 1 and 2 are served, and 0 or 3 gets pastTheEnd.
        const int page = formNumber(request, "page", 1);
        return page >= 1 && page < int(bodies.size()) ? bodies[page] : pastTheEnd;
    }
};

// The server's side, living on the service's thread.
class ReadyBodyServer : public QObject
{
public:
    explicit ReadyBodyServer(const std::vector<Route> *routes) : m_routes(routes) {}

    quint16 listen()
    {
        // listen() runs on the service's thread, so this server and its sockets belong to that
        // thread.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // One buffer for each connection, kept between reads because a request can arrive
                // in pieces.
                auto *buffer = new QByteArray;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    answer(socket, *buffer);
                });
                connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
            }
        });
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }

private:
    QByteArray reply(const QByteArray &request) const
    {
        // The first route whose name occurs anywhere in the body wins. A request for "listAll"
        // also contains "list", so the longer name has to be added first.
        for (const Route &route : *m_routes) {
            if (request.contains(route.method))
                return route.reply(request);
        }
        return "{\"code\":0,\"msg\":\"\"}";
    }

    // Answers every whole request in buffer (keep-alive: one after another).
    void answer(QTcpSocket *socket, QByteArray &buffer)
    {
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffer.left(headEnd).toLower();
            qsizetype length = 0;
            // The head was lowered because header names ignore case; 15 is the length of
            // "content-length:". If this is the last header, no carriage return follows, the
            // length turns negative and mid() takes the rest.
            const qsizetype at = head.indexOf("content-length:");
            if (at >= 0)
                length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // Nothing has been removed yet, so the next readyRead starts over with the whole
            // request.
            if (buffer.size() < headEnd + 4 + length)
                return;
            const QByteArray body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            const QByteArray answer = reply(body);
            QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
            out += QByteArray::number(answer.size());
            out += "\r\nConnection: keep-alive\r\n\r\n";
            out += answer;
            socket->write(out);
        }
    }

    const std::vector<Route> *m_routes;
    QTcpServer *m_server = nullptr;
};

} // namespace

struct ReadyBodyService::Private
{
    std::vector<Route> routes;
    QThread thread;
    ReadyBodyServer *server = nullptr;
};

ReadyBodyService::ReadyBodyService()
    : d(std::make_unique<Private>())
{
}

ReadyBodyService::~ReadyBodyService()
{
    if (!d->server)
        return;
    ReadyBodyServer *server = d->server;
    // The server and its sockets must be deleted on the thread they live on, while its event loop
    // still runs, so quit() comes only after this blocking call. Without serve() the thread never
    // started and there is nothing to stop.
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

void ReadyBodyService::answer(const QByteArray &method, const QByteArray &body)
{
    rotate(method, {body});
}

void ReadyBodyService::rotate(const QByteArray &method, const std::vector<QByteArray> &bodies)
{
    Route route;
    route.method = method;
    route.bodies = bodies;
    d->routes.push_back(route);
}

void ReadyBodyService::page(const QByteArray &method, const std::vector<QByteArray> &pages,
                            const QByteArray &pastTheEnd)
{
    Route route;
    route.method = method;
    route.bodies = pages;
    route.paged = true;
    route.pastTheEnd = pastTheEnd;
    d->routes.push_back(route);
}

bool ReadyBodyService::serve()
{
    // Made without a parent, since an object with a parent cannot be moved to another thread.
    d->server = new ReadyBodyServer(&d->routes);
    d->server->moveToThread(&d->thread);
    d->thread.start();
    ReadyBodyServer *server = d->server;
    quint16 port = 0;
    // Blocks until listen() has returned, so port is set when it is read and the reference to it
    // stays valid. On failure the thread keeps running until the destructor stops it.
    QMetaObject::invokeMethod(server, [server, &port] { port = server->listen(); }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        std::fprintf(stderr, "the fake service did not listen\n");
        return false;
    }
    AppSettings::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    setServiceConfig(Map{{QStringLiteral("ready"), true}});
    setCurrentAdmin(Map{{QStringLiteral("id"), qint64(1)}});
    return true;
}

// ------------------------------------------------------------ processes

int freePort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // caller's program but does not reserve it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

double timeToMarker(const QString &program, const QProcessEnvironment &env, const QByteArray &marker)
{
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(env);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    process.start();
    double elapsed = -1;
    QByteArray out;
    // The marker is looked for before the newline, so a first line that holds it counts even when
    // it arrives whole. The clock started before the process did and is read here, so creating the
    // process is included and its ending is not.
    while (process.waitForReadyRead(30000)) {
        out += process.readAllStandardOutput();
        if (out.contains(marker)) {
            elapsed = t.nsecsElapsed() / 1e6;
            break;
        }
        if (out.contains('\n'))
            break;
    }
    if (elapsed < 0)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), out.trimmed().constData());
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return elapsed;
}

} // namespace Bench
