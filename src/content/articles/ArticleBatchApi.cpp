/*
 * Builds the request maps for the article list's batch methods and passes them to callService().
 * Each map starts with the method name, then takes the selection's keys through appendTo() or
 * appendIdsTo(), then the method's own parameters. The wrappers are ordinary functions that return
 * the service's task, not coroutines: the map is complete before they return, so their reference
 * arguments only have to live as long as the call itself.
 */
#include "content/articles/ArticleBatchApi.h"

#include "service/Json.h"
#include "service/LocalServiceClient.h"

namespace {

const QString MethodKey = QStringLiteral("method");

QVariantList integers(const QList<qint64> &values)
{
    QVariantList out;
    out.reserve(values.size());
    for (const qint64 value : values)
        out.append(value);
    return out;
}

// Splitting keeps empty parts, so "a  b" with two spaces gives "a", "" and "b". An empty text
// splits into one empty word, which is what OneEmptyWord relies on; NoWords returns before the
// split.
QVariantList words(const QString &text, BatchSelection::EmptyText emptyText)
{
    QVariantList out;
    if (text.isEmpty() && emptyText == BatchSelection::EmptyText::NoWords)
        return out;
    // A null part is exchanged for an empty non-null string, so the list never carries a null
    // text.
    for (const QString &word : text.split(QLatin1Char(' ')))
        out.append(word.isNull() ? QStringLiteral("") : word);
    return out;
}

Map requestOf(const QString &method)
{
    return Map{{MethodKey, method}};
}

} // namespace

void BatchSelection::appendIdsTo(Map &request) const
{
    request.insert(QStringLiteral("check_all"), checkAll);
    request.insert(QStringLiteral("check_ids"), integers(checkIds));
    request.insert(QStringLiteral("uncheck_ids"), integers(uncheckIds));
}

void BatchSelection::appendTo(Map &request, EmptyText emptyText, CateId cateId) const
{
    appendIdsTo(request);
    request.insert(QStringLiteral("status"), status);
    // A route category of 7 goes out as 7 in both modes. Without one the value is 0, unless
    // AsRouted asks for the absence to be passed on, which turns it into null.
    QVariant cate = routeCateId ? QVariant(*routeCateId) : QVariant(qint64(0));
    if (cateId == CateId::AsRouted && !routeCateId)
        cate = jsonNull();
    request.insert(QStringLiteral("cate_id"), cate);
    request.insert(QStringLiteral("keyword_id"), keywordId);
    request.insert(QStringLiteral("keywords"), words(keywords, emptyText));
}

// Here an absent route category always becomes 0, since ArticleDeletion has no way to express
// absence.
ArticleDeletion BatchSelection::deletion() const
{
    ArticleDeletion deletion;
    deletion.checkIds = checkIds;
    deletion.checkAll = checkAll;
    deletion.uncheckIds = uncheckIds;
    deletion.status = status;
    deletion.cateId = routeCateId.value_or(0);
    deletion.keywordId = keywordId;
    deletion.keywords = keywords;
    return deletion;
}

QCoro::Task<Map> addPublishTasks(const BatchSelection &selection, const Map &publishSettings)
{
    Map request = requestOf(QStringLiteral("article.publish.add"));
    selection.appendTo(request, BatchSelection::EmptyText::OneEmptyWord, BatchSelection::CateId::AsRouted);
    request.insert(QStringLiteral("publish"), Json::stringify(publishSettings));
    return callService(std::move(request));
}

QCoro::Task<Map> exportArticles(const BatchSelection &selection, const QString &format,
                                const std::optional<QStringList> &fields, bool clearHtml, bool prefix)
{
    static const QStringList DefaultFields{QStringLiteral("title"), QStringLiteral("keywords"),
                                           QStringLiteral("description"), QStringLiteral("content")};
    // The format becomes part of the method name without a check, so "excel" calls
    // "article.export.excel". The caller must pass a format the service has a method for.
    Map request = requestOf(QStringLiteral("article.export.") + format);
    selection.appendTo(request);
    QVariantList field;
    // Only a missing list falls back to the defaults; a given but empty one sends an empty
    // "field". The list returned by value_or() is a temporary that the range-for keeps alive for
    // the whole loop.
    for (const QString &name : fields.value_or(DefaultFields))
        field.append(name);
    request.insert(QStringLiteral("field"), field);
    request.insert(QStringLiteral("clear_html"), clearHtml);
    request.insert(QStringLiteral("prefix"), prefix);
    return callService(std::move(request));
}

QCoro::Task<Map> setArticleCategories(const BatchSelection &selection, bool reset, const QVariantList &cateKeys)
{
    Map request = requestOf(QStringLiteral("article.cate.set"));
    selection.appendTo(request);
    request.insert(QStringLiteral("reset"), reset);
    request.insert(QStringLiteral("cate_keys"), cateKeys);
    return callService(std::move(request));
}

QCoro::Task<Map> addArticleTask(const BatchSelection &selection, const QString &name, const QString &arg)
{
    Map request = requestOf(QStringLiteral("article.task.add"));
    selection.appendTo(request);
    request.insert(QStringLiteral("name"), name);
    // A null text is sent as an empty one, so "arg" is a string whether or not the task has
    // settings.
    request.insert(QStringLiteral("arg"), arg.isNull() ? QStringLiteral("") : arg);
    return callService(std::move(request));
}

QCoro::Task<Map> insertCodeIntoArticles(const BatchSelection &selection, const QVariantList &groupIds, qint64 every,
                                        qint64 max)
{
    Map request = requestOf(QStringLiteral("article.code.insert.all"));
    selection.appendTo(request, BatchSelection::EmptyText::NoWords);
    request.insert(QStringLiteral("gid_list"), groupIds);
    request.insert(QStringLiteral("every"), every);
    request.insert(QStringLiteral("max"), max);
    return callService(std::move(request));
}

QCoro::Task<Map> stopArticleTasks(const BatchSelection &selection)
{
    Map request = requestOf(QStringLiteral("article.task.stop"));
    selection.appendIdsTo(request);
    return callService(std::move(request));
}
