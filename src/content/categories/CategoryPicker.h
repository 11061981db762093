#pragma once

#include "content/categories/CategoryTree.h"
#include "controls/Page.h"
#include "service/Map.h"

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class EmptyStateView;
class QStackedLayout;
class QToolButton;
class TreeView;

// The dialog that picks one article category: "选择文章分类" with a close
// button over the category tree (or "暂无分类"). It loads the categories when
// it opens; a tapped node, one with children included, closes it with the
// first record of that key.
class CategoryPickerDialog : public Page
{
    Q_OBJECT
public:
    explicit CategoryPickerDialog(QWidget *parent = nullptr);

    void opened() override;
    // "article.cate.search": on success the list becomes "cate_list".
    QCoro::Task<bool> loadCategories();
    // Closes with the first record of the key; nothing for an unknown key.
    void pick(const QString &key);

    const CategoryList &categories() const { return m_categories; }
    TreeView *treeView() const { return m_tree; }
    EmptyStateView *emptyView() const { return m_empty; }
    QToolButton *closeButton() const { return m_closeButton; }

private:
    void rebuild();

    CategoryList m_categories;
    TreeModel m_model;
    QStackedLayout *m_stack = nullptr;
    TreeView *m_tree = nullptr;
    EmptyStateView *m_empty = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the category picker over the context and returns the
// ArticleCategoryRecord the operator tapped, or nothing when it was closed.
QCoro::Task<std::optional<Map>> showCategoryPicker(QWidget *context);
