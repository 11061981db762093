#pragma once

#include <QByteArray>
#include <QString>

// Small pictures for tests of what the service takes by content: "png",
// "jpeg" (8 x 6, encoded by Qt), "gif" and "webp" (lossless, 8 x 6), each
// with a header a picture reader can size.
namespace TestPictures {

QByteArray picture(const QString &kind);

// value in the given number of bytes, least significant first.
QByteArray littleEndian(quint32 value, int bytes);

} // namespace TestPictures
