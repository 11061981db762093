#pragma once

#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QScrollArea>

#include <functional>

class SiteCard;
class SiteLoadMoreTile;

// The scrolling grid of the site list: columns no wider than MaxCardWidth,
// cards CardHeight high, one cell per row and a last cell for the load-more
// tile. Only the cards in sight (and half a screen around) are shown; they
// are kept by site id, so rows that move (a site inserted above) keep their
// card and only a card whose row changed is drawn again. A card whose row
// leaves the reach is filled, where it stands, for a row that comes into it;
// the cards left over wait hidden for later rows. The content fills its
// background, so scrolling moves what is drawn and paints only what comes
// into sight.
class SiteListView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int MaxCardWidth = 1000;
    static constexpr int CardHeight = 90;
    static constexpr int Spacing = 10;

    struct Source
    {
        const QList<Map> *rows = nullptr;
        // Builds the card of a row inside parent / brings a built card up to date.
        std::function<SiteCard *(const Map &row, QWidget *parent)> build;
        std::function<void(SiteCard *card, const Map &row)> update;
        // Whether more sites are to come (the tile's text), and the asking:
        // true when a request went out.
        std::function<bool()> hasMore;
        std::function<bool()> loadMore;
    };

    explicit SiteListView(Source source, QWidget *parent = nullptr);

    // The rows were added, removed or moved: cards are placed again, built
    // for rows that came into sight and disposed for those that left.
    void rowsChanged();
    // One row's content changed: its card (when built) is brought up to date.
    void rowChanged(qint64 siteId);
    // Every built card is brought up to date (selection, group names).
    void refreshCards();

    int columnCount() const;
    QRect cellRect(int index) const;
    // The built cards in row order, and the card of a site (nullptr when not built).
    QList<SiteCard *> cards() const;
    SiteCard *card(qint64 siteId) const { return m_cards.value(siteId); }
    // The load-more tile while it is in sight, else nullptr.
    SiteLoadMoreTile *loadMoreTile() const;
    // Scrolls until the cell of a row index (rows().size() for the tile) is in sight.
    void scrollToIndex(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    void park(SiteCard *card);

    Source m_source;
    QWidget *m_content = nullptr;
    QHash<qint64, SiteCard *> m_cards;
    QList<SiteCard *> m_spare;
    SiteLoadMoreTile *m_tile = nullptr;
    bool m_tileInSight = false;
    // The number of rows when the tile last asked for more (-1: it has not
    // asked since it came into sight).
    int m_askedAt = -1;
    bool m_arranging = false;
};
