/*
 * Builds one request map per service call and hands back callService's task as it is, so judging
 * the reply is left to whoever awaits it. The search functions first pass their text through
 * keywordList, so the service gets a list and not the raw text. The setup helpers at the end send
 * nothing: they bring a "setup" of varying form into one fixed shape, and the record for a new
 * code is made from that same shape.
 */
#include "code/sites/SiteCodeApi.h"

#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "sites/SiteApi.h"

#include <QVariantList>

namespace {

const QString MethodKey = QStringLiteral("method");
const QString KeywordsKey = QStringLiteral("keywords");

QVariantList keywordList(const QString &text)
{
    QVariantList words;
    for (const QString &word : splitKeywords(text))
        words.append(word);
    return words;
}

// Brings a value to a list of at least two texts: ["a"] gives ["a", ""], and [null, "b", "c"]
// gives ["", "b", "c"], as longer lists are not cut. Anything that is not a list gives ["", ""].
QVariantList twoTexts(const QVariant &value)
{
    QVariantList texts;
    if (isListValue(value)) {
        for (const QVariant &entry : value.toList())
            texts.append(isNullValue(entry) ? QString() : plainText(entry));
    }
    while (texts.size() < 2)
        texts.append(QString());
    return texts;
}

} // namespace

QCoro::Task<Map> searchSiteCodes(const QString &filter)
{
    Map request;
    request.insert(MethodKey, QStringLiteral("code.web.search"));
    request.insert(KeywordsKey, keywordList(filter));
    return callService(request);
}

QCoro::Task<Map> getSiteCode(qint64 id)
{
    return callService(Map{{MethodKey, QStringLiteral("code.web.get")}, {QStringLiteral("id"), id}});
}

QCoro::Task<Map> saveSiteCode(const QString &base, const Map &setup, const QString &script, qint64 id)
{
    return callService(Map{{MethodKey, QStringLiteral("code.web.save")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("base"), base},
                           {QStringLiteral("setup"), Json::stringify(setup)},
                           {QStringLiteral("script"), script}});
}

QCoro::Task<Map> deleteSiteCode(qint64 id)
{
    return callService(Map{{MethodKey, QStringLiteral("code.web.delete")}, {QStringLiteral("id"), id}});
}

QCoro::Task<Map> searchSiteCodeRelations(qint64 codeId, const QString &keyword, qint64 page)
{
    return callService(Map{{MethodKey, QStringLiteral("code.web.relation")},
                           {QStringLiteral("code_id"), codeId},
                           {KeywordsKey, keywordList(keyword)},
                           {QStringLiteral("page"), page}});
}

QCoro::Task<Map> removeSiteCodeFromSite(qint64 codeId, qint64 siteId)
{
    return callService(Map{{MethodKey, QStringLiteral("code.web.remove")},
                           {QStringLiteral("code_id"), codeId},
                           {QStringLiteral("web_id"), siteId}});
}

QCoro::Task<Map> getImageUrl(const QString &path)
{
    return callService(Map{{MethodKey, QStringLiteral("image.url.get")}, {QStringLiteral("image_path"), path}});
}

Map normalizedSiteCodeSetup(const QVariant &setup)
{
    Map source;
    if (isMapValue(setup)) {
        source = toMap(setup);
    } else if (setup.typeId() == QMetaType::QString) {
        // Text that does not parse as an object counts as an empty setup, just like a value that
        // is neither map nor text.
        source = Json::parseObject(setup.toString()).value_or(Map());
    }
    Map result;
    for (const char *key : {"text", "image", "link"})
        result.insert(QString::fromLatin1(key), twoTexts(source.value(QString::fromLatin1(key))));
    const QVariant file = source.value(QStringLiteral("file"));
    result.insert(QStringLiteral("file"), isNullValue(file) ? QString() : plainText(file));
    // The four known keys are in the result already, so the test keeps their raw values from
    // overwriting the normalized ones.
    for (const auto &[key, value] : source) {
        if (!result.contains(key))
            result.insert(key, value);
    }
    return result;
}

Map newSiteCodeRecord()
{
    Map record;
    record.insert(QStringLiteral("id"), qint64(0));
    record.insert(QStringLiteral("base"), QStringLiteral("左侧栏广告"));
    // An invalid QVariant is neither map nor text, so this gives two empty texts each for "text",
    // "image" and "link", and an empty "file".
    record.insert(QStringLiteral("setup"), QVariant::fromValue(normalizedSiteCodeSetup(QVariant())));
    record.insert(QStringLiteral("script"), QString());
    return record;
}
