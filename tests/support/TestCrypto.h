#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;

// Encryption as the service does it, so tests can hand out encrypted values:
// AES-CBC with PKCS#7 padding, key = the UTF-8 bytes of the key text, IV = the
// UTF-8 bytes of its first 16 characters, two throw-away characters before
// the text, base64.
namespace TestCrypto {

// The service key the tests use (32 lowercase hexadecimal characters).
inline constexpr const char *TestServiceKey = "0123456789abcdef0123456789abcdef";

// Raw AES-CBC over bytes; pad false encrypts whole blocks without padding.
// Empty on failure (wrong key or IV length, unpadded input not whole blocks).
QByteArray aesCbcEncrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv, bool pad = true);

// The service's format: base64 of AES-CBC over prefix + text.
QString encrypt(const QString &text, const QString &keyText = QString::fromLatin1(TestServiceKey),
                const QString &prefix = QStringLiteral("x7"));
// The same over raw plain-text bytes (for plain texts that are not UTF-8).
QString encryptBytes(const QByteArray &plain, const QString &keyText = QString::fromLatin1(TestServiceKey));

// A service key file in a temporary folder, named by TARNWICK_SERVICE_KEY_FILE
// for as long as the object lives; the key cache is reset on both ends.
class ServiceKeyFile
{
public:
    explicit ServiceKeyFile(const QString &key = QString::fromLatin1(TestServiceKey));
    ~ServiceKeyFile();

    QString path() const { return m_path; }
    // Writes (or, with an empty text, removes) the file and resets the key cache.
    void write(const QString &content);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QByteArray m_previousEnv;
    bool m_hadEnv = false;
};

} // namespace TestCrypto
