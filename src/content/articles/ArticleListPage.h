#pragma once

#include "shell/PlaceholderPage.h"

#include <QList>

#include <qcoro/qcorotask.h>

class QPushButton;
class QVBoxLayout;

// The page of route "/article". The route table gives it the map of the
// navigation unchanged, or defaultArgument() when the navigation gave none.
// Until the article list is built it shows its argument, the buttons "写文章",
// "导入" and "新增文章", and the articles the write dialog queued, each
// opening the editor.
class ArticleListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ArticleListPage(std::optional<Map> argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();

    QPushButton *writeButton() const { return m_write; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *addButton() const { return m_add; }
    // The ids of the articles the write dialog queued, in order.
    const QList<qint64> &writtenIds() const { return m_writtenIds; }
    QWidget *writtenLink(int index) const;

    QCoro::Task<void> writeArticles();
    QCoro::Task<void> importArticles();
    void openEditor(const Map &argument);

private:
    void redrawWritten();

    QList<qint64> m_writtenIds;
    QList<QWidget *> m_links;
    QVBoxLayout *m_writtenLayout = nullptr;
    QPushButton *m_write = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_add = nullptr;
};
