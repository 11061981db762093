/*
 * Keeps a form's chosen categories and draws them as removable chips. addCategoryTo and
 * removeCategoryFrom change two lists in the form, the records and their keys, which have to stay
 * in step. buildCategoryChips turns records into chip widgets plus a link and gives them to a
 * ChipFlow, which places and wraps them. A chip reports just its index through onRemove, so
 * changing the form and drawing again are the caller's work.
 */
#include "content/categories/CategoryChips.h"

#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Utf8.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr uint DeleteIcon = 0xE16A;
constexpr uint AddIcon = 0xF537;

const QString CateKeysKey = QStringLiteral("cate_keys");
const QString CateListKey = QStringLiteral("cate_list");
const QString UniKey = QStringLiteral("uni_key");

} // namespace

QString categoryChipText(const Map &category)
{
    QStringList parts;
    // Null path entries are left out, so no empty part shows between separators: a path of "A",
    // null, "B" with the name "C" gives "A > B > C".
    for (const QVariant &name : category.list(QStringLiteral("path"))) {
        if (!isNullValue(name))
            parts.append(plainText(name));
    }
    parts.append(category.text(QStringLiteral("name")));
    return parts.join(QStringLiteral(" > "));
}

bool addCategoryTo(Map *form, const Map &record)
{
    const QString key = record.text(UniKey);
    QVariantList keys = form->list(CateKeysKey);
    const bool held = std::any_of(keys.cbegin(), keys.cend(), [&key](const QVariant &k) { return plainText(k) == key; });
    if (held) {
        showErrorToast(QStringLiteral("当前分类已存在"));
        return false;
    }
    QVariantList list = form->list(CateListKey);
    keys.append(key);
    list.append(QVariant::fromValue(record));
    form->insert(CateKeysKey, keys);
    form->insert(CateListKey, list);
    return true;
}

bool removeCategoryFrom(Map *form, int index)
{
    QVariantList list = form->list(CateListKey);
    if (index < 0 || index >= list.size())
        return false;
    // The key has to be read before removeAt, after which the index points to the next record or
    // past the end.
    const QString key = toMap(list[index]).text(UniKey);
    list.removeAt(index);
    QVariantList keys = form->list(CateKeysKey);
    // The key is found by its text, not by the index, so the two lists need not share an order.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (plainText(keys[i]) == key) {
            keys.removeAt(i);
            break;
        }
    }
    form->insert(CateKeysKey, keys);
    form->insert(CateListKey, list);
    return true;
}

// ---- ChipFlow

ChipFlow::ChipFlow(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChipFlow::setPieces(const QList<QWidget *> &pieces)
{
    // The old widgets are all scheduled for deletion, so the new list must not contain one of
    // them.
    for (QWidget *old : std::as_const(m_pieces)) {
        old->hide();
        old->deleteLater();
    }
    m_pieces = pieces;
    for (QWidget *piece : std::as_const(m_pieces)) {
        piece->setParent(this);
        piece->show();
    }
    // New pieces bring no resize event by themselves, so they are placed here; updateGeometry then
    // makes the parent layout ask for the new height.
    arrange(width(), true);
    updateGeometry();
}

QSize ChipFlow::sizeHint() const
{
    return {200, arrange(std::max(width(), 200), false)};
}

QSize ChipFlow::minimumSizeHint() const
{
    return {50, arrange(std::max(width(), 50), false)};
}

void ChipFlow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width(), true);
}

// Returns the height needed for the width and places the pieces only when move is set, so the size
// hints can measure without moving. With width 200 and pieces 90, 90 and 60 wide, each 24 high,
// the first two stand at x 0 and 98; the third would end at 256, so it wraps to y 32 and the
// height is 56.
int ChipFlow::arrange(int width, bool move) const
{
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget *piece : m_pieces) {
        const QSize size = piece->sizeHint();
        // The first piece of a line does not wrap: one wider than the area stays there and is
        // narrowed below, instead of leaving a gap above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += lineHeight + Spacing;
            lineHeight = 0;
        }
        if (move)
            piece->setGeometry(x, y, std::min(size.width(), std::max(width, 1)), size.height());
        x += size.width() + Spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight;
}

// ---- the chips

CategoryChips buildCategoryChips(const QList<Map> &categories, std::function<void(int)> onRemove,
                                 std::function<void()> onAdd, const CategoryChipOptions &options, ChipFlow *area)
{
    CategoryChips result;
    QList<QWidget *> pieces;
    for (int i = 0; i < categories.size(); ++i) {
        const QString text = categoryChipText(categories[i]);
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("categoryChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#categoryChip { border: 1px solid %1; border-radius: 4px; }")
                                .arg(Theme::LightGrey.name()));
        auto *layout = new QHBoxLayout(chip);
        layout->setContentsMargins(8, 3, 3, 3);
        layout->setSpacing(4);
        TextOptions textOptions;
        textOptions.color = Theme::Black87;
        layout->addWidget(greyText(text, textOptions), 0, Qt::AlignVCenter);
        // The lambda holds the chip's position at drawing time. After a removal the later
        // positions shift (without chip 0, index 2 becomes 1), so the chips must be built anew.
        QToolButton *remove = iconActionButton({DeleteIcon, 16, Theme::TextGrey}, [onRemove, i] { onRemove(i); },
                                               IconButtonOptions{std::nullopt, QStringLiteral("删除")});
        remove->setAccessibleName(QStringLiteral("删除 ") + text);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        chip->setAccessibleName(text);
        result.chips.append(chip);
        result.deletes.append(remove);
        pieces.append(chip);
    }
    TextOptions linkText;
    linkText.color = Theme::Accent;
    IconLinkOptions linkOptions;
    linkOptions.gap = 2;
    linkOptions.tooltip = options.linkTooltip;
    linkOptions.padding = QMargins(2, 4, 2, 4);
    result.addLink = iconLabelLink({AddIcon, 16, Theme::Accent}, std::move(onAdd),
                                   greyText(options.linkLabel, linkText), linkOptions);
    pieces.append(result.addLink);

    result.area = area ? area : new ChipFlow;
    result.area->setPieces(pieces);
    return result;
}
