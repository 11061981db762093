#pragma once

// What the benchmarks measure with: the UI thread's CPU time, the resident
// memory of the process, medians, event-loop and paint waits, the scroll and
// paging loops over a list, a fake HTTP service answering from bodies made in
// advance, and the time a program takes to print a marker.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class LazyTileGrid;
class QScrollArea;
class QWidget;

namespace Bench {

// The first argument as a number, at least least; fallback without one.
int countArgument(int argc, char **argv, int least, int fallback);

double threadCpuMs();
// A field of /proc/self/status in MB: "VmRSS:" (resident), "VmHWM:" (peak).
double residentMb(const char *field = "VmRSS:");
// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// Runs the event loop until done() holds (checked every checkMs; 0: at every
// pass of the loop); false when timeoutMs passed first.
bool runUntil(const std::function<bool()> &done, int timeoutMs = 120000, int checkMs = 1);
// Runs the event loop until sender emits signal, unless waiting() is false
// already; false when waiting() still holds after (or timeoutMs passed).
// Nothing polls meanwhile, so the wait adds no CPU time of its own.
template<typename Sender, typename Signal>
bool waitForSignal(Sender *sender, Signal signal, const std::function<bool()> &waiting, int timeoutMs = 60000)
{
    if (!waiting())
        return true;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !waiting();
}

// Paint waits: letPaint runs the event loop for ms (the paints and layouts
// queued settle); paintNow delivers what is posted and paints what is due.
void letPaint(int ms);
void paintNow();
// Asks widget for a paint and waits until it was painted (checkMs as for runUntil).
bool repaintedWithin(QWidget *widget, int timeoutMs, int checkMs = 1);

// Asks for the next page (next) again and again while more() holds, waiting
// each time with finished() (false: the page did not finish); stops when a
// page adds nothing to count().
void pageThrough(const std::function<bool()> &more, const std::function<qsizetype()> &count,
                 const std::function<void()> &next, const std::function<bool()> &finished);

// Puts the middle of a list in sight once it can scroll, then waits until
// settled() holds (the cells in sight built).
bool scrollToMiddle(QScrollArea *area, const std::function<bool()> &settled);

// Scrolls a list of pictures from its top to its end a screen at a time. Each
// screen is waited for until the grid has built its cells and every shown
// picture in sight has arrived (a wait over 5 s counts as slow); at the end
// it waits for the next page to grow the list until complete() holds and
// loading() does not. The paints then settle (not counted in cpuMs).
struct ScreenWalk
{
    int screens = 0;
    int slowScreens = 0;
    double cpuMs = 0;  // the UI thread's CPU time of the walk
    double peakMb = 0; // the highest resident memory on the way and after
};
ScreenWalk scrollScreens(QScrollArea *area, LazyTileGrid *grid, const std::function<bool()> &complete,
                         const std::function<bool()> &loading);

// What a benchmark of a list of pictures measured: every page appended while
// the list shows its top, then a new list walked end to end (scrollScreens).
struct PictureListFigures
{
    const char *what = "";  // the records, for example "pictures"
    qsizetype total = 0;
    int pages = 0;
    qsizetype appended = 0; // listed after appending every page
    double appendMs = 0;
    double baselineMs = 0;  // the same pages through the client, decoded, no page
    ScreenWalk walk;
    qsizetype walked = 0;   // listed after the walk
    qsizetype builtCells = 0;
};
// Prints the figures and the verdict: every record listed both ways,
// appending under appendBoundMs, the memory under memoryBoundMb; true when met.
bool reportPictureList(const PictureListFigures &figures, double appendBoundMs, double memoryBoundMb);

// The fills of rows that count how often they were filled, summed.
template<typename Row>
int fillsOf(const QList<Row *> &rows)
{
    int fills = 0;
    for (Row *row : rows)
        fills += row->fillCount();
    return fills;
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

    void print(const char *what) const;
};

// Prints a list's scroll and its baseline; true when the list met the bounds:
// at most 4 ms a screen, no step over 16 ms but those appending a page, none
// over 33 ms.
bool reportScroll(const char *what, const ScrollFigures &list, const ScrollFigures &plain);

// Scrolls area from its top to its end one wheel notch at a time. rows()
// counts what is listed; at the end, while more() holds, it waits in the same
// step until a page is appended (its reply decoded, applied and painted).
ScrollFigures scrollEndToEnd(QAbstractScrollArea *area, const std::function<qsizetype()> &rows = {},
                             const std::function<bool()> &more = {});

// The baseline of a scroll: a scroll area of the same size over content of
// the same height, whose cells are plain filled rectangles, scrolled the same
// way in the same window (the drawn part moved when the list's content is
// opaque, as the list's is; else every step paints the viewport).
ScrollFigures plainScrollBaseline(QWidget *window, QAbstractScrollArea *like, int cellHeight, int spacing);

// An HTTP service on a thread of its own that answers every request from
// bodies made in advance, so that the UI thread's time stays the client's
// and the page's. A request is answered by the first method it names, else
// with {"code":0,"msg":""}. Set the answers up before serve().
class ReadyBodyService
{
public:
    ReadyBodyService();
    ~ReadyBodyService();

    // The method's one answer.
    void answer(const QByteArray &method, const QByteArray &body);
    // The method's answers in turn, from the first again after the last.
    void rotate(const QByteArray &method, const std::vector<QByteArray> &bodies);
    // The answer of the request's "page" (pages[page]); pastTheEnd for any other.
    void page(const QByteArray &method, const std::vector<QByteArray> &pages, const QByteArray &pastTheEnd);

    // Listens on a free port of 127.0.0.1 and points the application at it,
    // with a ready service configuration and a signed-in administrator;
    // false (with the reason printed) when it could not listen.
    bool serve();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A port nothing listens on (now).
int freePort();
// Milliseconds from starting program to the first line of its standard output
// that holds marker; -1 when another line or nothing came.
double timeToMarker(const QString &program, const QProcessEnvironment &env, const QByteArray &marker);

} // namespace Bench
