#pragma once

#include "controls/Page.h"
#include "sites/SiteApi.h"
#include "sites/SiteBatchSelection.h"

#include <QHash>
#include <QList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class EmptyStateView;
class LabeledCheckbox;
class PagedList;
class PageFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class SiteCard;
class SiteListView;

// The page of route "/site/web": the sites of a filter in three tabs
// ("installed", "tip", "task"), kept current by a one-second poll.
//
// The route table gives it the map of the navigation unchanged, or
// defaultArgument() when the navigation gave none. The page writes "tap" and
// "keyword" into its own copy of that map (arguments()), which the batch
// actions hand to the next list.
//
// Rows are found by site id: every change below that names an id which is no
// longer listed changes nothing (a dialog's result may arrive after the poll
// or a reload changed the list).
class SiteListPage : public Page
{
    Q_OBJECT
public:
    explicit SiteListPage(std::optional<Map> argument, QWidget *parent = nullptr);
    ~SiteListPage() override;

    // The map used when a navigation gives none.
    static Map defaultArgument();

    // The route argument map as the page holds it ("tap" always set).
    Map &arguments() { return m_arguments; }
    const Map &arguments() const { return m_arguments; }

    // The selection with the list's filter: "tap", "gid", "host_id" and
    // "keyword" of arguments(), and the select-all mode and id lists.
    SiteBatchSelection batchSelection() const;

    // The listed sites (SiteRecords) in order, and the filter's total.
    const QList<Map> &rows() const;
    qint64 total() const;
    void setTotal(qint64 total);
    // The list's records, paging and polling state.
    PagedList *list() const { return m_list; }

    // The loaded site groups (SiteGroupRecords) and a group's name ("" when
    // unknown).
    const QList<Map> &groups() const { return m_groups; }
    QString groupName(qint64 gid) const;

    // The row of a site; std::nullopt when it is not listed.
    std::optional<Map> row(qint64 siteId) const;
    // Replaces the row of the site with site (same id); redraws that card.
    void replaceRow(qint64 siteId, const Map &site);
    // Sets the given keys of the site's row; redraws that card.
    void updateRow(qint64 siteId, const Map &changes);
    // Removes the site's row (total unchanged).
    void removeRow(qint64 siteId);
    // Empties the rows (total unchanged).
    void clearRows();

    // Adds the site to the sites the poll re-reads (each id once).
    void watchSite(qint64 siteId);
    const QList<qint64> &watchedSiteIds() const;

    // Page 1 afresh (a search or tab change during a load waits for it), or
    // the next page when none is given; true unless it failed or a later
    // load took its place.
    QCoro::Task<bool> loadSitePage(std::optional<int> page = std::nullopt);

    void opened() override;

    // One tick of the poll: page 1 under the filter, then a re-read of the
    // watched sites (at most 100). A tick while the previous one runs does nothing.
    QCoro::Task<void> pollSiteList();
    QTimer *pollTimer() const { return m_pollTimer; }
    bool isPolling() const;

    // The tabs ("installed", "tip", "task"): page 1 of the tab under the overlay.
    QCoro::Task<void> showTab(const QString &tap);
    // The search icon: refuses an empty text, else page 1 of the keyword.
    QCoro::Task<void> search();
    // The select-all box and a card's tick box.
    void setSelectAll(bool on);
    void setRowTicked(qint64 siteId, bool ticked);
    const SiteBatchSelection &selection() const { return m_selection; }

    // The per-site actions of the cards.
    void openSiteDetail(qint64 siteId);
    QCoro::Task<void> chooseSiteGroup(qint64 siteId);
    QCoro::Task<void> clearSiteTip(qint64 siteId);
    QCoro::Task<void> stopSiteTask(qint64 siteId);
    QCoro::Task<void> openTaskPanel(qint64 siteId);
    QCoro::Task<void> openSiteHome(qint64 siteId);
    QCoro::Task<void> openSitePanel(qint64 siteId);
    QCoro::Task<void> exportSitePack(qint64 siteId);
    QCoro::Task<void> openSiteAdmin(qint64 siteId);
    QCoro::Task<void> editSite(qint64 siteId);

    // The next page loadSitePage asks for, and whether there is one.
    int nextPage() const;
    bool hasMore() const;
    bool isLoading() const;

    PageFrame *frame() const { return m_frame; }
    AppTextField *searchField() const { return m_searchField; }
    QPushButton *tabButton(const QString &tap) const;
    QLabel *countLabel() const { return m_countLabel; }
    EmptyStateView *emptyView() const { return m_emptyView; }
    SiteListView *listView() const { return m_view; }
    // The cards built at the moment (those in or near sight), in row order.
    QList<SiteCard *> cards() const;
    SiteCard *card(qint64 siteId) const;
    LabeledCheckbox *selectAllBox() const { return m_selectAll; }
    QLabel *selectAllLabel() const { return m_selectAllLabel; }
    // The bottom bar's links by label ("删除", ..., "全部停止"), nullptr when not shown.
    QWidget *bottomLink(const QString &label) const;

private:
    // Redraws what depends on the whole state: tabs, count line, empty text,
    // the grid's positions, the bottom bar, the select-all box.
    void rebuild();
    void rebuildBottomBar();
    QCoro::Task<bool> loadGroups();
    QCoro::Task<void> openPage();
    // The filter of the argument map, for a page of searchSites.
    SiteSearch searchOptions(int page) const;
    void cardChanged(qint64 siteId);

    Map m_arguments;
    PagedList *m_list = nullptr;
    QList<Map> m_groups;
    QHash<qint64, QString> m_groupNames;
    SiteBatchSelection m_selection;
    QString m_searchText;

    PageFrame *m_frame = nullptr;
    AppTextField *m_searchField = nullptr;
    QHash<QString, QPushButton *> m_tabs;
    QLabel *m_countLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    QWidget *m_emptyHolder = nullptr;
    SiteListView *m_view = nullptr;
    QWidget *m_bottom = nullptr;
    QWidget *m_selectRow = nullptr;
    LabeledCheckbox *m_selectAll = nullptr;
    QLabel *m_selectAllLabel = nullptr;
    QHash<QString, QWidget *> m_bottomLinks;
    QString m_bottomTap;
    QTimer *m_pollTimer = nullptr;
};

// Back to the site list on a tab: the list's argument map gets "tap" := tab,
// the loading overlay is dismissed and, when page is still shown, the whole
// navigation stack is replaced by "/site/web" over that map.
void returnToSiteList(SiteListPage *page, const QString &tab);
