#pragma once

#include "shell/PlaceholderPage.h"
#include "sites/SiteBatchSelection.h"

#include <QList>

#include <optional>

#include <qcoro/qcorotask.h>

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
class SiteListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit SiteListPage(std::optional<Map> argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();

    // The route argument map as the page holds it ("tap" always set).
    Map &arguments() { return m_arguments; }
    const Map &arguments() const { return m_arguments; }

    // The selection with the list's filter: "tap", "gid", "host_id" and
    // "keyword" of arguments(), and the select-all mode and id lists.
    SiteBatchSelection batchSelection() const;

    // The listed sites (SiteRecords) in order, and the filter's total.
    const QList<Map> &rows() const { return m_rows; }
    qint64 total() const { return m_total; }
    void setTotal(qint64 total);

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
    const QList<qint64> &watchedSiteIds() const { return m_watched; }

    // Loads a page of sites (the next page when none is given); true on
    // success, and at once when a load is already under way.
    QCoro::Task<bool> loadSitePage(std::optional<int> page = std::nullopt);

private:
    Map m_arguments;
    QList<Map> m_rows;
    QList<Map> m_groups;
    QList<qint64> m_watched;
    qint64 m_total = 0;
};

// Back to the site list on a tab: the list's argument map gets "tap" := tab,
// the loading overlay is dismissed and, when page is still shown, the whole
// navigation stack is replaced by "/site/web" over that map.
void returnToSiteList(SiteListPage *page, const QString &tab);
