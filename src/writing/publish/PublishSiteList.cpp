/*
 * Shows a long list of sites with few widgets: arrange() works out from the scroll position which
 * rows are in reach, moves cards that left it to a spare pool and fills cards for the rows that
 * entered it. Scrolling, resizing and rowsChanged() all end in arrange(), while refreshTicks()
 * touches only cards already built. The tick state lives behind the Source callbacks: a tap on a
 * card reports the wanted value through onTicked, and setTicked() or setSite() brings the result
 * back. The cell after the last site doubles as the trigger for loading the next page.
 */
#include "writing/publish/PublishSiteList.h"

#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Theme.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Hidden cards kept for reuse: about two screens of them.
constexpr int MaxSpareCards = 20;

qint64 idOf(const Map &row)
{
    return row.integer(QStringLiteral("id"));
}

QString firstDomain(const Map &site)
{
    const QVariantList domains = site.list(QStringLiteral("domain"));
    return domains.isEmpty() ? QString() : plainText(domains.first());
}

} // namespace

// ------------------------------------------------------------------ card

PublishSiteCard::PublishSiteCard(std::function<void(qint64, bool)> onTicked, QWidget *parent)
    : BorderedCard(new QWidget, CardOptions{0.5, false, QMargins(12, 6, 10, 6)}, parent),
      m_onTicked(std::move(onTicked))
{
    setObjectName(QStringLiteral("publishSiteCard"));
    setFixedHeight(Height);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(child());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = qobject_cast<ElidedLabel *>(boldText(QString()));
    m_detail = qobject_cast<ElidedLabel *>(smallText(QString(), TextOptions{{}, 1, {}}));
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    CheckboxOptions box;
    // The id is read when the box changes, not captured here, because a reused card stands for
    // different sites over time.
    box.onChanged = [this](bool on) {
        if (m_onTicked)
            m_onTicked(m_siteId, on);
    };
    m_checkbox = new LabeledCheckbox(box, child());
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);
}

QString PublishSiteCard::detailOf(const Map &site)
{
    return firstDomain(site) + QStringLiteral("  剩余文章：") + plainText(site.value(QStringLiteral("article_remain")));
}

void PublishSiteCard::setSite(const Map &site, bool ticked)
{
    // Set unconditionally: two sites may share a title, and a card reused between them must still
    // report the right one.
    m_siteId = idOf(site);
    const QString title = site.text(QStringLiteral("title"));
    if (m_title->text() != title) {
        m_title->setText(title);
        m_checkbox->box()->setAccessibleName(title);
    }
    const QString detail = withBreakOpportunities(detailOf(site));
    if (m_detail->text() != detail)
        m_detail->setText(detail);
    setTicked(ticked);
}

void PublishSiteCard::setTicked(bool ticked)
{
    m_checkbox->rebuild(ticked);
    setHighlighted(ticked);
}

bool PublishSiteCard::isTicked() const
{
    return m_checkbox->isChecked();
}

void PublishSiteCard::mousePressEvent(QMouseEvent *event)
{
    // A press with another button clears the mark, so left down, right down, left up is no tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PublishSiteCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap && m_onTicked)
        m_onTicked(m_siteId, !isTicked());
}

// ------------------------------------------------------------------ list

PublishSiteList::PublishSiteList(Source source, QWidget *parent)
    : QScrollArea(parent), m_source(std::move(source))
{
    setObjectName(QStringLiteral("publishSiteList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar shows only when there is something to scroll; the cells leave
    // room for it either way (see cellRect()).
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content = new QWidget;
    // Growing with every page: only what a resize uncovers is painted again.
    m_content->setAttribute(Qt::WA_StaticContents);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the content's background filling on.
    m_content->setAutoFillBackground(false);
    m_content->installEventFilter(this);
    verticalScrollBar()->setSingleStep(PublishSiteCard::Height / 2);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { arrange(); });
    QWidget *moreText = smallText(QStringLiteral("正在努力加载中..."));
    m_more = new BorderedCard(moreText, CardOptions{0.5, false, QMargins(12, 6, 12, 6)}, m_content);
    m_more->setObjectName(QStringLiteral("publishLoadMore"));
    m_more->hide();
}

void PublishSiteList::rowsChanged()
{
    // A replaced list starts from its top.
    if (m_source.rows->isEmpty())
        verticalScrollBar()->setValue(0);
    // Needed even after the jump to the top: a bar already at 0 sends no valueChanged.
    arrange();
}

void PublishSiteList::refreshTicks()
{
    for (PublishSiteCard *card : std::as_const(m_cards))
        card->setTicked(m_source.isTicked(card->siteId()));
}

QList<PublishSiteCard *> PublishSiteList::cards() const
{
    QList<int> indexes = m_cards.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<PublishSiteCard *> out;
    for (int index : indexes)
        out.append(m_cards.value(index));
    return out;
}

PublishSiteCard *PublishSiteList::card(qint64 siteId) const
{
    for (PublishSiteCard *card : m_cards) {
        if (card->siteId() == siteId)
            return card;
    }
    return nullptr;
}

QWidget *PublishSiteList::loadMoreCell() const
{
    return m_more->isVisibleTo(m_content) ? m_more : nullptr;
}

void PublishSiteList::scrollToIndex(int index)
{
    // Added rows can leave a posted layout request behind; handling it now brings the scroll range
    // up to date, or ensureVisible() would stop at the old end.
    QCoreApplication::sendPostedEvents(viewport(), QEvent::LayoutRequest);
    const QRect cell = cellRect(index);
    ensureVisible(cell.center().x(), cell.center().y(), 0, PublishSiteCard::Height / 2 + Spacing);
    arrange();
}

bool PublishSiteList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        arrange();
    return QScrollArea::eventFilter(watched, event);
}

void PublishSiteList::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A height change can bring more rows into reach while the content keeps its size, which the
    // filter on the content alone would miss.
    arrange();
}

QRect PublishSiteList::cellRect(int index) const
{
    // As wide as the list less its scroll bar, whether the bar shows or not:
    // the cards keep their width when pages arrive and the bar comes or goes.
    const int width = std::min(m_content->width(), contentsRect().width() - verticalScrollBar()->sizeHint().width());
    return {0, index * (PublishSiteCard::Height + Spacing), std::max(width, 0), PublishSiteCard::Height};
}

void PublishSiteList::arrange()
{
    // Setting the content's height below can resize it or move the scroll bar, and both lead back
    // here; the flag stops a nested pass from changing the cards under the loops.
    if (m_arranging || !m_source.rows)
        return;
    m_arranging = true;
    const QList<Map> &rows = *m_source.rows;
    const int n = int(rows.size());
    const int step = PublishSiteCard::Height + Spacing;
    // n + 1 cells with the last gap taken off: 20 rows give 21 * 66 - 8 = 1378 pixels. With no
    // rows one cell remains, so an empty list can still ask for its first page.
    m_content->setMinimumHeight((n + 1) * step - Spacing);

    // What is in sight, and half a screen above and below it.
    const int top = verticalScrollBar()->value();
    const int screen = std::max(viewport()->height(), PublishSiteCard::Height);
    // At top 660 with a screen of 400, first is 460 / 66 = 6 and last is 1260 / 66 = 19. Index n
    // is the closing cell, hence the cap at n here and at n - 1 where rows are read.
    const int first = std::max(0, (top - screen / 2) / step);
    const int last = std::min(n, (top + screen + screen / 2) / step);

    QHash<int, PublishSiteCard *> kept;
    QList<PublishSiteCard *> leaving;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        if (it.key() >= first && it.key() <= std::min(last, n - 1))
            kept.insert(it.key(), it.value());
        else
            leaving.append(it.value());
    }
    // Leaving cards are pooled before new ones are needed, so one pass can move the same widgets
    // from one end of the reach to the other.
    for (PublishSiteCard *card : std::as_const(leaving)) {
        if (m_spare.size() < MaxSpareCards) {
            // Out of sight and out of the Tab order while it waits.
            card->setEnabled(false);
            card->move(-card->width() - Spacing, 0);
            m_spare.append(card);
        } else {
            card->hide();
            card->deleteLater();
        }
    }
    for (int i = first; i <= std::min(last, n - 1); ++i) {
        const Map &row = rows.at(i);
        PublishSiteCard *card = kept.value(i);
        if (!card) {
            if (!m_spare.isEmpty()) {
                card = m_spare.takeLast();
                card->setEnabled(true);
            } else {
                card = new PublishSiteCard(m_source.onTicked, m_content);
                ++m_created;
            }
            kept.insert(i, card);
        }
        // Kept cards are refilled too: after a replacement the same index can hold another site.
        card->setSite(row, m_source.isTicked(idOf(row)));
        card->setGeometry(cellRect(i));
        card->show();
    }
    m_cards = kept;

    // The last cell, and its asking once it has come within reach.
    const bool more = m_source.hasMore && m_source.hasMore();
    // first can pass n when rows have shrunk and the scroll bar has not followed yet; then no card
    // is placed and the closing cell counts as out of reach.
    const bool built = n >= first && n <= last;
    m_more->setVisible(built && more);
    if (built)
        m_more->setGeometry(cellRect(n));
    bool ask = false;
    if (!built || !more) {
        m_askedAt = -1;
    } else if (m_askedAt != n) {
        // One request per row count: repeated passes at 20 rows ask once, and 40 rows ask anew. If
        // a load adds nothing, the next request waits until the mark is reset, for example by the
        // cell leaving the reach.
        m_askedAt = n;
        ask = true;
    }
    m_arranging = false;
    // Asked only after the flag is cleared, so a loadMore() that calls rowsChanged() straight away
    // gets its pass instead of being turned back.
    if (ask && m_source.loadMore)
        m_source.loadMore();
}
