/*
 * Makes tiny pictures in memory by kind: Qt encodes "png" and "jpeg", while "gif" and the fallback
 * for other kinds, a WebP, are headers put together by hand with littleEndian().
 */
#include "TestPictures.h"

#include <QBuffer>
#include <QImage>

namespace TestPictures {

QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

QByteArray picture(const QString &kind)
{
    if (kind == QLatin1String("png") || kind == QLatin1String("jpeg")) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, kind == QLatin1String("png") ? "PNG" : "JPEG");
        return bytes;
    }
    if (kind == QLatin1String("gif"))
        return QByteArray("GIF89a") + littleEndian(8, 2) + littleEndian(6, 2) + QByteArray(3, '\0') + ";";
    // The lossless header stores width and height less one, in 14 bits each: 7 and 5 stand for 8 x
    // 6.
    const QByteArray lossless = QByteArray(1, '\x2f') + littleEndian(7u | (5u << 14), 4);
    const QByteArray chunk = "VP8L" + littleEndian(lossless.size(), 4) + lossless;
    return "RIFF" + littleEndian(chunk.size() + 4, 4) + "WEBP" + chunk;
}

} // namespace TestPictures
