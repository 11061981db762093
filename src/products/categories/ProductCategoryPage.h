#pragma once

#include "controls/Page.h"
#include "controls/TappableWidget.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ChipFlow;
class EmptyStateView;
class PageFrame;
class ProductCategoryCard;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The page of route "/product/cate"; it takes no argument. The top product
// categories as cards; a tap on a card unfolds the categories under it as
// chips (asked of the service at each unfold) or folds it again, and a chip
// opens the product list narrowed to its category.
class ProductCategoryPage : public Page
{
    Q_OBJECT
public:
    explicit ProductCategoryPage(QWidget *parent = nullptr);

    void opened() override;
    // True once the opening load has finished, successful or not.
    bool hasOpened() const { return m_opened; }

    // Loads one level ("" = the top categories); a call while a load runs
    // sends nothing and reports success. True on success.
    QCoro::Task<bool> loadProductCategories(const QString &parentKey);
    // The tap on a top category card: folds it, or unfolds it under the overlay.
    QCoro::Task<void> toggleProductCategory(const Map &category);

    const QList<Map> &topCategories() const { return m_top; }
    bool isUnfolded(const QString &uniKey) const { return m_children.contains(uniKey); }
    QList<Map> children(const QString &uniKey) const { return m_children.value(uniKey); }
    bool isLoading() const { return m_loading; }

    PageFrame *frame() const { return m_frame; }
    EmptyStateView *emptyView() const { return m_emptyView; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The card of a top category by its "uni_key" (nullptr when none).
    ProductCategoryCard *card(const QString &uniKey) const { return m_cards.value(uniKey); }

private:
    QCoro::Task<void> openPage();
    bool m_opened = false;
    // Draws the cards anew when the top categories changed; the view or the empty state.
    void rebuild();
    // Shows a card folded or with the children loaded for it.
    void refreshCard(const QString &uniKey);

    QList<Map> m_top;
    QHash<QString, QList<Map>> m_children;
    bool m_loading = false;
    bool m_drawnTop = false;

    PageFrame *m_frame = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_emptyHolder = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr;
    QHash<QString, ProductCategoryCard *> m_cards;
};

// One top category: its name in bold and a light grey icon that shows whether
// it is unfolded; unfolded, the chips of the categories under it (their
// "path" and "name" joined by " > "). A tap on the card (not on a chip) runs
// onToggle.
class ProductCategoryCard : public TappableWidget
{
    Q_OBJECT
public:
    ProductCategoryCard(const Map &category, std::function<void()> onToggle, QWidget *parent = nullptr);

    // Shows the chips of children (unfolded) or none (folded: nullopt).
    void setChildren(const std::optional<QList<Map>> &children, const std::function<void(const Map &)> &onOpen);

    const Map &category() const { return m_category; }
    bool isUnfolded() const { return m_unfolded; }
    QWidget *foldIcon() const { return m_icon; }
    QList<QWidget *> chips() const;

private:
    Map m_category;
    bool m_unfolded = false;
    QWidget *m_icon = nullptr;
    QWidget *m_iconHolder = nullptr;
    ChipFlow *m_flow = nullptr;
};
