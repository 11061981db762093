#pragma once

#include "content/ArticleApi.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

// Which articles a batch method of the article list acts on: the ticked ids,
// or in select-all mode every article of the list's filter but the unticked
// ones. The keys go at the top level of the request, before the method's own.
struct BatchSelection
{
    bool checkAll = false;
    QList<qint64> checkIds;
    QList<qint64> uncheckIds;
    qint64 status = 1;                  // the tab plus one
    std::optional<qint64> routeCateId;  // the route's "cate_id" as given
    qint64 keywordId = 0;
    QString keywords;                   // the search text, sent split at every single space

    // How an empty search text goes out: as the one-element list [""] or as [].
    enum class EmptyText { OneEmptyWord, NoWords };
    // How "cate_id" goes out: 0 for an absent route value, or the route's value
    // unchanged (null when absent).
    enum class CateId { ZeroWhenAbsent, AsRouted };

    // Appends "check_all", "check_ids", "uncheck_ids", "status", "cate_id",
    // "keyword_id" and "keywords" to a request.
    void appendTo(Map &request, EmptyText emptyText = EmptyText::OneEmptyWord,
                  CateId cateId = CateId::ZeroWhenAbsent) const;
    // Appends only "check_all", "check_ids" and "uncheck_ids".
    void appendIdsTo(Map &request) const;
    // The same selection as "article.delete" takes it.
    ArticleDeletion deletion() const;
};

// Each wrapper sends one method with the selection and its own parameters in
// the order listed, and returns the decoded reply unchanged (a transport
// failure arrives as code 101); none checks or shows anything.

// "article.publish.add" with "publish": the PublishSettings as JSON text. The
// selection's "cate_id" goes as the route gave it (null when absent).
QCoro::Task<Map> addPublishTasks(const BatchSelection &selection, const Map &publishSettings);

// "article.export.<format>" ("txt" or "excel") with "field" (the default
// ["title", "keywords", "description", "content"] when none is given),
// "clear_html" and "prefix". Reply: "export_path".
QCoro::Task<Map> exportArticles(const BatchSelection &selection, const QString &format,
                                const std::optional<QStringList> &fields = std::nullopt, bool clearHtml = false,
                                bool prefix = true);

// "article.cate.set" with "reset" and "cate_keys" (category keys).
QCoro::Task<Map> setArticleCategories(const BatchSelection &selection, bool reset, const QVariantList &cateKeys);

// "article.task.add" with "name" ("配图", "改写" or "人性化") and "arg" (the
// settings as JSON text, or "" when there are none).
QCoro::Task<Map> addArticleTask(const BatchSelection &selection, const QString &name, const QString &arg);

// "article.code.insert.all" with "gid_list" (code group ids), "every" and
// "max". An empty search text goes as no keywords at all.
QCoro::Task<Map> insertCodeIntoArticles(const BatchSelection &selection, const QVariantList &groupIds,
                                        qint64 every = 100, qint64 max = 1);

// "article.task.stop" with only "check_all", "check_ids" and "uncheck_ids".
QCoro::Task<Map> stopArticleTasks(const BatchSelection &selection);
