/*
 * Turns each call of the import dialog into a request map: methodCall sets the method's name, the
 * function adds its arguments and callService sends it. The reply is passed on as it comes, so the
 * caller has to check it for success.
 */
#include "content/import/ArticleImportApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

Map methodCall(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

} // namespace

QCoro::Task<Map> importArticlesFromTxt(const QStringList &paths, const QStringList &cateKeys)
{
    Map request = methodCall("article.import.txt");
    // The request carries a list of variants, not a string list, hence the step through QVariant.
    request.insert(QStringLiteral("txt_list"), QVariant(paths).toList());
    request.insert(QStringLiteral("cate_keys"), QVariant(cateKeys).toList());
    return callService(request);
}

QCoro::Task<Map> uploadFile(const FilePart &file)
{
    Map request = methodCall("file.upload");
    request.insert(QStringLiteral("is_cache"), true);
    request.insert(QStringLiteral("file"), QVariant::fromValue(file));
    return callService(request);
}

QCoro::Task<Map> readExcelHead(const QString &file)
{
    Map request = methodCall("file.excel.head");
    request.insert(QStringLiteral("file"), file);
    return callService(request);
}

QCoro::Task<Map> importArticlesFromExcel(const QString &file, const QList<int> &marks)
{
    Map request = methodCall("article.import.excel");
    request.insert(QStringLiteral("file"), file);
    QVariantList list;
    // Each mark goes in as a 64-bit integer, in column order: its position tells which column it
    // belongs to.
    for (const int mark : marks)
        list.append(qint64(mark));
    request.insert(QStringLiteral("mark"), list);
    return callService(request);
}

QCoro::Task<Map> saveArticleExcelDemo()
{
    return callService(methodCall("article.excel.demo"));
}
