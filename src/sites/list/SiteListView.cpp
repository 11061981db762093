#include "sites/list/SiteListView.h"

#include "controls/ExtentGrid.h"
#include "controls/list/ListPageBody.h"
#include "sites/list/SiteCard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// Hidden cards kept for reuse: about two screens of them.
constexpr int MaxSpareCards = 24;

qint64 idOf(const Map &row)
{
    return row.integer(QStringLiteral("id"));
}

} // namespace

SiteListView::SiteListView(Source source, QWidget *parent)
    : QScrollArea(parent), m_source(std::move(source))
{
    setObjectName(QStringLiteral("siteListView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new ListContent;
    m_content->setObjectName(QStringLiteral("siteListContent"));
    // Growing with every page: only what a resize uncovers is painted again.
    m_content->setAttribute(Qt::WA_StaticContents);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    m_content->installEventFilter(this);
    verticalScrollBar()->setSingleStep(CardHeight / 3);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { arrange(); });
    m_tile = new SiteLoadMoreTile(m_content);
    m_tile->hide();
}

void SiteListView::rowsChanged()
{
    arrange();
}

void SiteListView::rowChanged(qint64 siteId)
{
    SiteCard *card = m_cards.value(siteId);
    if (!card)
        return;
    for (const Map &row : *m_source.rows) {
        if (idOf(row) == siteId) {
            m_source.update(card, row);
            return;
        }
    }
}

void SiteListView::refreshCards()
{
    arrange();
}

int SiteListView::columnCount() const
{
    return ExtentGrid::columnsFor(m_content->width() > 0 ? m_content->width() : viewport()->width(), MaxCardWidth,
                                  Spacing);
}

QRect SiteListView::cellRect(int index) const
{
    const int columns = columnCount();
    const int width = m_content->width();
    const int cellWidth = std::max(0, (width - (columns - 1) * Spacing) / columns);
    const int column = index % columns;
    const int line = index / columns;
    const int left = column * (cellWidth + Spacing);
    const int right = column == columns - 1 ? width : left + cellWidth;
    return {left, line * (CardHeight + Spacing), right - left, CardHeight};
}

QList<SiteCard *> SiteListView::cards() const
{
    QList<SiteCard *> out;
    for (const Map &row : *m_source.rows) {
        if (SiteCard *card = m_cards.value(idOf(row)); card && !out.contains(card))
            out.append(card);
    }
    return out;
}

SiteLoadMoreTile *SiteListView::loadMoreTile() const
{
    return m_tile->isVisible() ? m_tile : nullptr;
}

void SiteListView::scrollToIndex(int index)
{
    // The grid's new height first (its layout request may still be queued).
    QCoreApplication::sendPostedEvents(viewport(), QEvent::LayoutRequest);
    const QRect cell = cellRect(index);
    ensureVisible(cell.center().x(), cell.center().y(), 0, CardHeight / 2 + Spacing);
    arrange();
}

bool SiteListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        arrange();
    return QScrollArea::eventFilter(watched, event);
}

void SiteListView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    arrange();
}

void SiteListView::park(SiteCard *card)
{
    // Cards that left the reach wait hidden for rows that come into it:
    // neither painted nor in the Tab order, and not reported to screen
    // readers as showing.
    if (m_spare.size() < MaxSpareCards) {
        card->setParked(true);
        card->hide();
        m_spare.append(card);
    } else {
        card->hide();
        card->deleteLater();
    }
}

void SiteListView::arrange()
{
    if (m_arranging || !m_source.rows)
        return;
    m_arranging = true;
    const QList<Map> &rows = *m_source.rows;
    const int n = int(rows.size());
    const int columns = columnCount();
    const int lines = (n + 1 + columns - 1) / columns;
    const int step = CardHeight + Spacing;
    m_content->setMinimumHeight(lines * CardHeight + (lines - 1) * Spacing);

    // What is in sight, and half a screen above and below it.
    const int top = verticalScrollBar()->value();
    const int screen = std::max(viewport()->height(), CardHeight);
    const int margin = screen / 2;
    const int firstLine = std::max(0, (top - margin) / step);
    const int lastLine = (top + screen + margin) / step;
    const int first = firstLine * columns;
    const int last = std::min(n, (lastLine + 1) * columns - 1);

    // The rows in reach, and the cards whose rows left it: those are filled
    // with the rows that came into it where they stand (neither hidden nor
    // shown again), before a parked card is taken up or a card is built.
    QHash<qint64, int> wanted;
    for (int i = first; i <= std::min(last, n - 1); ++i)
        wanted.insert(idOf(rows.at(i)), i);
    QList<SiteCard *> leaving;
    QWidget *focus = QApplication::focusWidget();
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // A card holding the focus is parked: the focus does not pass to another site.
        if (focus && it.value()->isAncestorOf(focus))
            park(it.value());
        else
            leaving.append(it.value());
        it = m_cards.erase(it);
    }
    QHash<qint64, SiteCard *> kept;
    for (int i = first; i <= std::min(last, n - 1); ++i) {
        const Map &row = rows.at(i);
        const qint64 id = idOf(row);
        if (kept.contains(id))
            continue;
        SiteCard *card = m_cards.take(id);
        if (!card && !leaving.isEmpty()) {
            card = leaving.takeLast();
        } else if (!card && !m_spare.isEmpty()) {
            card = m_spare.takeLast();
            card->setParked(false);
        }
        if (card)
            m_source.update(card, row);
        else
            card = m_source.build(row, m_content);
        card->setGeometry(cellRect(i));
        card->show();
        kept.insert(id, card);
    }
    for (SiteCard *card : std::as_const(leaving))
        park(card);
    m_cards = kept;

    // The load-more tile, and its asking once it has come into sight.
    const bool more = m_source.hasMore && m_source.hasMore();
    const QRect tileRect = cellRect(n);
    const bool built = n >= first && n <= last;
    m_tile->setVisible(built);
    if (built) {
        m_tile->setGeometry(tileRect);
        m_tile->setLoading(more);
    }
    const bool inSight = built && tileRect.top() < top + viewport()->height() && tileRect.bottom() >= top;
    bool ask = false;
    if (!inSight) {
        m_askedAt = -1;
    } else if (more && m_askedAt != n) {
        m_askedAt = n;
        ask = true;
    }
    m_arranging = false;
    if (ask && (!m_source.loadMore || !m_source.loadMore()))
        m_askedAt = -1;
}
