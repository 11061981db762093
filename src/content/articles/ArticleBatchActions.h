#pragma once

#include <qcoro/qcorotask.h>

class ArticleListPage;

// The actions of the article list's bottom bar. Each acts on the page's
// selection (the ticked rows, or in select-all mode every article of the
// list's filter but the unticked ones) with the search text of the last
// page-1 load, asks for what it needs, sends one request and then changes the
// page's rows, poll list and selection. All but "停止任务" refuse an empty
// selection with "请选择文章".

// "删除": confirm, "article.delete"; the selected rows leave.
QCoro::Task<void> deleteSelectedArticles(ArticleListPage *page);
// "发布到网站": publish settings, "article.publish.add"; on "草稿" the selected rows leave.
QCoro::Task<void> publishSelectedArticles(ArticleListPage *page);
// "导出": export settings, "article.export.<ext>"; on "草稿" the exported rows leave.
QCoro::Task<void> exportSelectedArticles(ArticleListPage *page);
// "分类": categories, "article.cate.set"; rows and selection stay.
QCoro::Task<void> categorizeSelectedArticles(ArticleListPage *page);
// "人性化": confirm, "article.task.add" without an overlay; a second start
// while the request runs is ignored.
QCoro::Task<void> humanizeSelectedArticles(ArticleListPage *page);
// "改写": writing settings, "article.task.add".
QCoro::Task<void> rewriteSelectedArticles(ArticleListPage *page);
// "配图": image settings, "article.task.add".
QCoro::Task<void> illustrateSelectedArticles(ArticleListPage *page);
// "代码": code settings, "article.code.insert.all" without an overlay, then the
// changed rows are fetched again (up to 100) or the list reopens on its tab.
// A second start while the request runs is ignored.
QCoro::Task<void> insertCodeIntoSelectedArticles(ArticleListPage *page);
// "停止任务" (tab "任务"): confirm, "article.task.stop"; the selected rows leave.
QCoro::Task<void> stopSelectedArticleTasks(ArticleListPage *page);
