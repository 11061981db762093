/*
 * Builds one request map for each category operation, with the service method's name under
 * "method" beside its arguments, and hands it to callService. The resulting task goes back
 * untouched, so a caller has to test the reply's code itself.
 */
#include "content/categories/CategoryApi.h"

#include "service/LocalServiceClient.h"

QCoro::Task<Map> searchCategories()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("article.cate.search")},
                           {QStringLiteral("keyword"), QStringLiteral("")}});
}

QCoro::Task<Map> saveCategory(QString name, qint64 parentId, qint64 id)
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("article.cate.save")},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("parent_id"), parentId},
                           {QStringLiteral("id"), id}});
}

QCoro::Task<Map> deleteCategory(qint64 cateId)
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("article.cate.delete")},
                           {QStringLiteral("cate_id"), cateId}});
}
