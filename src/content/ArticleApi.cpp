/*
 * Turns typed arguments into request maps for the local service, each with its "method" name, and
 * hands back the reply without looking into it. No state is kept and failures are not handled
 * here, so callers must inspect the reply themselves. Text and id lists pass through small helpers
 * that make them variant lists. An empty translation is answered without any request, and one
 * reader goes the other way, from a record to its keywords.
 */
#include "content/ArticleApi.h"

#include "service/LocalServiceClient.h"
#include "service/Utf8.h"

namespace {

const QString MethodKey = QStringLiteral("method");
const QString ContentKey = QStringLiteral("content");
const QString ApiIdKey = QStringLiteral("api_id");
const QString KeywordsKey = QStringLiteral("keywords");

// A null QString equals an empty one but still reports isNull(), so it is swapped for a real empty
// text. Entries are never dropped: "a" and a null text give "a" and "", still two.
QVariantList textList(const QStringList &texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(text.isNull() ? QStringLiteral("") : text);
    return list;
}

// A QList<qint64> put into a QVariant directly would not be a QVariantList, so each id is wrapped
// on its own and keeps its 64 bits.
QVariantList idList(const QList<qint64> &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (qint64 id : ids)
        list.append(id);
    return list;
}

// Shared by the title, description and keywords requests, which differ only in the method name.
QCoro::Task<Map> modelTool(const QString &method, qint64 apiId, const QString &content)
{
    return callService(Map{{MethodKey, method}, {ApiIdKey, apiId}, {ContentKey, content}});
}

// A coroutine only so that translateText(), a plain function, can return a finished reply as the
// same task type that callService() gives.
QCoro::Task<Map> emptyTranslation()
{
    Map reply;
    reply.insert(str("code"), qint64(0));
    reply.insert(str("res"), str(""));
    co_return reply;
}

} // namespace

QCoro::Task<Map> getArticle(qint64 articleId)
{
    return callService(Map{{MethodKey, QStringLiteral("article.get")}, {QStringLiteral("article_id"), articleId}});
}

QCoro::Task<Map> saveArticle(const Map &record)
{
    Map request{{MethodKey, QStringLiteral("article.save")}};
    for (const auto &[key, value] : record) {
        // The record's own "method" is skipped so that it cannot take the place of "article.save".
        // All other keys go out unchanged, and the caller's record is not modified.
        if (key != MethodKey)
            request.insert(key, value);
    }
    return callService(std::move(request));
}

QCoro::Task<Map> deleteArticles(const ArticleDeletion &selection)
{
    const QString keywords = selection.keywords.isNull() ? QStringLiteral("") : selection.keywords;
    // Keywords are split at every single space and empty parts stay: "a b" gives two entries, "a"
    // and "b" with two spaces between give three, and an empty text gives one empty entry, not an
    // empty list. Both id lists are sent whatever checkAll says.
    return callService(Map{{MethodKey, QStringLiteral("article.delete")},
                           {QStringLiteral("status"), selection.status},
                           {QStringLiteral("check_all"), selection.checkAll},
                           {QStringLiteral("check_ids"), idList(selection.checkIds)},
                           {QStringLiteral("uncheck_ids"), idList(selection.uncheckIds)},
                           {QStringLiteral("cate_id"), selection.cateId},
                           {QStringLiteral("keyword_id"), selection.keywordId},
                           {KeywordsKey, textList(keywords.split(QLatin1Char(' ')))}});
}

QCoro::Task<Map> takeArticleTitle(qint64 apiId, const QString &content)
{
    return modelTool(QStringLiteral("article.title.take"), apiId, content);
}

QCoro::Task<Map> takeArticleDescription(qint64 apiId, const QString &content)
{
    return modelTool(QStringLiteral("article.desc.take"), apiId, content);
}

QCoro::Task<Map> takeArticleKeywords(qint64 apiId, const QString &content)
{
    return modelTool(QStringLiteral("article.keywords.take"), apiId, content);
}

QCoro::Task<Map> takeLocalKeywords(const QString &content)
{
    // Takes no api_id, and the method name has "keyword" in the singular, while
    // takeArticleKeywords() uses "keywords"; the two names are easy to mix up.
    return callService(Map{{MethodKey, QStringLiteral("article.keyword.take")}, {ContentKey, content}});
}

QCoro::Task<Map> writeArticle(qint64 apiId, const QString &title, const QStringList &keywords,
                              const QString &script)
{
    return callService(Map{{MethodKey, QStringLiteral("article.write")},
                           {ApiIdKey, apiId},
                           {QStringLiteral("title"), title},
                           {KeywordsKey, textList(keywords)},
                           {QStringLiteral("script"), script}});
}

QCoro::Task<Map> translateText(const QString &transName, const QString &query, const QString &from,
                               const QString &to)
{
    // Null and empty queries both stop here; a query of spaces alone is still sent.
    if (query.isEmpty())
        return emptyTranslation();
    return callService(Map{{MethodKey, QStringLiteral("ai.trans")},
                           {QStringLiteral("trans_name"), transName},
                           {QStringLiteral("query"), query},
                           {QStringLiteral("from"), from},
                           {QStringLiteral("to"), to}});
}

QCoro::Task<Map> insertArticleImages(const QString &content, const QVariantList &albumIds,
                                     const QStringList &keywords, qint64 every, bool replace, const QString &align)
{
    // The album ids arrive as a variant list already and are passed on without idList(). A null
    // align becomes an empty text, like null entries in textList().
    return callService(Map{{MethodKey, QStringLiteral("article.img.insert")},
                           {ContentKey, content},
                           {QStringLiteral("album_ids"), albumIds},
                           {KeywordsKey, textList(keywords)},
                           {QStringLiteral("every"), every},
                           {QStringLiteral("replace"), replace},
                           {QStringLiteral("align"), align.isNull() ? QStringLiteral("") : align}});
}

QCoro::Task<Map> insertArticleCode(const QString &content, const QVariantList &groupIds, qint64 every, qint64 max)
{
    // No range check is made on every and max; zero or negative numbers go out as given.
    return callService(Map{{MethodKey, QStringLiteral("article.code.insert")},
                           {ContentKey, content},
                           {QStringLiteral("gid_list"), groupIds},
                           {QStringLiteral("every"), every},
                           {QStringLiteral("max"), max}});
}

// Null entries are left out rather than turned into text, so a stored list of "a", null and "b"
// gives "a" and "b". Positions in the result may therefore differ from those in the record.
QStringList articleKeywords(const Map &record)
{
    QStringList keywords;
    for (const QVariant &keyword : record.list(KeywordsKey)) {
        if (!isNullValue(keyword))
            keywords.append(plainText(keyword));
    }
    return keywords;
}
