#include "products/list/ProductCard.h"

#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

constexpr int StripWidth = 40;
constexpr int InfoGap = 50;

// The strip around the box: a tap on it flips the row without the box's own path.
class TickStrip : public QWidget
{
public:
    TickStrip(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setFixedWidth(StripWidth);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

ElidedLabel *textLine(int pixelSize, bool bold, const QColor &color, QWidget *parent)
{
    auto *label = new ElidedLabel(QString(), parent);
    label->setFont(Theme::uiFont(pixelSize, bold));
    label->setTextColor(color);
    label->setMaxLines(1);
    return label;
}

// A line of one fixed height whose pieces keep their own width: what does not
// fit is cut off at the right edge.
QWidget *clippedLine(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(ProductCard::ChipLineHeight);
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    line->setMinimumWidth(0);
    return line;
}

} // namespace

QString productPriceText(const Map &product)
{
    const QVariant low = product.value(QStringLiteral("min_price"));
    const QVariant high = product.value(QStringLiteral("max_price"));
    const QString currency = product.text(QStringLiteral("currency"));
    if (low == high)
        return currency + QLatin1Char(' ') + plainText(low);
    return currency + QLatin1Char(' ') + plainText(low) + QLatin1Char('~') + plainText(high);
}

ProductCard::ProductCard(const ProductCardActions &actions, QWidget *parent) : QWidget(parent), m_actions(actions)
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

    m_strip = new TickStrip([this] {
        if (m_actions.onStripTapped)
            m_actions.onStripTapped(m_id);
    }, content);
    m_strip->setObjectName(QStringLiteral("productTickStrip"));
    auto *stripLayout = new QVBoxLayout(m_strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    CheckboxOptions box;
    box.size = 18;
    box.onChanged = [this](bool ticked) {
        if (m_actions.onTicked)
            m_actions.onTicked(m_id, ticked);
    };
    m_checkbox = new LabeledCheckbox(box, m_strip);
    stripLayout->addWidget(m_checkbox, 0, Qt::AlignCenter);
    row->addWidget(m_strip);

    auto *square = new QWidget(content);
    square->setObjectName(QStringLiteral("productPicture"));
    square->setFixedSize(PictureSize, PictureSize);
    auto *squareLayout = new QVBoxLayout(square);
    squareLayout->setContentsMargins(0, 0, 0, 0);
    m_picture = new PictureBox(square);
    m_picture->setCornerRadius(2);
    squareLayout->addWidget(m_picture);
    m_noPicture = new QLabel(QStringLiteral("(>_<)"), square);
    m_noPicture->setObjectName(QStringLiteral("productNoPicture"));
    m_noPicture->setAlignment(Qt::AlignCenter);
    m_noPicture->setFont(Theme::uiFont(14));
    m_noPicture->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    m_noPicture->setAccessibleName(m_noPicture->text());
    squareLayout->addWidget(m_noPicture);
    row->addWidget(square, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(2);
    m_title = textLine(14, true, Theme::Black87, content);
    m_title->setObjectName(QStringLiteral("productTitle"));
    column->addWidget(m_title);

    auto *info = new QHBoxLayout;
    info->setSpacing(InfoGap);
    m_price = textLine(14, false, Theme::TextGrey, content);
    m_price->setObjectName(QStringLiteral("productPrice"));
    m_stock = textLine(14, false, Theme::TextGrey, content);
    m_stock->setObjectName(QStringLiteral("productStock"));
    m_sku = textLine(14, false, Theme::TextGrey, content);
    m_sku->setObjectName(QStringLiteral("productSku"));
    info->addWidget(m_price, 0);
    info->addWidget(m_stock, 0);
    info->addWidget(m_sku, 1);
    column->addLayout(info);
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

void ProductCard::setRecord(const Map &record, bool ticked)
{
    setTicked(ticked);
    if (m_filled && record.sameOrder(m_record))
        return;
    m_record = record;
    m_id = record.integer(QStringLiteral("id"));
    m_filled = true;
    fill();
}

void ProductCard::setTicked(bool ticked)
{
    // The box keeps its own state: put it in the owner's whatever it shows.
    if (m_checkbox->isChecked() != ticked)
        m_checkbox->rebuild(!ticked);
    m_checkbox->rebuild(ticked);
}

void ProductCard::fill()
{
    ++m_fills;
    const QString title = m_record.text(QStringLiteral("title"));
    m_title->setText(title);
    setAccessibleName(title);
    m_checkbox->box()->setAccessibleName(title);
    m_price->setText(productPriceText(m_record));
    m_stock->setText(QStringLiteral("库存：") + plainText(m_record.value(QStringLiteral("stock_quantity"))));
    m_sku->setText(QStringLiteral("SKU：") + plainText(m_record.value(QStringLiteral("sku"))));

    // Pictures come from imported data: only full http and https addresses are fetched.
    const QUrl url(m_record.text(QStringLiteral("image")));
    const bool loadable = ImageLoader::isLoadable(url);
    m_noPicture->setVisible(!loadable);
    m_picture->setVisible(loadable);
    if (loadable) {
        const qreal ratio = devicePixelRatioF();
        const int side = qRound(PictureSize * ratio);
        m_picture->setSource(url, QSize(side, side));
    } else {
        m_picture->setSource(QUrl());
    }

    fillChips(m_cateLine, QStringLiteral("cate_list"), QStringLiteral("分类："), QStringLiteral("cate_id"), &m_cateChips);
    fillChips(m_tagLine, QStringLiteral("tag_list"), QStringLiteral("标签："), QStringLiteral("tag_id"), &m_tagChips);
}

void ProductCard::fillChips(QWidget *line, const QString &key, const QString &caption, const QString &idKey,
                            QList<QWidget *> *chips)
{
    for (QWidget *old : line->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    chips->clear();
    auto *inner = new QWidget(line);
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(smallText(caption));
    for (const QVariant &item : m_record.list(key)) {
        const Map entry = toMap(item);
        const QString name = entry.text(QStringLiteral("name"));
        Map filter;
        filter.insert(QStringLiteral("title"), caption + name);
        filter.insert(idKey, entry.integer(QStringLiteral("id")));
        TextOptions options;
        options.maxLines = 1;
        options.onTap = [this, filter] {
            if (m_actions.onOpenFilter)
                m_actions.onOpenFilter(filter);
        };
        QWidget *chip = smallText(name, options);
        chip->setAccessibleName(name);
        row->addWidget(chip);
        chips->append(chip);
    }
    inner->adjustSize();
    inner->move(0, (ProductCard::ChipLineHeight - inner->height()) / 2);
    inner->show();
}
