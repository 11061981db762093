#pragma once

#include "service/Map.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Service wrappers for the image albums and their pictures. Each sends one method and returns the decoded reply unchanged (a transport failure arrives as code 101).
//
// An AlbumRecord: {"id", "name", "thumbnail" (the cover's path on the service, "" when none)}.
// An ImageRecord: {"id", "path", "keyword_list" (maps with "name"), "keywords" (texts)}.

// "image.album.search" with no parameters. Reply: "album_list".
QCoro::Task<Map> searchAlbums();

// "image.album.save": "name", "album_id" (0 for a new album). Reply: "album".
QCoro::Task<Map> saveAlbum(const QString &name, qint64 albumId);

// "image.album.delete" with "album_id".
QCoro::Task<Map> deleteAlbum(qint64 albumId);

// "image.search": "page", "album_id" (one field per id; none for every
// album), "keywords" (one field per word; none for no filter). Reply:
// "image_list", "total".
QCoro::Task<Map> searchImages(qint64 page, const QList<qint64> &albumIds, const QStringList &keywords);

// "image.upload": "album_id", "file" (a file part). Reply: "image".
QCoro::Task<Map> uploadImage(qint64 albumId, const FilePart &file);

// "image.keyword.set": "image_id", "keywords" (one field per text). Reply: "image".
QCoro::Task<Map> setImageKeywords(qint64 imageId, const QStringList &keywords);

// "image.delete" with "image_id".
QCoro::Task<Map> deleteImage(qint64 imageId);

// The search text as the service takes it: split at every single space; an
// empty text gives an empty list.
QStringList searchWords(const QString &text);
