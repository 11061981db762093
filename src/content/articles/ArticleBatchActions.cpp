#include "content/articles/ArticleBatchActions.h"

#include "content/articles/ArticleListPage.h"

QCoro::Task<void> deleteSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> publishSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> exportSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> categorizeSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> humanizeSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> rewriteSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> illustrateSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> insertCodeIntoSelectedArticles(ArticleListPage *) { co_return; }
QCoro::Task<void> stopSelectedArticleTasks(ArticleListPage *) { co_return; }
