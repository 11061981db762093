#pragma once

#include "controls/RecordRow.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class PictureBox;
class QLabel;
class ThumbnailBox;

// What a product card's controls do; each receives the card's product id.
struct ProductCardActions
{
    std::function<void(qint64, bool)> onTicked;   // the box itself
    std::function<void(qint64)> onStripTapped;    // the strip around the box
    // A category or tag chip: {"title": "分类：" + name, "cate_id": id} or
    // {"title": "标签：" + name, "tag_id": id}.
    std::function<void(const Map &)> onOpenFilter;
};

// The price text of a product: currency, a blank and "min_price", followed
// by "~" and "max_price" when the two differ (numbers compare by value).
QString productPriceText(const Map &product);

// One product, at most 800 wide and 130 high inside a bordered card: the tick
// box in a strip the height of the card, a 100-pixel square picture ("(>_<)"
// when the record names no http or https address), the title in bold, the
// price, stock and SKU, and one clipped line of category chips and one of tag
// chips. The card is filled in place: a record shown again unchanged draws
// nothing.
class ProductCard : public RecordRow
{
    Q_OBJECT
public:
    static constexpr int Height = 130;
    static constexpr int PictureSize = 100;
    static constexpr int ChipLineHeight = 23;

    explicit ProductCard(const ProductCardActions &actions, QWidget *parent = nullptr);

    qint64 productId() const { return recordId(); }
    PictureBox *picture() const;
    QLabel *noPictureLabel() const;
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *priceLabel() const { return m_price; }
    ElidedLabel *stockLabel() const { return m_stock; }
    ElidedLabel *skuLabel() const { return m_sku; }
    // The chips of the category line and of the tag line, in order.
    const QList<QWidget *> &categoryChips() const { return m_cateChips; }
    const QList<QWidget *> &tagChips() const { return m_tagChips; }

protected:
    void fill() override;

private:
    void build();
    // Fills one chip line from "cate_list" or "tag_list": the caption, then
    // one tappable name per item, whose filter title is the caption + name.
    void fillChips(QWidget *line, const QString &key, const QString &caption, const QString &idKey,
                   QList<QWidget *> *chips, std::optional<QVariantList> *shown);

    ProductCardActions m_actions;
    ThumbnailBox *m_thumb = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_price = nullptr;
    ElidedLabel *m_stock = nullptr;
    ElidedLabel *m_sku = nullptr;
    QWidget *m_cateLine = nullptr;
    QWidget *m_tagLine = nullptr;
    QList<QWidget *> m_cateChips;
    QList<QWidget *> m_tagChips;
    // The items the chip lines show (none before the first fill).
    std::optional<QVariantList> m_shownCates;
    std::optional<QVariantList> m_shownTags;
};
