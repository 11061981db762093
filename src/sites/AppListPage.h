#pragma once

#include "controls/Page.h"
#include "service/Completion.h"
#include "service/Map.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class EmptyStateView;
class ExtentGrid;
class PagedList;
class LabeledCheckbox;
class PageFrame;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The page of route "/app_list"; it takes no argument. The whole online
// catalogue of site packages, page after page, in a grid of package tiles,
// with a panel of category check boxes at the right that filters it. A tap on
// a package opens "/install" with its record.
//
// The pages of the catalogue load one after another: while fewer packages are
// held than the service's "total", the grid ends in a loading cell, and
// showing it asks for the next page (nothing is sent while a page is
// loading). Two guards keep the list sound:
// - a page that brings no package whose "id" is not already held (or an empty
//   page) stops the loading until the filter changes, so a service whose
//   total and pages disagree is not asked again and again;
// - a filter changed while a page is loading drops that page's reply when it
//   arrives and loads page 1 of the new filter in its place.
class AppListPage : public Page
{
    Q_OBJECT
public:
    explicit AppListPage(QWidget *parent = nullptr);
    ~AppListPage() override;

    static constexpr int CellMaxWidth = 260;
    static constexpr int GridGapAbove = 90;
    static constexpr int GridMargin = 10;
    static constexpr int PanelWidth = 180;
    static constexpr int CheckboxSpacing = 15;
    static constexpr int CheckboxSize = 18;

    // Loads the categories and page 1 together under the loading overlay.
    void opened() override;

    // Loads one page of the catalogue ("app.agent.search"): the given page,
    // else the next page. True when the page was stored or nothing was sent
    // (a load was already running); false when the service answered with an
    // error (shown in the error toast; the list is unchanged). Page 1 replaces
    // the list, later pages are appended.
    QCoro::Task<bool> loadOnlinePacks(std::optional<int> page = std::nullopt);

    // A category's check box changed: the chosen ids follow, and page 1 of
    // the new filter loads under the loading overlay (once the page load
    // already under way has ended, when there is one).
    QCoro::Task<void> toggleCatalogueCategory(qint64 categoryId, bool ticked);

    const QList<Map> &packs() const;
    const QList<Map> &categories() const { return m_categories; }
    const QList<qint64> &chosenCategoryIds() const { return m_chosen; }
    int nextPage() const;
    qint64 total() const;
    bool isLoading() const;
    // True once paging has ended, until the filter changes.
    bool isExhausted() const;

    PageFrame *frame() const { return m_frame; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The grid (nullptr while the list is empty).
    ExtentGrid *grid() const;
    // The package tiles in list order.
    QList<QWidget *> packTiles() const { return m_tiles; }
    // The last cell while it shows "正在努力加载中...", else nullptr.
    QWidget *loadingCell() const { return m_loadingCell; }
    // The placeholder of an empty list, else nullptr.
    EmptyStateView *emptyState() const { return m_empty; }
    // The category panel, nullptr while there are no categories.
    QWidget *categoryPanel() const { return m_panel; }
    QList<LabeledCheckbox *> categoryBoxes() const { return m_boxes; }

private:
    QCoro::Task<void> openCatalogue();
    QCoro::Task<bool> loadCategories();
    // Stores a code-0 page reply: replaces or appends, total, next page.
    void rebuild();
    void rebuildPanel();
    QWidget *makePackCell(const Map &record);
    QWidget *makeLoadingCell();
    void openInstall(const Map &record);

    // Page state.
    PagedList *m_list = nullptr;
    QList<Map> m_categories;
    QList<qint64> m_chosen;
    // Counts filter changes; a load compares it before and after its reply.
    // Waiting for the running load to end (toggles made while it ran).

    // Screen.
    PageFrame *m_frame = nullptr;
    QHBoxLayout *m_row = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_content = nullptr;
    ExtentGrid *m_grid = nullptr;
    QWidget *m_gridHolder = nullptr;
    EmptyStateView *m_empty = nullptr;
    QList<QWidget *> m_tiles;
    QList<Map> m_tileRecords;
    QWidget *m_loadingCell = nullptr;
    QWidget *m_panel = nullptr;
    QVBoxLayout *m_panelLayout = nullptr;
    QList<LabeledCheckbox *> m_boxes;
};
