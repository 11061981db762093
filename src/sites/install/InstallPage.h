#pragma once

#include "controls/Page.h"
#include "controls/TappableWidget.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class BorderedCard;
class ExtentGrid;
class LabeledCheckbox;
class LazyTileGrid;
class PageFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The card of one server in the install page's grid: a tick box (whether the
// server is chosen), the server's alias or name, "主机：" name:port, its CPU
// cores and memory. Highlighted while the server is chosen; a tap anywhere
// outside the box (or Enter while it has the focus) binds domains.
class InstallServerCell : public TappableWidget
{
    Q_OBJECT
public:
    InstallServerCell(const Map &server, bool chosen, std::function<QCoro::Task<QVariant>(bool)> onToggle,
                      std::function<void()> onTap, QWidget *parent = nullptr);

    const Map &server() const { return m_server; }
    qint64 hostId() const { return m_server.integer(QStringLiteral("id")); }
    // The owner's choice changed: highlight and tick follow it.
    void setChosen(bool chosen);
    bool isHighlighted() const;

    LabeledCheckbox *checkbox() const { return m_checkbox; }
    BorderedCard *card() const { return m_card; }
    // The title: "alias", or "name" when the alias is "".
    QString title() const;
    void tap();

private:
    Map m_server;
    std::function<void()> m_onTap;
    LabeledCheckbox *m_checkbox = nullptr;
    BorderedCard *m_card = nullptr;
};

// The page of route "/install"; its argument is the site package to install
// (a SitePackRecord). A navigation without a map gives it an empty record,
// and the page then shows an empty frame and loads nothing.
//
// It loads, under one overlay, the servers, the package file's path and the
// server banners; shows the package, a grid of servers to choose and the
// banners; and queues sites per server through the bind-domains dialog.
// "安装" hands the chosen servers' queued sites to installSites. The server
// list can grow to hundreds: server cells are built only in and near the
// shown part of the page.
class InstallPage : public Page
{
    Q_OBJECT
public:
    explicit InstallPage(Map sitePack, QWidget *parent = nullptr);
    ~InstallPage() override;

    void opened() override;

    // "host.search", "app.pack.path.get" and "ad.search" at once under the
    // loading overlay; the page is rebuilt when all have answered. Completes
    // with true when none failed (the overlay is then dismissed). A failed
    // path load leaves the package's "path" "".
    QCoro::Task<bool> loadInstallPage();
    // Opens the bind-domains dialog for a server with its queued rows. A
    // returned list replaces the server's rows; the server is chosen when the
    // list holds rows and unchosen when it is empty. Completes with false when
    // the dialog closed without a result.
    QCoro::Task<bool> bindDomainsForServer(qint64 hostId);
    // The guard of a server's tick box: ticking binds domains. Completes with
    // no value when the box shows the server's choice afterwards, else with
    // "" so that the box takes back its toggle.
    QCoro::Task<QVariant> toggleInstallServer(qint64 hostId, bool ticked);
    // "添加服务器": a saved server goes first in the grid, not chosen.
    QCoro::Task<void> addInstallServer();

    // The package (the route argument) with the "path" the page loaded.
    const Map &sitePack() const { return m_sitePack; }
    const QList<Map> &servers() const { return m_servers; }
    const QList<Map> &banners() const { return m_banners; }
    const QList<qint64> &selectedHostIds() const { return m_selectedHostIds; }
    bool isChosen(qint64 hostId) const { return m_selectedHostIds.contains(hostId); }
    // The servers that have received rows, in the order they first did.
    const QList<qint64> &queueOrder() const { return m_queueOrder; }
    // The rows queued for a server (none: std::nullopt).
    std::optional<QList<Map>> queuedRows(qint64 hostId) const;
    // The queued rows of the chosen servers, in queue order: what "安装" builds.
    QList<std::pair<qint64, QList<Map>>> plannedSites() const;
    // The number of sites "安装" would build.
    int plannedSiteCount() const;

    // Changes of the queue and the choice (installSites after its calls);
    // the grid and the count follow.
    void setQueuedRows(qint64 hostId, const QList<Map> &rows);
    void setChosen(qint64 hostId, bool chosen);

    // The row of a server in servers(), -1 when none has that id.
    int serverRow(qint64 hostId) const;
    // The built cell of a server, nullptr when it is not built.
    InstallServerCell *serverCell(qint64 hostId) const;
    // The last cell of the grid ("添加服务器" or an empty cell), when built.
    QWidget *lastCell() const;

    PageFrame *frame() const { return m_frame; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *packSection() const { return m_packSection; }
    LazyTileGrid *serverGrid() const { return m_serverGrid; }
    QWidget *bannerSection() const { return m_bannerSection; }
    ExtentGrid *bannerGrid() const { return m_bannerGrid; }
    QPushButton *installButton() const { return m_installButton; }
    QLabel *countLabel() const { return m_countLabel; }

    static constexpr int TopGap = 60;
    static constexpr int BottomSpace = 80;
    static constexpr int BottomBarHeight = 55;
    static constexpr int CoverWidth = 200;
    static constexpr qreal CoverAspectRatio = 1.33;
    static constexpr int ServerCellMaxWidth = 370;
    static constexpr qreal ServerCellAspectRatio = 2.4;
    static constexpr int BannerCellMaxWidth = 345;
    static constexpr qreal BannerCellAspectRatio = 1.75;
    static constexpr int ColumnSpacing = 8;
    static constexpr int RowSpacing = 10;

    // Test seam: replaces showBindDomainsDialog (nullptr restores it).
    using BindDomainsOpener =
        std::function<QCoro::Task<std::optional<QList<Map>>>(QWidget *, const Map &, const QList<Map> &)>;
    static void setBindDomainsOpener(BindDomainsOpener opener);

private:
    QCoro::Task<bool> loadServers();
    QCoro::Task<bool> loadPackPath();
    QCoro::Task<bool> loadBanners();
    void buildBody();
    void rebuild();
    void rebuildPackSection();
    void rebuildServerGrid();
    void rebuildBanners();
    void updateCount();
    QWidget *buildServerCell(int index);

    Map m_sitePack;
    QList<Map> m_servers;
    QList<Map> m_banners;
    QList<qint64> m_selectedHostIds;
    QList<qint64> m_queueOrder;
    QHash<qint64, QList<Map>> m_rowsByHost;
    // Server id to its row in m_servers, made when first asked for after the
    // list changed.
    mutable QHash<qint64, int> m_serverRows;
    mutable bool m_serverRowsReady = false;

    PageFrame *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_packLayout = nullptr;
    QWidget *m_packSection = nullptr;
    QWidget *m_packCard = nullptr;
    LazyTileGrid *m_serverGrid = nullptr;
    QWidget *m_bannerSection = nullptr;
    ExtentGrid *m_bannerGrid = nullptr;
    QPushButton *m_installButton = nullptr;
    QLabel *m_countLabel = nullptr;
};
