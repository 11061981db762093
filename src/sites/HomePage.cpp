/*
 * Builds the start page: one scrolled column with the site programs, the first page of the online
 * catalogue and the local packages. startupCompleted() sends three requests that fill m_basicApps,
 * m_onlinePacks and m_localPacks, and a single rebuild() then turns the lists into tiles. Adding
 * or deleting a local package goes to the service first and then reloads only the local list. The
 * local grid may begin with a drop zone, so its cell numbers are shifted against the list by
 * m_localOffset. Coroutines that touch the page after a wait first check that it still exists and
 * is shown.
 */
#include "sites/HomePage.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/ExtentGrid.h"
#include "controls/ImageLoader.h"
#include "controls/Overlay.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "shell/StartupAuth.h"
#include "shell/WindowTitleBar.h"
#include "sites/LazyTileGrid.h"
#include "sites/PackDropZone.h"
#include "sites/PackTile.h"
#include "sites/SiteApi.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace {

// Both timings are shared by all instances of the page and are changed through setScrollTimings().
int s_scrollDelayMs = 1000;
int s_scrollDurationMs = 1000;

// Space between the sections and the edges of the scroll area.
const QMargins ContentMargins{10, 0, 10, 20};
constexpr int BasicTileRadius = 5;
// Alpha 0x0D is 13 of 255, about 5 percent, so what lies behind the box shows through.
const QColor BasicTileFill{0, 0, 0, 0x0D}; // a faint black
constexpr int BasicPictureTextGap = 10;
constexpr int HeadingSpaceAbove = 25;
constexpr int HeadingSpaceBelow = 5;

// The box of a site program: rounded, faintly filled, its picture (120 by 90,
// stretched) above "安装" + the program's name.
class BasicAppBox final : public QWidget
{
public:
    explicit BasicAppBox(const Map &record, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        const QString text = str("安装") + record.text(str("name"));
        // Screen readers get the full text even where the one-line label below has to shorten it.
        setAccessibleName(text);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(5, 5, 5, 5);
        layout->setSpacing(BasicPictureTextGap);
        // Equal stretches above and below keep picture and label together in the middle when the
        // cell is taller than they need.
        layout->addStretch(1);
        auto *picture = new PictureBox;
        picture->setObjectName(str("basicAppPicture"));
        picture->setFixedSize(HomePage::PictureWidth, HomePage::PictureHeight);
        picture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        picture->setSource(ImageLoader::resolve(record.text(str("image"))));
        layout->addWidget(picture, 0, Qt::AlignHCenter);
        TextOptions options;
        options.color = Theme::Black87;
        options.maxLines = 1;
        auto *label = qobject_cast<ElidedLabel *>(greyText(text, options));
        label->setObjectName(str("basicAppName"));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(label);
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Qt paints a parent before its children, so this fill lies under the picture and the
        // label. Without a pen the rectangle has no outline.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BasicTileFill);
        painter.drawRoundedRect(QRectF(rect()), BasicTileRadius, BasicTileRadius);
    }
};

// Returns an empty column widget and hands out its layout through the second argument, which must
// not be null. Heading and grid then share one widget, so rebuild() can hide them together.
QWidget *section(QWidget *parent, QVBoxLayout **layout)
{
    auto *widget = new QWidget(parent);
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    *layout = column;
    return widget;
}

} // namespace

// Sets up all widgets before there is data. The closing rebuild() works on empty lists: it hides
// the first two sections and gives the local grid its drop zone when the admin may add packages,
// so all three grids have to exist by then.
HomePage::HomePage(std::optional<Map> argument, QWidget *parent)
    : Page(parent)
{
    setRouteArgument(std::move(argument));

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(str("homeScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(str("homeContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ContentMargins);
    column->setSpacing(0);

    // "开始建站": the site programs.
    QVBoxLayout *basicLayout = nullptr;
    m_basicSection = section(content, &basicLayout);
    m_basicSection->setObjectName(str("basicSection"));
    basicLayout->addWidget(sectionHeading(str("开始建站")));
    m_basicGrid = new ExtentGrid(BasicCellMaxWidth, BasicCellSpacing, BasicCellAspectRatio);
    m_basicGrid->setObjectName(str("basicGrid"));
    basicLayout->addWidget(m_basicGrid);
    column->addWidget(m_basicSection);

    // "在线站包": the first page of the catalogue, with a link to all of it.
    QVBoxLayout *onlineLayout = nullptr;
    m_onlineSection = section(content, &onlineLayout);
    m_onlineSection->setObjectName(str("onlineSection"));
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    headerRow->addWidget(sectionHeading(str("在线站包")));
    headerRow->addSpacing(MoreLinkGap);
    TextOptions linkOptions;
    linkOptions.color = Theme::Accent;
    linkOptions.onTap = [this] { openCatalogue(); };
    QWidget *more = greyText(str("更多 >>"), linkOptions);
    more->setObjectName(str("moreOnlinePacks"));
    // Level with the heading's text, which has 25 pixels above it and 5 below.
    auto *moreColumn = new QVBoxLayout;
    moreColumn->setContentsMargins(0, HeadingSpaceAbove, 0, HeadingSpaceBelow);
    moreColumn->addWidget(more, 0, Qt::AlignVCenter);
    headerRow->addLayout(moreColumn);
    headerRow->addStretch(1);
    onlineLayout->addLayout(headerRow);
    m_onlineGrid = new LazyTileGrid(PackCellMaxWidth, 0, 1.0);
    m_onlineGrid->setObjectName(str("onlineGrid"));
    onlineLayout->addWidget(m_onlineGrid);
    column->addWidget(m_onlineSection);

    // "本地站包": always shown.
    QVBoxLayout *localLayout = nullptr;
    m_localSection = section(content, &localLayout);
    m_localSection->setObjectName(str("localSection"));
    localLayout->addWidget(sectionHeading(str("本地站包")));
    m_localGrid = new LazyTileGrid(PackCellMaxWidth, 0, 1.0);
    m_localGrid->setObjectName(str("localGrid"));
    localLayout->addWidget(m_localGrid);
    column->addWidget(m_localSection);
    column->addStretch(1);

    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the content's background fill on.
    content->setAutoFillBackground(false);
    m_onlineGrid->watch(m_scroll);
    m_localGrid->watch(m_scroll);
    // The content runs up under the window's title bar, the scroll bar starts
    // below it: it would lie under the bar's buttons.
    auto *barGap = new QWidget;
    barGap->setObjectName(str("homeScrollBarGap"));
    barGap->setFixedHeight(WindowTitleBar::Height);
    m_scroll->addScrollBarWidget(barGap, Qt::AlignTop);

    PageFrameOptions options;
    options.body = m_scroll;
    options.hideBackButton = true;
    m_frame = PageFrame::fill(this, std::move(options));

    rebuild();
}

HomePage::~HomePage() = default;

// Cell 0 is the drop zone only while m_localOffset is 1. With an offset of 0 that cell belongs to
// a package or does not exist, so the grid is not asked.
PackDropZone *HomePage::dropZone() const
{
    return m_localOffset ? qobject_cast<PackDropZone *>(m_localGrid->cellAt(0)) : nullptr;
}

// Covers only the cells the grid holds as built, so there can be fewer tiles than local packages.
// The cast leaves out the drop zone.
QList<PackTile *> HomePage::localTiles() const
{
    QList<PackTile *> tiles;
    for (QWidget *cell : m_localGrid->builtCells()) {
        if (auto *tile = qobject_cast<PackTile *>(cell))
            tiles.append(tile);
    }
    return tiles;
}

QPropertyAnimation *HomePage::scrollAnimation() const
{
    return m_scrollAnimation;
}

Map HomePage::defaultArgument()
{
    return Map{
        {QStringLiteral("scroll_to"), QString()},
    };
}

// A negative value counts as 0, so a delay of -5 is stored as 0.
void HomePage::setScrollTimings(int delayMs, int durationMs)
{
    s_scrollDelayMs = std::max(0, delayMs);
    s_scrollDurationMs = std::max(0, durationMs);
}

// Sends no list request itself; the three lists are loaded from startupCompleted().
void HomePage::opened()
{
    runStartupAuth(this, startupState().status);
}

QCoro::Task<void> HomePage::startupCompleted()
{
    co_await loadHomeSections();
}

// Awaits a request already under way and stores its list in the member that target points to, so
// one routine serves all three sections. The arguments are taken by value because the coroutine
// outlives the calling expression: a reference to the temporary key would dangle after the first
// wait. On failure the former list stays.
QCoro::Task<bool> HomePage::loadList(QCoro::Task<Map> call, QList<Map> HomePage::*target, QString key)
{
    QPointer<HomePage> guard(this);
    const Map reply = co_await std::move(call);
    if (!guard || !guard->isShown())
        co_return false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    // Stored without a rebuild: the page is built once, after the last reply.
    guard->*target = mapsOf(reply.list(key));
    co_return true;
}

// True only when all three lists arrived. One failure does not hold back the others: its section
// keeps the list it had, and the page is still rebuilt with the rest.
QCoro::Task<bool> HomePage::loadHomeSections()
{
    QPointer<HomePage> guard(this);
    showLoadingToast();
    // All three at once, in this order; each reply is handled when it comes.
    QCoro::Task<bool> basic = loadList(searchBasicApps(), &HomePage::m_basicApps, str("app_list"));
    OnlinePackSearch search;
    search.page = 1;
    search.reIndex = true;
    QCoro::Task<bool> online = loadList(searchOnlinePacks(search), &HomePage::m_onlinePacks, str("app_list"));
    QCoro::Task<bool> local = loadList(searchLocalPacks(), &HomePage::m_localPacks, str("app_pack_list"));
    // Each task is awaited in its own statement, since a failure inside one && expression would
    // skip the later awaits and the page would be built before all replies were in. Only locals
    // are touched between these waits, so one guard check after the last is enough.
    const bool basicOk = co_await std::move(basic);
    const bool onlineOk = co_await std::move(online);
    const bool localOk = co_await std::move(local);
    // A turn of the event loop between decoding the last reply and building
    // the page: the window keeps answering in between.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard || !guard->isShown())
        co_return false;
    rebuild();
    const bool allOk = basicOk && onlineOk && localOk;
    // After a failure the last error toast has replaced the overlay and stays.
    if (allOk) {
        dismissLoadingToast();
        // Not awaited, so this method returns without sitting through the scroll delay. It comes
        // after rebuild() because the target position depends on the height of the sections above.
        scrollToLocalPacks();
    }
    co_return allOk;
}

// Acts only if the route argument holds the string "local_app" under "scroll_to"; without an
// argument, or with another type or text, it ends before the delay.
QCoro::Task<void> HomePage::scrollToLocalPacks()
{
    const std::optional<Map> &argument = routeArgument();
    if (!argument)
        co_return;
    const QVariant target = argument->value(str("scroll_to"));
    if (target.typeId() != QMetaType::QString || target.toString() != str("local_app"))
        co_return;
    QPointer<HomePage> guard(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(s_scrollDelayMs));
    if (!guard || !guard->isShown() || !m_localSection->isVisible())
        co_return;
    // The section's top edge within the scrolled content: where the scroll
    // position has to be for the section to start at the top of the page.
    QWidget *content = m_scroll->widget();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int top = m_localSection->mapTo(content, QPoint(0, 0)).y();
    // A section near the end cannot reach the top of the page. With content 1200 high in a view of
    // 600 the bar ends at 600, so a section starting at 900 gives 600.
    const int end = std::clamp(top, bar->minimum(), bar->maximum());
    // An earlier scroll is stopped first, or two animations would write to the same bar.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // As a child of the bar the animation cannot outlive the value it drives; DeleteWhenStopped
    // removes it sooner, when it ends.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(s_scrollDurationMs);
    animation->setStartValue(bar->value());
    animation->setEndValue(end);
    // These control points are the "ease" curve known from CSS: a quick start and a long, slow
    // end. The spline has to finish at (1, 1).
    QEasingCurve ease(QEasingCurve::BezierSpline);
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    animation->setEasingCurve(ease);
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// An admin record without an "id" counts as 0 and may add packages. Ids up to 1 may, 2 and above
// may not.
bool HomePage::mayAddLocalPacks()
{
    return currentAdmin().integer(QStringLiteral("id"), 0) <= 1;
}

// Cuts after the last separator of either kind. In "dir\sub/x.zmo.gz" they stand at 3 and 7, so
// the name starts at 8; with no separator both searches give -1 and the whole text is the name.
QString HomePage::droppedFileName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// The extension may stand anywhere in the name, so "a.zmo.gz.1" passes, while "A.ZMO.GZ" does not
// because case counts.
bool HomePage::isPackFileName(const QString &name)
{
    return name.contains(QLatin1String(".zmo.gz"), Qt::CaseSensitive);
}

// Checks the drop, hands the file to the service, reloads the local list and reports, in that
// order. The checks come before the overlay is shown, so their early returns leave none standing.
QCoro::Task<void> HomePage::onSitePackDropped(QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    if (paths.size() >= 2) {
        showErrorToast(str("每次最多只能导入一个站包"));
        co_return;
    }
    const QString path = paths.first();
    if (!isPackFileName(droppedFileName(path))) {
        showErrorToast(str("站包格式错误"));
        co_return;
    }
    QPointer<HomePage> guard(this);
    showLoadingToast();
    const Map reply = co_await addLocalPack(path);
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // False means that the reload has shown its own error toast or that the page is no longer
    // shown; in both cases there is nothing to add.
    if (!co_await reloadLocalPacks())
        co_return;
    if (!guard || !guard->isShown())
        co_return;
    // The text belongs to the reply to the add, held across the reload, so success is announced
    // only once the new tile can be seen.
    const QString message = ServiceReply::message(reply);
    if (message.isEmpty())
        dismissLoadingToast();
    else
        showSuccessToast(message);
}

// Unlike loadList() it draws at once, as no other reply is waited for. On success the overlay is
// left to the caller, which still has its own ending to show; on failure the old list and tiles
// stay.
QCoro::Task<bool> HomePage::reloadLocalPacks()
{
    QPointer<HomePage> guard(this);
    const Map reply = co_await searchLocalPacks();
    if (!guard || !guard->isShown())
        co_return false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    // No wait stands between storing the list and rebuild(), so the grid's cell count and the list
    // change together.
    m_localPacks = mapsOf(reply.list(str("app_pack_list")));
    rebuild();
    co_return true;
}

// Only asks the question; deleteConfirmed() does the work. The record is taken by value because
// the dialog is awaited, and the tile it came from may be gone by then.
QCoro::Task<void> HomePage::confirmDeleteLocalPack(Map record)
{
    QPointer<HomePage> guard(this);
    const QString md5 = record.text(str("md5"));
    ConfirmDialogOptions options;
    options.desc = str("即将删除 [") + record.text(str("name")) + str("]，是否继续？");
    options.confirmLabel = str("删除");
    // Named, not temporaries of the co_await expression: GCC 12 destroys
    // those twice.
    std::function<void(Alert *)> onConfirm = [guard, md5](Alert *alert) {
        // The callback holds the guard instead of this, so confirming after the page has gone does
        // nothing.
        if (guard && guard->isShown())
            guard->deleteConfirmed(QPointer<Alert>(alert), md5);
    };
    const QString title = str("确认删除站包？");
    co_await showConfirmDialog(this, std::move(onConfirm), title, std::move(options));
}

// The alert comes as a QPointer because it may be destroyed while the two requests run. The
// package is named by its md5 and not by its row, which can shift when the list is reloaded.
QCoro::Task<void> HomePage::deleteConfirmed(QPointer<Alert> alert, QString md5)
{
    QPointer<HomePage> guard(this);
    showLoadingToast();
    const Map reply = co_await deleteLocalPack(md5);
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::code(reply) != 0) {
        // The alert stays open for another try or a cancel.
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    const bool reloaded = co_await reloadLocalPacks();
    if (!guard || !guard->isShown())
        co_return;
    // The service has deleted the package even if the reload failed, so the alert closes either
    // way. Only the overlay depends on the reload, whose failure has put an error toast in its
    // place.
    if (reloaded)
        dismissLoadingToast();
    if (alert)
        alert->close();
}

void HomePage::rebuild()
{
    QList<QWidget *> basicTiles;
    for (const Map &record : std::as_const(m_basicApps)) {
        auto *tile = new TapArea(new BasicAppBox(record), [this, record] { openInstall(record); });
        tile->setObjectName(str("basicAppTile"));
        tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        basicTiles.append(tile);
    }
    m_basicGrid->setCells(basicTiles);
    // An empty section disappears together with its heading. The local section has no such line,
    // so its heading and drop zone stay when there are no packages.
    m_basicSection->setVisible(!m_basicApps.isEmpty());

    m_onlineGrid->setCells(int(m_onlinePacks.size()), [this](int index) {
        const Map &record = m_onlinePacks.at(index);
        return new PackTile(record, [this, record] { openInstall(record); });
    });
    m_onlineSection->setVisible(!m_onlinePacks.isEmpty());

    rebuildLocalGrid();
}

// The order matters: the offset and the emptied row index have to be in place before setCells(),
// since the callbacks passed to it rely on both.
void HomePage::rebuildLocalGrid()
{
    // Worked out at each rebuild, so the drop zone comes and goes with the current admin.
    m_localOffset = mayAddLocalPacks() ? 1 : 0;
    // The drop zone stays wherever the page is scrolled.
    m_localGrid->setAlwaysBuilt(m_localOffset);
    m_localRows.clear();
    m_localRowsReady = false;
    // A built tile moves with its package while the package is listed
    // unchanged; the drop zone is built anew.
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *tile = qobject_cast<PackTile *>(cell);
        if (!tile)
            return -1;
        // The package is found by its md5 and then compared as a whole. If another field changed,
        // the answer is -1, so the old tile is not carried over with outdated data.
        const int row = localRow(tile->record().text(str("md5")));
        return row >= 0 && m_localPacks.at(row) == tile->record() ? localCellIndex(row) : -1;
    };
    m_localGrid->setCells(int(m_localPacks.size()) + m_localOffset, [this](int index) { return buildLocalCell(index); },
                          std::move(relocate));
}

// Builds its index on the first call after rebuildLocalGrid() and answers from it afterwards, so
// moving many tiles does not search the list once per tile. An unknown md5 gives -1. The separate
// ready flag is needed because an index of no packages is empty too.
int HomePage::localRow(const QString &md5) const
{
    if (!m_localRowsReady) {
        m_localRows.reserve(m_localPacks.size());
        // From the end, so a repeated "md5" keeps its first row.
        const QString key = str("md5");
        // With the same md5 at rows 2 and 5, row 5 goes in first and row 2 then overwrites it.
        for (int row = int(m_localPacks.size()) - 1; row >= 0; --row)
            m_localRows.insert(m_localPacks.at(row).text(key), row);
        m_localRowsReady = true;
    }
    return m_localRows.value(md5, -1);
}

// Turns a cell number into its widget. With the drop zone, cell 0 is the zone and cell 4 shows row
// 3; without it, cell 4 shows row 4.
QWidget *HomePage::buildLocalCell(int index)
{
    if (index < m_localOffset) {
        // Stays empty without a "site_url", so the drop zone gets no help action; openHelp()
        // builds its address on that value.
        std::function<void()> onHelp;
        if (!serviceConfig().text(str("site_url")).isEmpty())
            onHelp = [this] { openHelp(); };
        return new PackDropZone([this](const QStringList &files) { onSitePackDropped(files); }, onHelp);
    }
    const Map &record = m_localPacks.at(index - m_localOffset);
    // Both callbacks copy the record: reloadLocalPacks() replaces the list that the reference
    // points into, while a tile whose package is unchanged lives on.
    return new PackTile(record, [this, record] { openInstall(record); },
                        [this, record] { confirmDeleteLocalPack(record); });
}

// Without a current navigator the tap has no effect.
void HomePage::openInstall(const Map &record)
{
    if (Navigator *nav = Navigator::current())
        nav->push(str("/install"), record);
}

void HomePage::openCatalogue()
{
    if (Navigator *nav = Navigator::current())
        nav->push(str("/app_list"), Map{{QStringLiteral("type"), QStringLiteral("app_agent_list")}});
}

void HomePage::openHelp()
{
    openInBrowser(serviceConfig().text(str("site_url")) + str("?ac=app_help"));
}
