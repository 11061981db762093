#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class AppTextField;
class EmptyStateView;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// "从服务器导入网站": the sites that a registered server's panel holds, each
// imported by itself or all at once. Completes when the dialog has closed; it
// never closes with a value.
QCoro::Task<void> showSiteImportDialog(QWidget *context);

class SiteImportDialog : public Page
{
    Q_OBJECT
public:
    explicit SiteImportDialog(QWidget *parent = nullptr);

    // The panel's sites come in pages of this many; a shorter page is the last.
    static constexpr int PanelPageSize = 100;

    void opened() override;

    // "host.search": the servers, under the overlay.
    QCoro::Task<void> loadServers();
    // A tap on a server tile: its first page of panel sites; the server
    // becomes the selected one only when they loaded.
    QCoro::Task<void> chooseServer(Map host);
    // The search button: page 1 of the selected server with the search text.
    QCoro::Task<void> search();
    // A site tile's import button: asks, then "web.import".
    QCoro::Task<void> importOne(Map panelSite);
    // "全部导入": asks, then imports every page of the selected server's
    // sites that the search text matches, one site after the other. The
    // server and the text are taken once, at the confirmation; while a run is
    // under way a further "全部导入" starts nothing.
    QCoro::Task<void> importAll();

    const QList<Map> &servers() const { return m_servers; }
    const Map &selectedServer() const { return m_selected; }
    const QList<Map> &panelSites() const { return m_panelSites; }
    QString searchText() const { return m_search; }
    bool isImportingAll() const { return m_importingAll; }

    AppTextField *searchField() const { return m_searchField; }
    QToolButton *searchButton() const { return m_searchButton; }
    QWidget *importAllLink() const { return m_importAll; }
    // The server tiles and the site tiles, in list order.
    QList<QWidget *> serverTiles() const { return m_serverTiles; }
    QList<QWidget *> siteTiles() const { return m_siteTiles; }
    // The placeholder shown (nullptr when the lists show).
    EmptyStateView *emptyView() const;

private:
    void rebuild();
    QWidget *buildServerTile(const Map &host);
    QWidget *buildSiteTile(const Map &panelSite);
    QCoro::Task<void> runImportAll(qint64 hostId, QString keyword);

    QString m_search;
    QList<Map> m_servers;
    Map m_selected;
    QList<Map> m_panelSites;
    bool m_importingAll = false;

    AppTextField *m_searchField = nullptr;
    QToolButton *m_searchButton = nullptr;
    QWidget *m_importAll = nullptr;
    QWidget *m_content = nullptr;
    EmptyStateView *m_noServers = nullptr;
    QWidget *m_columns = nullptr;
    QScrollArea *m_serverScroll = nullptr;
    QVBoxLayout *m_serverList = nullptr;
    QScrollArea *m_siteScroll = nullptr;
    QVBoxLayout *m_siteList = nullptr;
    EmptyStateView *m_noSites = nullptr;
    QList<QWidget *> m_serverTiles;
    QList<QWidget *> m_siteTiles;
};
