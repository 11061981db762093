#include "content/articles/ArticleListPage.h"

#include "content/editor/ArticleEditPage.h"
#include "content/import/ArticleImport.h"
#include "controls/TextHelpers.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "shell/Theme.h"
#include "writing/write/WriteArticlesDialog.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ArticleListPage::ArticleListPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article"), std::move(argument), parent)
{
    m_write = filledButton(QStringLiteral("写文章"), Theme::Accent);
    connect(m_write, &QPushButton::clicked, this, [this] { writeArticles(); });
    m_import = filledButton(QStringLiteral("导入"), Theme::Accent);
    connect(m_import, &QPushButton::clicked, this, [this] { importArticles(); });
    m_add = filledButton(QStringLiteral("新增文章"), Theme::Accent);
    connect(m_add, &QPushButton::clicked, this, [this] { openEditor(ArticleEditPage::defaultArgument()); });
    frame()->setActions({m_write, m_import, m_add});

    auto *written = new QWidget;
    written->setObjectName(QStringLiteral("articleListWritten"));
    m_writtenLayout = new QVBoxLayout(written);
    m_writtenLayout->setContentsMargins(0, 0, 0, 0);
    m_writtenLayout->setSpacing(4);
    if (auto *column = qobject_cast<QVBoxLayout *>(frame()->body()->layout()))
        column->insertWidget(column->count() - 1, written, 0, Qt::AlignHCenter);
}

Map ArticleListPage::defaultArgument()
{
    return Map{
        {QStringLiteral("cid"), qint64(0)},
        {QStringLiteral("host_id"), qint64(0)},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("hide_back_button"), false},
    };
}

QWidget *ArticleListPage::writtenLink(int index) const
{
    return index >= 0 && index < m_links.size() ? m_links[index] : nullptr;
}

QCoro::Task<void> ArticleListPage::writeArticles()
{
    QPointer<ArticleListPage> guard(this);
    const Map arguments;
    const std::optional<QList<Map>> articles = co_await showWriteArticlesDialog(this, arguments);
    if (!guard || !guard->isShown() || !articles)
        co_return;
    for (const Map &article : *articles)
        m_writtenIds.append(article.integer(str("id")));
    redrawWritten();
}

QCoro::Task<void> ArticleListPage::importArticles()
{
    co_await showArticleImportDialog(this);
}

void ArticleListPage::openEditor(const Map &argument)
{
    if (Navigator *nav = Navigator::current())
        nav->push(QStringLiteral("/article/edit"), argument);
}

void ArticleListPage::redrawWritten()
{
    for (QWidget *link : std::as_const(m_links)) {
        m_writtenLayout->removeWidget(link);
        link->deleteLater();
    }
    m_links.clear();
    TextOptions options;
    options.color = Theme::Accent;
    for (qint64 id : std::as_const(m_writtenIds)) {
        options.onTap = [this, id] { openEditor(Map{{QStringLiteral("article_id"), id}}); };
        QWidget *link = greyText(QStringLiteral("文章 ") + QString::number(id), options);
        m_writtenLayout->addWidget(link);
        m_links.append(link);
    }
}
