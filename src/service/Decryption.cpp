/*
 * Decrypts text from the service and takes sign-in data and the session key out of it. decryptText
 * runs the chain: choose the key text, decode base64, decrypt, check the UTF-8, drop the two
 * leading characters. A failing step hands back the input, so callers judge success by the shape
 * of the result: a JSON object or three parts. The service key is read from its file when first
 * needed and shared through one cached string, which ServiceKey::forget empties.
 */
#include "service/Decryption.h"

#include "service/Json.h"
#include "service/ServiceReply.h"
#include "service/Session.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace {

// A service key file is one short line; anything much larger is not a key.
constexpr qint64 MaxKeyFileBytes = 4096;

// Empty means that no valid key has been read yet. The string is shared without a lock.
QString &cachedServiceKey()
{
    static QString key;
    return key;
}

const EVP_CIPHER *cipherForKeyLength(qsizetype bytes)
{
    switch (bytes) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

std::optional<QByteArray> aesCbcDecrypt(const QByteArray &cipherText, const QByteArray &key, const QByteArray &iv)
{
    const EVP_CIPHER *cipher = cipherForKeyLength(key.size());
    // OpenSSL takes the key and IV as bare pointers without lengths, so their sizes must be
    // checked before the call. CBC data also comes in whole 16-byte blocks: 20 bytes are refused.
    if (!cipher || iv.size() != 16 || cipherText.isEmpty() || cipherText.size() % 16 != 0)
        return std::nullopt;

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData()))
        != 1)
        return std::nullopt;

    // One spare block, because OpenSSL may write up to a block more than the input length during
    // an update.
    QByteArray plain(cipherText.size() + 16, Qt::Uninitialized);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &written,
                          reinterpret_cast<const unsigned char *>(cipherText.constData()), int(cipherText.size()))
        != 1)
        return std::nullopt;
    int tail = 0;
    // The update holds back the last block until its padding is checked here. For 32 bytes of
    // input it writes 16, and this call adds 0 to 15 more behind them.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &tail) != 1)
        return std::nullopt; // wrong padding (or wrong key)
    plain.truncate(written + tail);
    return plain;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The text without its first two characters (code points, not UTF-16 units).
QString withoutFirstTwoCharacters(const QString &text)
{
    qsizetype pos = 0;
    for (int dropped = 0; dropped < 2 && pos < text.size(); ++dropped) {
        // A surrogate pair is two units but one character, so both go together. Text with fewer
        // than two characters ends up empty.
        if (text.at(pos).isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
            pos += 2;
        else
            pos += 1;
    }
    return text.mid(pos);
}

} // namespace

QString decryptText(const QString &text, bool useSessionKey)
{
    if (text.isEmpty())
        return text;
    const QString keyText = useSessionKey ? sessionKey() : ServiceKey::text();
    if (keyText.size() < 16)
        return text;

    // Base64 is ASCII; anything else would be mangled by toLatin1.
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return text;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return text;

    // Sizes are counted in UTF-8 bytes: a key text with non-ASCII characters may pass the length
    // test above and still be refused here for its key or IV size.
    const std::optional<QByteArray> plain
        = aesCbcDecrypt(decoded.decoded, keyText.toUtf8(), keyText.left(16).toUtf8());
    if (!plain)
        return text;
    const std::optional<QString> plainText = strictUtf8(*plain);
    if (!plainText)
        return text;
    return withoutFirstTwoCharacters(*plainText);
}

bool extractSessionKey(const QString &uni)
{
    // Splitting keeps empty parts, so three parts means exactly two underscores: "a_b_c" sets "b".
    const QStringList parts = decryptText(uni).split(QLatin1Char('_'));
    if (parts.size() != 3)
        return false;
    setSessionKey(parts.at(1));
    return true;
}

namespace ServiceKey {

QString filePath()
{
    const QString overridden = qEnvironmentVariable("TARNWICK_SERVICE_KEY_FILE");
    if (!overridden.isEmpty())
        return overridden;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/tarnwick/service.key");
}

bool isValid(const QString &key)
{
    if (key.size() != 32)
        return false;
    for (QChar c : key) {
        const char16_t u = c.unicode();
        // The digits are used as text, not decoded to 16 bytes, so their case matters: 32
        // characters make a 32-byte AES-256 key.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

QString text()
{
    QString &cached = cachedServiceKey();
    if (!cached.isEmpty())
        return cached;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.read(MaxKeyFileBytes);
    // Trimming lets a key followed by a newline pass the exact length check.
    const QString key = QString::fromUtf8(content).trimmed();
    if (!isValid(key))
        return {};
    cached = key;
    return cached;
}

void forget()
{
    cachedServiceKey().clear();
}

} // namespace ServiceKey

Map decryptReplyData(Map reply, qint64 failureCode, const QString &failureMessage)
{
    if (ServiceReply::code(reply) != 0)
        return reply;
    const QVariant data = reply.value(QStringLiteral("data"));
    std::optional<Map> result;
    if (data.typeId() == QMetaType::QString)
        result = Json::parseObject(decryptText(data.toString()));
    if (!result) {
        reply.insert(QStringLiteral("code"), failureCode);
        reply.insert(QStringLiteral("msg"), failureMessage);
        return reply;
    }
    // Set after parsing so that it replaces a "code" inside the decrypted object. The outer
    // reply's other fields are not carried over.
    result->insert(QStringLiteral("code"), qint64(0));
    return *result;
}
