/*
 * Encrypts values in the service's format and puts a service key file in place for a test.
 * encrypt() adds the prefix and hands its UTF-8 bytes to encryptBytes(), which takes key and IV
 * from the key text and base64-encodes the result of aesCbcEncrypt(). ServiceKeyFile changes the
 * environment of the whole process and restores it when destroyed, so two of them must end in
 * reverse order.
 */
#include "support/TestCrypto.h"

#include "service/Decryption.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

namespace TestCrypto {

QByteArray aesCbcEncrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv, bool pad)
{
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                             : key.size() == 32 ? EVP_aes_256_cbc()
                                                : nullptr;
    if (!cipher || iv.size() != 16)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(iv.constData()))
               != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
    // Padding adds at most one block of 16 bytes, so 32 spare bytes are enough: 20 bytes of input
    // give 16 from the update and 16 from the final step. The truncation below drops the rest.
    QByteArray out(plain.size() + 32, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &tail) != 1)
        return {};
    out.truncate(written + tail);
    return out;
}

QString encryptBytes(const QByteArray &plain, const QString &keyText)
{
    // A key text with fewer than 16 characters gives a short IV, and the result is then an empty
    // string.
    return QString::fromLatin1(aesCbcEncrypt(plain, keyText.toUtf8(), keyText.left(16).toUtf8()).toBase64());
}

QString encrypt(const QString &text, const QString &keyText, const QString &prefix)
{
    return encryptBytes((prefix + text).toUtf8(), keyText);
}

ServiceKeyFile::ServiceKeyFile(const QString &key)
    : m_dir(std::make_unique<QTemporaryDir>())
{
    // qgetenv() returns an empty value both for an unset and for an empty variable, so the flag
    // tells the destructor which of the two to restore.
    m_hadEnv = qEnvironmentVariableIsSet("TARNWICK_SERVICE_KEY_FILE");
    m_previousEnv = qgetenv("TARNWICK_SERVICE_KEY_FILE");
    m_path = m_dir->filePath(QStringLiteral("service.key"));
    qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(m_path));
    write(key);
}

ServiceKeyFile::~ServiceKeyFile()
{
    if (m_hadEnv)
        qputenv("TARNWICK_SERVICE_KEY_FILE", m_previousEnv);
    else
        qunsetenv("TARNWICK_SERVICE_KEY_FILE");
    ServiceKey::forget();
}

void ServiceKeyFile::write(const QString &content)
{
    if (content.isEmpty()) {
        QFile::remove(m_path);
    } else {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content.toUtf8() + '\n');
    }
    ServiceKey::forget();
}

} // namespace TestCrypto
