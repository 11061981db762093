#include "content/categories/CategoryApi.h"

#include "service/LocalServiceClient.h"

QCoro::Task<Map> searchCategories()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("article.cate.search")},
                           {QStringLiteral("keyword"), QStringLiteral("")}});
}
