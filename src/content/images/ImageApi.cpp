/*
 * Turns typed arguments into request maps for the image and album service methods and hands them
 * to callService(). Each wrapper puts in the method name and its parameters and returns the task
 * without awaiting it, so the reply reaches the caller unread and checking it for success is the
 * caller's job.
 */
#include "content/images/ImageApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

Map methodCall(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

// Keeps the number and order of the texts; a null text becomes an empty, non-null one, so every
// entry is a real string.
QVariantList textList(const QStringList &texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(text.isNull() ? QStringLiteral("") : text);
    return list;
}

} // namespace

QCoro::Task<Map> searchAlbums()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("image.album.search")}});
}

QCoro::Task<Map> saveAlbum(const QString &name, qint64 albumId)
{
    Map request = methodCall("image.album.save");
    request.insert(QStringLiteral("name"), name.isNull() ? QStringLiteral("") : name);
    request.insert(QStringLiteral("album_id"), albumId);
    return callService(request);
}

QCoro::Task<Map> deleteAlbum(qint64 albumId)
{
    Map request = methodCall("image.album.delete");
    request.insert(QStringLiteral("album_id"), albumId);
    return callService(request);
}

QCoro::Task<Map> searchImages(qint64 page, const QList<qint64> &albumIds, const QStringList &keywords)
{
    Map request = methodCall("image.search");
    request.insert(QStringLiteral("page"), page);
    QVariantList ids;
    for (const qint64 id : albumIds)
        ids.append(id);
    // Inserted even when the list is empty, so the key is present in the request for a search over
    // all albums too.
    request.insert(QStringLiteral("album_id"), ids);
    request.insert(QStringLiteral("keywords"), textList(keywords));
    return callService(request);
}

QCoro::Task<Map> uploadImage(qint64 albumId, const FilePart &file)
{
    Map request = methodCall("image.upload");
    request.insert(QStringLiteral("album_id"), albumId);
    request.insert(QStringLiteral("file"), QVariant::fromValue(file));
    return callService(request);
}

QCoro::Task<Map> setImageKeywords(qint64 imageId, const QStringList &keywords)
{
    Map request = methodCall("image.keyword.set");
    request.insert(QStringLiteral("image_id"), imageId);
    request.insert(QStringLiteral("keywords"), textList(keywords));
    return callService(request);
}

QCoro::Task<Map> deleteImage(qint64 imageId)
{
    Map request = methodCall("image.delete");
    request.insert(QStringLiteral("image_id"), imageId);
    return callService(request);
}

// The early return matters because splitting an empty text would give one empty word instead of
// none. Two spaces in a row leave an empty word: "a  b" gives "a", "" and "b".
QStringList searchWords(const QString &text)
{
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char(' '));
}
