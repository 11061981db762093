#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

// The chosen categories of a form as chips: every screen that lets the
// operator pick categories for articles (the article editor, the import and
// category dialogs, the writing dialogs) draws them with these, over the
// form's "cate_list" and "cate_keys".

// A category chip's text: the "path" names and the "name", joined by " > ".
QString categoryChipText(const Map &category);

// A picked category joins "cate_keys" and "cate_list" of the form (each list
// made when missing); one held already is refused with the error toast
// "当前分类已存在". True when added.
bool addCategoryTo(Map *form, const Map &record);
// Removes the chip's category from "cate_list" and its key from "cate_keys".
// False for an index out of range.
bool removeCategoryFrom(Map *form, int index);

// Pieces laid left to right, wrapped onto as many lines as the width needs
// (its height follows its width). New pieces replace the old ones, which go
// later: a piece's own tap may be what is running.
class ChipFlow : public QWidget
{
public:
    static constexpr int Spacing = 8;

    explicit ChipFlow(QWidget *parent = nullptr);

    void setPieces(const QList<QWidget *> &pieces);
    const QList<QWidget *> &pieces() const { return m_pieces; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int arrange(int width, bool move) const;

    QList<QWidget *> m_pieces;
};

struct CategoryChipOptions
{
    QString linkLabel = QStringLiteral("选择分类");
    QString linkTooltip = QStringLiteral("增加文章分类");
};

// The chips (the text, a delete icon with the tooltip "删除") and after them
// the link that adds a category, in a ChipFlow.
struct CategoryChips
{
    ChipFlow *area = nullptr;
    QList<QWidget *> chips;
    QList<QToolButton *> deletes;
    QWidget *addLink = nullptr;
};
// Draws the chips of the categories into area (a new ChipFlow when null).
CategoryChips buildCategoryChips(const QList<Map> &categories, std::function<void(int)> onRemove,
                                 std::function<void()> onAdd, const CategoryChipOptions &options = {},
                                 ChipFlow *area = nullptr);
