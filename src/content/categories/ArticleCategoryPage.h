#pragma once

#include "content/categories/CategoryTree.h"
#include "controls/Page.h"
#include "service/Map.h"

#include <optional>

#include <qcoro/qcorotask.h>

class CategoryDialog;
class ElidedLabel;
class EmptyStateView;
class PageFrame;
class QStackedLayout;
class TreeView;

// The page of route "/article/cate"; it takes no argument. The category tree
// at the left (two thirds), at the right the selected category's name with
// the links "所有文章" (its articles), "编辑删除" (while one is selected) and
// "创建分类". A tap on a node selects that category.
class ArticleCategoryPage : public Page
{
    Q_OBJECT
public:
    explicit ArticleCategoryPage(QWidget *parent = nullptr);

    void opened() override;

    // Loads the list under the overlay and rebuilds (on opening and after
    // each save or deletion).
    void reload();
    // "article.cate.search": on success the list becomes "cate_list".
    QCoro::Task<bool> loadCategories();
    // Selects the node of the key (see the tree's tap).
    void selectKey(const QString &key);
    // The form the category dialog starts from: a copy of record when given,
    // else a child of the selected category, else a top-level category.
    Map categoryForm(const std::optional<Map> &record) const;
    // Opens the category dialog (to edit record when given) and reloads
    // after it saved or deleted.
    QCoro::Task<void> openCategoryDialog(std::optional<Map> record = std::nullopt);
    // "所有文章": the article list of the selected category (all without one).
    void openArticles();

    const CategoryList &categories() const { return m_categories; }
    QString selectedKey() const { return m_selectedKey; }
    const Map &selectedCategory() const { return m_selected; }
    PageFrame *frame() const { return m_frame; }
    TreeView *treeView() const { return m_tree; }
    EmptyStateView *emptyView() const { return m_empty; }
    ElidedLabel *nameLabel() const { return m_name; }
    QWidget *articlesLink() const { return m_articlesLink; }
    QWidget *editLink() const { return m_editLink; }
    QWidget *createLink() const { return m_createLink; }

private:
    void rebuild();
    void forgetDeletedCategory();

    CategoryList m_categories;
    QList<TreeNode> m_nodes;
    QString m_selectedKey = QStringLiteral("0");
    Map m_selected;
    PageFrame *m_frame = nullptr;
    QStackedLayout *m_stack = nullptr;
    TreeView *m_tree = nullptr;
    EmptyStateView *m_empty = nullptr;
    ElidedLabel *m_name = nullptr;
    QWidget *m_articlesLink = nullptr;
    QWidget *m_editLink = nullptr;
    QWidget *m_createLink = nullptr;
};
