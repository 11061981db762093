#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class Alert;
class ExtentGrid;
class LazyTileGrid;
class PackDropZone;
class PackTile;
class PageFrame;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

// The page of route "/". The route table gives it the map of the navigation,
// or defaultArgument() when the navigation gave none; a page built for an
// unknown route name gets no map at all.
//
// When it opens it runs the start-up authentication; nothing on the page
// loads before that has succeeded. Then it loads, under one loading overlay,
// the site programs ("开始建站"), the first page of the online package
// catalogue ("在线站包") and the packages kept on this machine ("本地站包"),
// and shows them as three sections of one scroll area. The first
// administrator (or nobody, before anyone has signed in) also gets a drop
// zone that adds a package file to the local packages. There may be
// thousands of local packages: package tiles are built only in and near the
// part of the page that is shown.
class HomePage : public Page
{
    Q_OBJECT
public:
    explicit HomePage(std::optional<Map> argument, QWidget *parent = nullptr);
    ~HomePage() override;

    // The map used when a navigation gives none.
    static Map defaultArgument();

    void opened() override;

    // Failed start-up attempts since the last completed start-up.
    int retryCount() const { return m_retryCount; }
    void setRetryCount(int count) { m_retryCount = count; }

    // Runs the page's loads once a start-up attempt has succeeded; the update
    // check follows when it completes.
    virtual QCoro::Task<void> startupCompleted();

    // The three loads at once under the loading overlay; the page is rebuilt
    // when all have answered. Completes with true when none failed (the
    // overlay is then dismissed and the scroll to the local packages starts).
    QCoro::Task<bool> loadHomeSections();
    // When the route argument "scroll_to" is "local_app": after a pause the
    // page scrolls to the top of the local packages section.
    QCoro::Task<void> scrollToLocalPacks();
    // Files dropped onto the drop zone: one package file is added and the
    // local packages are loaded again.
    QCoro::Task<void> onSitePackDropped(QStringList paths);
    // Asks "确认删除站包？" and deletes the package of the record on confirm.
    QCoro::Task<void> confirmDeleteLocalPack(Map record);

    // Whether the drop zone is offered: the signed-in user's id is at most 1.
    static bool mayAddLocalPacks();
    // The name of a dropped file: what follows its last slash or backslash.
    static QString droppedFileName(const QString &path);
    // Whether a dropped file's name passes as a package: it contains ".zmo.gz".
    static bool isPackFileName(const QString &name);

    const QList<Map> &basicApps() const { return m_basicApps; }
    const QList<Map> &onlinePacks() const { return m_onlinePacks; }
    const QList<Map> &localPacks() const { return m_localPacks; }

    PageFrame *frame() const { return m_frame; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *basicSection() const { return m_basicSection; }
    QWidget *onlineSection() const { return m_onlineSection; }
    QWidget *localSection() const { return m_localSection; }
    ExtentGrid *basicGrid() const { return m_basicGrid; }
    LazyTileGrid *onlineGrid() const { return m_onlineGrid; }
    LazyTileGrid *localGrid() const { return m_localGrid; }
    // The drop zone while it is offered, else nullptr.
    PackDropZone *dropZone() const;
    // The built tiles of the local packages, in row order.
    QList<PackTile *> localTiles() const;
    // The row of the local package with this "md5", -1 when none has it.
    int localRow(const QString &md5) const;
    // The grid index of a local package's row (after the drop zone when it
    // is offered).
    int localCellIndex(int row) const { return row + m_localOffset; }
    // The running scroll animation, nullptr when none runs.
    QPropertyAnimation *scrollAnimation() const;

    static constexpr int BasicCellMaxWidth = 170;
    static constexpr int BasicCellSpacing = 10;
    static constexpr qreal BasicCellAspectRatio = 0.8;
    static constexpr int PackCellMaxWidth = 260;
    static constexpr int PictureWidth = 120;
    static constexpr int PictureHeight = 90;
    static constexpr int MoreLinkGap = 20;

    // Tuning for tests: the pause before the scroll to the local packages and
    // the length of its animation (1000 ms each by default).
    static void setScrollTimings(int delayMs, int durationMs);

private:
    // Stores one list of a load; true on code 0, else the error toast.
    QCoro::Task<bool> loadList(QCoro::Task<Map> call, QList<Map> HomePage::*target, QString key);
    // "app.pack.search" again: on code 0 the list is replaced and the page
    // rebuilt (true); otherwise the error toast (false).
    QCoro::Task<bool> reloadLocalPacks();
    QCoro::Task<void> deleteConfirmed(QPointer<Alert> alert, QString md5);
    void rebuild();
    void rebuildLocalGrid();
    QWidget *buildLocalCell(int index);
    void openInstall(const Map &record);
    void openCatalogue();
    void openHelp();

    int m_retryCount = 0;
    QList<Map> m_basicApps;
    QList<Map> m_onlinePacks;
    QList<Map> m_localPacks;
    // "md5" to row of the local packages (the first row of a repeated one),
    // made when first asked for after the list changed.
    mutable QHash<QString, int> m_localRows;
    mutable bool m_localRowsReady = false;
    // 1 while the drop zone takes the local grid's first cell.
    int m_localOffset = 0;

    PageFrame *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_basicSection = nullptr;
    QWidget *m_onlineSection = nullptr;
    QWidget *m_localSection = nullptr;
    ExtentGrid *m_basicGrid = nullptr;
    LazyTileGrid *m_onlineGrid = nullptr;
    LazyTileGrid *m_localGrid = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};
