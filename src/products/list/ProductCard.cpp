/*
 * Builds the widgets of one product row once and refills them in place whenever another record is
 * to be shown. build() runs from the constructor and sets the pointers that fill() writes to, so
 * fill() must not run before it. fill() copies m_record into the labels, the thumbnail and two
 * chip lines, handing both lines to fillChips(). That method remembers the items it last showed
 * and reuses existing chips, so only a real change of items touches them. Taps leave through the
 * handlers in m_actions.
 */
#include "products/list/ProductCard.h"

#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int InfoGap = 50;

// A line of one fixed height whose pieces keep their own width: what does not
// fit is cut off at the right edge.
QWidget *clippedLine(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(ProductCard::ChipLineHeight);
    // Ignoring the horizontal size hint keeps a long row of chips from widening the card. The
    // chips sit in a free child widget that may grow wider than this line, and the line cuts it
    // off.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    line->setMinimumWidth(0);
    return line;
}

} // namespace

// With currency "USD", prices 5 and 5 give "USD 5", while 5 and 9 give "USD 5~9". An empty
// currency still leaves the blank in front.
QString productPriceText(const Map &product)
{
    const QVariant low = product.value(QStringLiteral("min_price"));
    const QVariant high = product.value(QStringLiteral("max_price"));
    const QString currency = product.text(QStringLiteral("currency"));
    if (low == high)
        return currency + QLatin1Char(' ') + plainText(low);
    return currency + QLatin1Char(' ') + plainText(low) + QLatin1Char('~') + plainText(high);
}

PictureBox *ProductCard::picture() const
{
    return m_thumb->picture();
}

QLabel *ProductCard::noPictureLabel() const
{
    return m_thumb->placeholder();
}

ProductCard::ProductCard(const ProductCardActions &actions, QWidget *parent) : RecordRow(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("productCard"));
    build();
}

void ProductCard::build()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 10, 0);
    row->setSpacing(0);

    row->addWidget(
        buildTickStrip(QStringLiteral("productTickStrip"), m_actions.onTicked, m_actions.onStripTapped, content));

    m_thumb = new ThumbnailBox(QSize(PictureSize, PictureSize), 2, content);
    m_thumb->setObjectName(QStringLiteral("productPicture"));
    m_thumb->placeholder()->setObjectName(QStringLiteral("productNoPicture"));
    row->addWidget(m_thumb, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(2);
    m_title = textLabel(QString(), 14, true, Theme::Black87, 1, content);
    m_title->setObjectName(QStringLiteral("productTitle"));
    column->addWidget(m_title);

    auto *info = new QHBoxLayout;
    info->setSpacing(InfoGap);
    m_price = textLabel(QString(), 14, false, Theme::TextGrey, 1, content);
    m_price->setObjectName(QStringLiteral("productPrice"));
    m_stock = textLabel(QString(), 14, false, Theme::TextGrey, 1, content);
    m_stock->setObjectName(QStringLiteral("productStock"));
    m_sku = textLabel(QString(), 14, false, Theme::TextGrey, 1, content);
    m_sku->setObjectName(QStringLiteral("productSku"));
    info->addWidget(m_price, 0);
    info->addWidget(m_stock, 0);
    // The SKU alone stretches: price and stock keep their own width and the SKU takes what remains
    // of the line.
    info->addWidget(m_sku, 1);
    column->addLayout(info);
    // The stretch takes up the spare height, which holds the chip lines at the foot of the card.
    column->addStretch(1);

    m_cateLine = clippedLine(content);
    m_cateLine->setObjectName(QStringLiteral("productCategoryLine"));
    column->addWidget(m_cateLine);
    m_tagLine = clippedLine(content);
    m_tagLine->setObjectName(QStringLiteral("productTagLine"));
    column->addWidget(m_tagLine);
    row->addLayout(column, 1);

    auto *card = new BorderedCard(content, CardOptions{}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

void ProductCard::fill()
{
    const QString title = m_record.text(QStringLiteral("title"));
    m_title->setText(title);
    setAccessibleName(title);
    // The tick box has no text of its own, so it takes the title as its accessible name.
    checkbox()->box()->setAccessibleName(title);
    m_price->setText(productPriceText(m_record));
    m_stock->setText(QStringLiteral("库存：") + plainText(m_record.value(QStringLiteral("stock_quantity"))));
    m_sku->setText(QStringLiteral("SKU：") + plainText(m_record.value(QStringLiteral("sku"))));

    // Pictures come from imported data: only full http and https addresses are fetched.
    m_thumb->setAddress(m_record.text(QStringLiteral("image")));

    fillChips(m_cateLine, QStringLiteral("cate_list"), QStringLiteral("分类："), QStringLiteral("cate_id"), &m_cateChips,
              &m_shownCates);
    fillChips(m_tagLine, QStringLiteral("tag_list"), QStringLiteral("标签："), QStringLiteral("tag_id"), &m_tagChips,
              &m_shownTags);
}

// Brings one chip line to the record's items with as few widget changes as possible. Going from
// three items to two drops the last chip and renames the first two; going from two to four renames
// two and makes two more.
void ProductCard::fillChips(QWidget *line, const QString &key, const QString &caption, const QString &idKey,
                            QList<QWidget *> *chips, std::optional<QVariantList> *shown)
{
    // The chips stand for the items by name and id: the same items keep them.
    const QVariantList items = m_record.list(key);
    // Before the first fill *shown holds no value and so differs even from an empty list; a
    // product without items therefore still gets its caption.
    if (*shown == items)
        return;
    *shown = items;
    // The line's row (the caption and the chips) is built once; its chips are
    // named again for other items, and made or dropped as the count changes.
    auto *inner = line->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // The search covers direct children only, and the inner row is the line's one direct child;
    // the caption and chips lie a level deeper.
    if (!inner) {
        inner = new QWidget(line);
        auto *row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(smallText(caption));
    }
    auto *row = static_cast<QHBoxLayout *>(inner->layout());
    // Chips go from the end so that the others keep the position their tap handlers captured. Each
    // is hidden at once because deleteLater() frees it only later, and a visible leftover would
    // still count in the row's width.
    while (chips->size() > items.size()) {
        QWidget *extra = chips->takeLast();
        extra->hide();
        extra->deleteLater();
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString name = toMap(items.at(i)).text(QStringLiteral("name"));
        if (i < chips->size()) {
            QWidget *chip = chips->at(i);
            chip->findChild<ElidedLabel *>()->setText(withBreakOpportunities(name));
            chip->setAccessibleName(name);
            continue;
        }
        // A tap opens the list of the item the chip shows at that moment.
        TextOptions options;
        options.maxLines = 1;
        // The handler captures the position, not the item, so renaming a chip needs no new
        // handler. For a category named "Shoes" with id 7 the filter is {"title": "分类：Shoes",
        // "cate_id": 7}.
        options.onTap = [this, key, caption, idKey, i] {
            const Map entry = toMap(m_record.list(key).value(i));
            Map filter;
            filter.insert(QStringLiteral("title"), caption + entry.text(QStringLiteral("name")));
            filter.insert(idKey, entry.integer(QStringLiteral("id")));
            if (m_actions.onOpenFilter)
                m_actions.onOpenFilter(filter);
        };
        QWidget *chip = smallText(name, options);
        chip->setAccessibleName(name);
        row->addWidget(chip);
        chips->append(chip);
    }
    // No layout of the line manages the inner row, so it is sized and centred by hand: a row 17
    // high is placed at (23 - 17) / 2 = 3.
    inner->adjustSize();
    inner->move(0, (ProductCard::ChipLineHeight - inner->height()) / 2);
    // A child made after its parent became visible stays hidden until shown explicitly.
    inner->show();
}
