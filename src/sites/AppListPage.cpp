/*
 * Shows the paged online catalogue as a grid of tiles beside a panel of category check boxes.
 * opened() starts the category request and page 1 side by side; a toggled box changes m_chosen and
 * reloads from page 1, and the list's fetch callback puts m_chosen into the request. Changes the
 * list reports while the page is shown lead to rebuild(), which draws panel and grid, or the empty
 * placeholder, from the current state. rebuild() asks for the next page while there is more, so
 * each stored page brings on the next. Coroutines that use the page again after a wait check a
 * QPointer and isShown() first.
 */
#include "sites/AppListPage.h"

#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/list/PagedList.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/PackTile.h"
#include "sites/SiteApi.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace {

// The category panel's background (grey 100).
const QColor PanelColor{0xF5, 0xF5, 0xF5};
// Space between the panel's edges and its heading and check boxes.
constexpr int PanelInset = 15;

// The catalogue's page size ("page_size" of every request).
constexpr int PageSize = 50;

} // namespace

AppListPage::AppListPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("appListPage"));

    m_list = new PagedList(QStringLiteral("app_list"), PageSize, this);
    // A failed page 1 leaves the packages of the filter before.
    m_list->setClearOnReload(false);
    // The list calls this with the page it wants. m_chosen is read when the request is built, so a
    // filter change has to be stored before the load is asked for, as toggleCatalogueCategory()
    // does.
    m_list->setFetch([this](int page) {
        OnlinePackSearch search;
        search.page = page;
        search.categoryIds = m_chosen;
        return searchOnlinePacks(search);
    });
    // A change that comes while the page is not shown draws nothing; the rows stay in m_list, and
    // a later rebuild() takes them from there.
    connect(m_list, &PagedList::changed, this, [this] {
        if (isShown())
            rebuild();
    });

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("appListBody"));
    m_row = new QHBoxLayout(body);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("appListScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("appListContent"));
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    // This space is index 0 and the stretch stays last, so rebuild() inserts the grid holder or
    // the empty placeholder at index 1, between the two.
    m_content->addSpacing(GridGapAbove);
    m_content->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns the content's background fill on, so it can be switched off only after
    // that call.
    content->setAutoFillBackground(false);
    m_row->addWidget(m_scroll, 1);

    PageFrameOptions options;
    options.body = body;
    m_frame = PageFrame::fill(this, std::move(options));
}

AppListPage::~AppListPage() = default;

const QList<Map> &AppListPage::packs() const
{
    return m_list->rows();
}

int AppListPage::nextPage() const
{
    return m_list->nextPage();
}

qint64 AppListPage::total() const
{
    return m_list->total();
}

bool AppListPage::isLoading() const
{
    return m_list->isLoading();
}

bool AppListPage::isExhausted() const
{
    return !m_list->hasMore();
}

ExtentGrid *AppListPage::grid() const
{
    return m_grid;
}

void AppListPage::opened()
{
    openCatalogue();
}

// loadCategories() stores its result without drawing, so the page is drawn again here once both
// loads have ended. This happens after a failure too: whatever did arrive appears, and an empty
// list gets its placeholder.
QCoro::Task<void> AppListPage::openCatalogue()
{
    QPointer<AppListPage> guard(this);
    showLoadingToast();
    // Both start at once; each handles its own reply as it arrives.
    QCoro::Task<bool> categories = loadCategories();
    QCoro::Task<bool> packs = loadOnlinePacks();
    // A QCoro task runs from the moment it is created, so awaiting the categories first does not
    // hold back the packages.
    const bool categoriesLoaded = co_await std::move(categories);
    const bool packsLoaded = co_await std::move(packs);
    if (!guard || !guard->isShown())
        co_return;
    guard->rebuild();
    // After a failure its error toast has taken the overlay's place and stays.
    if (categoriesLoaded && packsLoaded)
        dismissLoadingToast();
}

// After a failure, or when the page is no longer shown, m_categories stays as it was; false tells
// openCatalogue() to leave the overlay or toast alone.
QCoro::Task<bool> AppListPage::loadCategories()
{
    QPointer<AppListPage> guard(this);
    const Map reply = co_await searchOnlinePackCategories();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_categories = mapsOf(reply.list(str("cate_list")));
    co_return true;
}

// Touches no member after the await, so unlike loadCategories() it needs no guard. Skipped counts
// as success because nothing failed, and callers dismiss their overlay only on true.
QCoro::Task<bool> AppListPage::loadOnlinePacks(std::optional<int> page)
{
    // Page 1 of a new filter waits for a load under way, whose reply is
    // dropped; other pages are not asked while one loads.
    const bool first = page == 1 || (!page && m_list->nextPage() == 1 && !m_list->isLoading());
    // Without an argument, a fresh list (next page 1, nothing loading) takes reload(); once page 1
    // is in, or while it is still loading, the call goes to loadMore().
    const PagedList::Outcome outcome = first ? co_await m_list->reload() : co_await m_list->loadMore();
    co_return outcome == PagedList::Outcome::Done || outcome == PagedList::Outcome::Skipped;
}

QCoro::Task<void> AppListPage::toggleCatalogueCategory(qint64 categoryId, bool ticked)
{
    QPointer<AppListPage> guard(this);
    // An id stands in m_chosen at most once, and removing one that is not there does nothing, so a
    // repeated tick or untick leaves the filter the same.
    if (ticked) {
        if (!m_chosen.contains(categoryId))
            m_chosen.append(categoryId);
    } else {
        m_chosen.removeAll(categoryId);
    }
    showLoadingToast();
    const bool loaded = co_await loadOnlinePacks(1);
    if (!guard || !guard->isShown())
        co_return;
    // After a failure its error toast has replaced the overlay and stays.
    if (loaded)
        dismissLoadingToast();
}

// Brings the widgets in line with m_categories and m_list. Afterwards just one of m_gridHolder and
// m_empty exists; the other is deleted and its pointer nulled, which is what grid() and
// emptyState() report.
void AppListPage::rebuild()
{
    rebuildPanel();

    if (m_list->isEmpty()) {
        if (m_gridHolder) {
            // The grid is a child of the holder and goes with it, so everything that refers to its
            // cells is cleared in the same step. Tiles left in m_tiles would be taken for reusable
            // ones by the next rebuild().
            delete m_gridHolder;
            m_gridHolder = nullptr;
            m_grid = nullptr;
            m_tiles.clear();
            m_tileRecords.clear();
            m_loadingCell = nullptr;
        }
        if (!m_empty) {
            m_empty = new EmptyStateView(QStringLiteral("没有找到站包"));
            m_empty->setObjectName(QStringLiteral("appListEmpty"));
            m_content->insertWidget(1, m_empty);
        }
        // An empty list returns before the request at the end, so drawing the placeholder does not
        // ask for another page.
        return;
    }

    if (m_empty) {
        delete m_empty;
        m_empty = nullptr;
    }
    if (!m_gridHolder) {
        m_gridHolder = new QWidget;
        m_gridHolder->setObjectName(QStringLiteral("appListGridHolder"));
        auto *around = new QVBoxLayout(m_gridHolder);
        around->setContentsMargins(GridMargin, GridMargin, GridMargin, GridMargin);
        around->setSpacing(0);
        m_grid = new ExtentGrid(CellMaxWidth, 0, 1.0);
        m_grid->setObjectName(QStringLiteral("appListGrid"));
        around->addWidget(m_grid);
        m_content->insertWidget(1, m_gridHolder);
    }

    // Tiles of records that still stand where they stood are kept (an
    // appended page keeps every tile before it and their loaded covers).
    int kept = 0;
    // With 50 tiles and 100 rows after page 2, kept reaches 50 and only rows 50 to 99 get new
    // tiles; if a new filter changes row 0, kept is 0 and all are built anew. m_tiles and
    // m_tileRecords are set and cleared together, so the size check on one covers both.
    while (kept < m_tiles.size() && kept < m_list->size() && m_tileRecords.at(kept).sameOrder(m_list->at(kept)))
        ++kept;
    QList<QWidget *> tiles = m_tiles.mid(0, kept);
    for (int i = kept; i < m_list->size(); ++i)
        tiles.append(makePackCell(m_list->at(i)));

    const bool more = m_list->hasMore();
    QList<QWidget *> cells = tiles;
    if (more) {
        // One loading cell serves as long as more pages follow. It stays out of m_tiles, so tiles
        // and rows keep matching index for index.
        if (!m_loadingCell)
            m_loadingCell = makeLoadingCell();
        cells.append(m_loadingCell);
    } else {
        // Dropped so that loadingCell() reports nullptr and a later filter with several pages
        // makes a new cell.
        m_loadingCell = nullptr;
        // The last cell stays, empty.
        auto *blank = new QWidget;
        blank->setObjectName(QStringLiteral("appListBlankCell"));
        cells.append(blank);
    }
    m_grid->setCells(cells);
    m_tiles = tiles;
    m_tileRecords = m_list->rows();

    // Showing the loading cell asks for the next page; while a page is
    // loading nothing is sent.
    if (more)
        loadOnlinePacks();
}

void AppListPage::rebuildPanel()
{
    if (m_categories.isEmpty()) {
        if (m_panel) {
            delete m_panel;
            m_panel = nullptr;
            m_panelLayout = nullptr;
            m_boxes.clear();
        }
        return;
    }
    if (!m_panel) {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("appListCategoryPanel"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedWidth(PanelWidth);
        scroll->setAutoFillBackground(true);
        // The colour goes into the palette's Window role, which the widgets inside inherit, so the
        // grey covers the whole panel.
        QPalette palette = scroll->palette();
        palette.setColor(QPalette::Window, PanelColor);
        scroll->setPalette(palette);
        auto *inner = new QWidget;
        inner->setAutoFillBackground(false);
        m_panelLayout = new QVBoxLayout(inner);
        m_panelLayout->setContentsMargins(PanelInset, 0, PanelInset, PanelInset);
        m_panelLayout->setSpacing(0);
        scroll->setWidget(inner);
        scroll->viewport()->setAutoFillBackground(false);
        m_panel = scroll;
        // Added after the stretched grid area, so it stands at the right with its fixed 180
        // pixels, of which the two side insets of 15 leave 150.
        m_row->addWidget(m_panel);
    }

    // The boxes are built again only when the categories changed; otherwise
    // each takes the current choice.
    bool same = m_boxes.size() == m_categories.size();
    // Order counts as well as content: boxes and categories are compared index by index, through
    // the id and name stored on each box when it was built.
    for (int i = 0; same && i < m_boxes.size(); ++i)
        same = m_boxes.at(i)->property("categoryId").toLongLong() == m_categories.at(i).integer(QStringLiteral("id"))
            && m_boxes.at(i)->property("categoryName").toString() == m_categories.at(i).text(QStringLiteral("name"));
    if (same) {
        for (LabeledCheckbox *box : std::as_const(m_boxes))
            box->rebuild(m_chosen.contains(box->property("categoryId").toLongLong()));
        return;
    }

    // Heading, spacings and stretch leave along with the boxes. A spacer item has no widget, and
    // deleting the nullptr it returns does nothing.
    while (QLayoutItem *item = m_panelLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_boxes.clear();
    m_panelLayout->addWidget(sectionHeading(QStringLiteral("站包分类")));
    for (const Map &category : std::as_const(m_categories)) {
        const qint64 id = category.integer(QStringLiteral("id"));
        const QString name = category.text(QStringLiteral("name"));
        CheckboxOptions options;
        options.value = m_chosen.contains(id);
        options.size = CheckboxSize;
        options.labelText = name;
        // The returned task is dropped, but the coroutine runs on to its end by itself.
        options.onChanged = [this, id](bool ticked) { toggleCatalogueCategory(id, ticked); };
        auto *box = new LabeledCheckbox(std::move(options));
        box->setProperty("categoryId", id);
        box->setProperty("categoryName", name);
        m_panelLayout->addSpacing(CheckboxSpacing);
        m_panelLayout->addWidget(box);
        m_boxes.append(box);
    }
    m_panelLayout->addStretch(1);
}

QWidget *AppListPage::makePackCell(const Map &record)
{
    // The callback holds its own copy of the record, since the list's rows may be replaced while
    // the tile is kept.
    auto *tile = new PackTile(record, [this, record] { openInstall(record); });
    tile->setObjectName(QStringLiteral("appListPackTile"));
    return tile;
}

QWidget *AppListPage::makeLoadingCell()
{
    QWidget *text = smallText(QStringLiteral("正在努力加载中..."));
    if (auto *label = qobject_cast<QLabel *>(text))
        label->setAlignment(Qt::AlignCenter);
    auto *holder = new QWidget;
    auto *centre = new QVBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(text, 0, Qt::AlignCenter);
    CardOptions options;
    options.borderWidth = 0.5;
    auto *card = new BorderedCard(holder, options);
    card->setObjectName(QStringLiteral("appListLoadingCell"));
    return card;
}

void AppListPage::openInstall(const Map &record)
{
    navigator().push(QStringLiteral("/install"), record);
}
