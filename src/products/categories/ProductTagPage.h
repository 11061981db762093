#pragma once

#include "controls/Page.h"

#include <QList>

#include <qcoro/qcorotask.h>

class ChipFlow;
class EmptyStateView;
class PageFrame;
class QScrollArea;
class QStackedWidget;

// The page of route "/product/tag"; it takes no argument. Every product tag
// as a chip; a chip opens the product list narrowed to its tag.
class ProductTagPage : public Page
{
    Q_OBJECT
public:
    explicit ProductTagPage(QWidget *parent = nullptr);

    void opened() override;
    // True once the opening load has finished, successful or not.
    bool hasOpened() const { return m_opened; }

    const QList<Map> &tags() const { return m_tags; }
    PageFrame *frame() const { return m_frame; }
    EmptyStateView *emptyView() const { return m_emptyView; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QList<QWidget *> chips() const;

private:
    QCoro::Task<void> openPage();
    bool m_opened = false;
    void rebuild();

    QList<Map> m_tags;
    PageFrame *m_frame = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_emptyHolder = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    QScrollArea *m_scroll = nullptr;
    ChipFlow *m_flow = nullptr;
};
