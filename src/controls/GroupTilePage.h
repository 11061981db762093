#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QMargins>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class EmptyStateView;
class ExtentGrid;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class TapArea;

// The pieces of a group tile (see GroupTilePage::tileTexts, moreMenuButton).
struct TileTextOptions
{
    int spacing = 4;
    // Centred in the height (else from the top).
    bool centred = true;
    // The detail's line limit (below 1: none).
    int detailLines = 1;
};
struct TileTexts
{
    QWidget *widget = nullptr;
    QWidget *name = nullptr;
    QWidget *detail = nullptr;
};
struct TileMenuEntry
{
    QString text;
    std::function<void()> run;
};

// The shape of a page of named records shown as tiles in a grid: the key
// pairs, the site groups, the code groups and the keyword groups. When it
// opens it loads the records with one request under the overlay and keeps
// them in list order; every tile is built anew from them (rebuild). Its body
// is the empty state while there is no record (for the pages that name one),
// else a scroll area over the grid. The page puts body() into its frame and
// builds its own tiles, mostly from the pieces below.
class GroupTilePage : public Page
{
    Q_OBJECT
public:
    struct Shape
    {
        // Object names: <prefix>Body, <prefix>Scroll, <prefix>GridContent, <prefix>Grid.
        QString namePrefix;
        // The list in the load's reply.
        QString listKey = QStringLiteral("group_list");
        int tileMaxWidth = 300;
        int spacing = 0;
        // Width to height, when tileHeight is 0.
        qreal aspect = 1.0;
        // One height for every tile whatever its width.
        int tileHeight = 0;
        // Around the grid, inside the scroll area.
        QMargins margins;
        // Shown instead of the grid while there is no record (the page takes it).
        EmptyStateView *empty = nullptr;
    };

    void opened() override;
    // The load: on success the records become the reply's list and the
    // result is true; otherwise the error toast shows "msg", the records
    // stay and the result is false.
    QCoro::Task<bool> loadGroups();

    const QList<Map> &groups() const { return m_groups; }
    ExtentGrid *grid() const { return m_grid; }
    EmptyStateView *emptyView() const { return m_empty; }
    // The tiles in list order (none while the empty state shows).
    QList<QWidget *> tiles() const;

protected:
    GroupTilePage(Shape shape, QWidget *parent);

    // The request of the load.
    virtual QCoro::Task<Map> requestGroups() = 0;
    // The tile of one record (the tile may note in the record what it shows).
    virtual QWidget *buildTile(Map &group) = 0;

    QWidget *body() const;
    // Builds every tile anew from the records.
    void rebuild();

    // The name in bold over a detail in small grey text (none when the
    // detail is empty), with the accessible names of their texts.
    static TileTexts tileTexts(const QString &name, const QString &detail, const TileTextOptions &options = {});
    // The tappable part of a tile: content with padding, growing in both
    // directions, named by the record's name (described by description).
    static TapArea *tileTapArea(QWidget *content, std::function<void()> onTap, const QMargins &padding,
                                const QString &objectName, const QString &name, const QString &description = {});
    // The grey "更多" button of a tile with its menu below it.
    static QToolButton *moreMenuButton(const QString &objectName, const QString &menuName,
                                       const QList<TileMenuEntry> &entries, QMenu **menu = nullptr);
    // The header's "创建" button (a white "+" before it, tooltip "创建分组").
    static QPushButton *createGroupButton(const QString &objectName, std::function<void()> onPressed);
    // The tile's card: a 0.5-pixel border around inner, named by the record's name.
    static QWidget *tileCard(QWidget *inner, const QString &objectName, const QString &name);

    QList<Map> m_groups;

private:
    void showTiles(const QList<QWidget *> &tiles);

    Shape m_shape;
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    ExtentGrid *m_grid = nullptr;
    EmptyStateView *m_empty = nullptr;
};
