#pragma once

#include "controls/TextHelpers.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QScrollArea>

#include <functional>

class ElidedLabel;
class LabeledCheckbox;

// One site of the publish dialog: its title in bold, under it the first
// domain and the articles still waiting for it, and a tick box at the right.
// A tap anywhere on the card flips the tick as the box does.
class PublishSiteCard : public BorderedCard
{
    Q_OBJECT
public:
    PublishSiteCard(std::function<void(qint64, bool)> onTicked, QWidget *parent = nullptr);

    // Shows a site (texts set only when they differ) and its tick.
    void setSite(const Map &site, bool ticked);
    void setTicked(bool ticked);

    qint64 siteId() const { return m_siteId; }
    bool isTicked() const;
    LabeledCheckbox *checkbox() const { return m_checkbox; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *detailLabel() const { return m_detail; }

    // The grey line: the first domain, "  剩余文章：" and "article_remain".
    static QString detailOf(const Map &site);

    static constexpr int Height = 58;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(qint64, bool)> m_onTicked;
    qint64 m_siteId = 0;
    bool m_pressed = false;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_detail = nullptr;
    LabeledCheckbox *m_checkbox = nullptr;
};

// The scrolling list of the publish dialog's sites: one card per site and one
// last cell, "正在努力加载中..." while more sites are to come (else empty),
// which asks for the next page when it comes within reach. Only the cards in
// sight and half a screen around are built; cards that leave the reach are
// kept for the rows that come into it. Ticks change on the built cards in place.
class PublishSiteList : public QScrollArea
{
    Q_OBJECT
public:
    struct Source
    {
        const QList<Map> *rows = nullptr;
        std::function<bool(qint64)> isTicked;
        std::function<void(qint64, bool)> onTicked;
        std::function<bool()> hasMore;
        std::function<void()> loadMore;
    };

    explicit PublishSiteList(Source source, QWidget *parent = nullptr);

    // Rows were added or replaced: cards are placed and filled again.
    void rowsChanged();
    // The ticks changed: every built card shows its site's tick again.
    void refreshTicks();

    // The built cards in row order, the card of a site (nullptr when not
    // built), the last cell while it is within reach (else nullptr).
    QList<PublishSiteCard *> cards() const;
    PublishSiteCard *card(qint64 siteId) const;
    QWidget *loadMoreCell() const;
    // How many cards were ever created (tests: ticks do not build cards).
    int createdCards() const { return m_created; }
    void scrollToIndex(int index);

    static constexpr int Spacing = 8;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    QRect cellRect(int index) const;

    Source m_source;
    QWidget *m_content = nullptr;
    QHash<int, PublishSiteCard *> m_cards; // by row index
    QList<PublishSiteCard *> m_spare;
    BorderedCard *m_more = nullptr;
    int m_askedAt = -1;
    int m_created = 0;
    bool m_arranging = false;
};
