#include "content/images/ImageApi.h"

#include "service/LocalServiceClient.h"

QCoro::Task<Map> searchAlbums()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("image.album.search")}});
}
