#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "sites/SiteBatchSelection.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class ArticleListFooter;
class EmptyStateView;
class LabeledCheckbox;
class LazyTileGrid;
class ListPageBody;
class PageFrame;
class ProductCard;
class QLabel;
class QScrollArea;

// The page of route "/product": the products of the service in a grid that
// pages in 10 at a time as its end comes into sight, narrowed to one category
// ("cate_id") or one tag ("tag_id") when the route says so, with a selection
// that spans pages (ticked ids, or select-all with unticked ids), deletion of
// the selection and the import and publish dialogs.
//
// The route table gives it the map of the navigation unchanged, or
// defaultArgument() when the navigation gave none. The products, their
// paging and their id index are kept by a PagedList; only the cards in and
// near sight are built.
class ProductListPage : public Page
{
    Q_OBJECT
public:
    explicit ProductListPage(std::optional<Map> argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();

    void opened() override;
    // True once the opening load has finished, successful or not.
    bool hasOpened() const { return m_opened; }

    // Loads the next page (page 1 again after a failed opening); a call while
    // a load runs sends nothing and reports success. True on success.
    QCoro::Task<bool> loadProductPage();
    // "删除" (after its confirmation) and "发布到网站".
    QCoro::Task<void> confirmDelete();
    QCoro::Task<void> deleteSelectedProducts();
    QCoro::Task<void> publishSelectedProducts();
    // The header link "导入".
    QCoro::Task<void> importProducts();

    // Selection: a row's box, the strip around it, and the bottom box.
    void setTicked(qint64 productId, bool ticked);
    void flipRow(qint64 productId);
    void setSelectAll(bool on);
    bool isTicked(qint64 productId) const;
    bool checkAll() const { return m_selection.checkAll(); }
    QList<qint64> checkIds() const { return m_selection.checkIds(); }
    QList<qint64> uncheckIds() const { return m_selection.uncheckIds(); }

    // State.
    PagedList *list() const { return m_list; }
    const QList<Map> &rows() const { return m_list->rows(); }
    qint64 total() const { return m_list->total(); }
    int nextPage() const { return m_list->nextPage(); }
    bool isLoading() const { return m_list->isLoading(); }
    // True once paging has ended.
    bool isExhausted() const { return !m_list->hasMore(); }
    qint64 cateId() const { return m_cateId; }
    qint64 tagId() const { return m_tagId; }
    QString title() const { return m_title; }

    // Controls.
    PageFrame *frame() const { return m_frame; }
    QLabel *countLabel() const;
    EmptyStateView *emptyView() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    QWidget *importLink() const { return m_importLink; }
    LabeledCheckbox *selectAllBox() const { return m_selectAll; }
    QLabel *selectAllLabel() const { return m_selectAllLabel; }
    QWidget *publishButton() const { return m_publishButton; }
    QWidget *deleteLink() const { return m_deleteLink; }
    // The built cards in row order, the card of a product (nullptr when not
    // built) and the extra last cell (nullptr when not built).
    QList<ProductCard *> cards() const;
    ProductCard *card(qint64 productId) const;
    ArticleListFooter *footer() const;

signals:
    void loadFinished();

private:
    QCoro::Task<void> openPage();
    bool m_opened = false;
    // Select-all with nothing unticked drops the ticked ids; false (after the
    // error toast) when nothing is selected.
    bool checkSelection();
    void rebuild();
    void refreshCards();
    void refreshBottomBar();
    void showCountLine(int scrollOffset);
    QWidget *buildCell(int index);

    Map m_arguments;
    QString m_title;
    qint64 m_cateId = 0;
    qint64 m_tagId = 0;
    PagedList *m_list = nullptr;
    // Only its select-all mode and id lists are used: the filter is the route's.
    SiteBatchSelection m_selection;

    PageFrame *m_frame = nullptr;
    QWidget *m_importLink = nullptr;
    ListPageBody *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    LabeledCheckbox *m_selectAll = nullptr;
    QLabel *m_selectAllLabel = nullptr;
    QWidget *m_publishButton = nullptr;
    QWidget *m_deleteLink = nullptr;
};
