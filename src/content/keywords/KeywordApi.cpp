/*
 * Builds the request map for each keyword-library call and passes it to callService, whose task
 * goes straight back to the caller. None of these wrappers is a coroutine: the request is complete
 * before the wrapper returns, with the caller's lists already copied into it, so arguments taken
 * by reference need not outlive the call. Replies are not checked here, so a caller has to test
 * them for failure.
 */
#include "content/keywords/KeywordApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

const QString MethodKey = QStringLiteral("method");
const QString GidKey = QStringLiteral("gid");
const QString KeywordsKey = QStringLiteral("keywords");

// Wraps each text in a QVariant so that the request holds one plain variant list; order,
// duplicates and empty texts are kept.
QVariantList textList(const QStringList &texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(text);
    return list;
}

QVariantList idList(const QList<qint64> &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (qint64 id : ids)
        list.append(id);
    return list;
}

// All three selection keys are sent every time: an empty selection gives check_all false and two
// empty lists, not a request without them. The callers add their own keys to the returned map
// before sending it.
Map selectionRequest(const QString &method, const KeywordSelection &selection)
{
    return Map{{MethodKey, method},
               {QStringLiteral("check_all"), selection.checkAll},
               {QStringLiteral("check_ids"), idList(selection.checkIds)},
               {QStringLiteral("uncheck_ids"), idList(selection.uncheckIds)}};
}

} // namespace

QCoro::Task<Map> searchKeywordGroups()
{
    return callService(Map{{MethodKey, QStringLiteral("article.keyword.group.search")}});
}

QCoro::Task<Map> saveKeywordGroup(Map group)
{
    group.insert(MethodKey, QStringLiteral("article.keyword.group.save"));
    return callService(std::move(group));
}

QCoro::Task<Map> deleteKeywordGroup(qint64 id)
{
    return callService(Map{{MethodKey, QStringLiteral("article.keyword.group.delete")}, {QStringLiteral("id"), id}});
}

QCoro::Task<Map> getKeywordGroupTasks()
{
    return callService(Map{{MethodKey, QStringLiteral("article.keyword.group.task")}});
}

QStringList keywordSearchWords(const QString &text)
{
    // Empty parts are kept: "a  b" with two spaces gives "a", "" and "b".
    return text.split(QLatin1Char(' '));
}

QCoro::Task<Map> searchKeywords(qint64 gid, qint64 page, const QStringList &keywords)
{
    // The page size is an int constant; the cast makes its variant hold a qint64, as those of gid
    // and page do.
    return callService(Map{{MethodKey, QStringLiteral("article.keyword.search")},
                           {GidKey, gid},
                           {QStringLiteral("page"), page},
                           {QStringLiteral("limit"), qint64(KeywordPageSize)},
                           {KeywordsKey, textList(keywords)}});
}

QCoro::Task<Map> addKeywords(qint64 gid, const QStringList &keywords)
{
    return callService(Map{{MethodKey, QStringLiteral("article.keyword.add")},
                           {GidKey, gid},
                           {KeywordsKey, textList(keywords)}});
}

QCoro::Task<Map> deleteKeywords(const KeywordSelection &selection, qint64 gid, const QStringList &keywords)
{
    Map request = selectionRequest(QStringLiteral("article.keyword.delete"), selection);
    request.insert(GidKey, gid);
    request.insert(KeywordsKey, textList(keywords));
    return callService(std::move(request));
}

QCoro::Task<Map> countKeywordArticles(const KeywordSelection &selection, qint64 gid, const QStringList &keywords)
{
    Map request = selectionRequest(QStringLiteral("article.keyword.articles"), selection);
    request.insert(GidKey, gid);
    request.insert(KeywordsKey, textList(keywords));
    return callService(std::move(request));
}

QCoro::Task<Map> addKeywordWritingTasks(const KeywordSelection &selection, qint64 apiId, const QString &script,
                                        qint64 gid, const QStringList &keywords, const QVariantList &cateKeys,
                                        const QString &publish)
{
    Map request = selectionRequest(QStringLiteral("article.keyword.write"), selection);
    request.insert(QStringLiteral("api_id"), apiId);
    request.insert(QStringLiteral("script"), script);
    request.insert(GidKey, gid);
    request.insert(KeywordsKey, textList(keywords));
    // cateKeys is already a variant list and goes in as it is, unlike keywords, which textList
    // converts.
    request.insert(QStringLiteral("cate_keys"), cateKeys);
    request.insert(QStringLiteral("publish"), publish);
    return callService(std::move(request));
}
