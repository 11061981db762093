/*
 * Encrypts short texts into a printable form and opens them again. Sealing draws a nonce,
 * encrypts, and writes a prefix followed by the base64 of nonce, cipher text and tag; Opener::open
 * takes these apart in the same layout and answers "" when a step fails. Both sides must agree on
 * prefix, lengths and order, or values already stored no longer open. SecretBox::open is a
 * one-value use of Opener, and both directions take the key from m_key, which is loaded at
 * construction.
 */
#include "SecretBox.h"

#include "ApiError.h"
#include "SessionCrypto.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Path.h>

#include <openssl/evp.h>

#include <iostream>
#include <memory>
#include <sstream>

namespace moorcell {

namespace {

constexpr const char *sealedPrefix = "g1:";
constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string keyBytes(const std::string &hexText)
{
    // Two hex digits make one byte ("0aff" gives 0a ff), and an odd last digit is ignored. AES-128
    // reads 16 bytes through a bare pointer, so the key text must hold at least 32 digits.
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
        bytes.push_back(char(std::stoi(hexText.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string base64(const std::string &bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    // No line breaks, so that the sealed value stays one line.
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    // Writes the last group and its padding; without it the end of the tag would be lost.
    encoder.close();
    return out.str();
}

std::string unbase64(std::string_view text)
{
    // The form seal writes (padded, no line breaks) decoded directly.
    if (auto decoded = SessionCrypto::base64Decode(text))
        return std::move(*decoded);
    // A character this decoder rejects ends the loop below, as get turns the error into a failed
    // stream. What was read by then still has to pass the length and tag checks in Opener::open.
    std::istringstream in{std::string(text)};
    Poco::Base64Decoder decoder(in);
    std::string out;
    char c;
    while (decoder.get(c))
        out.push_back(c);
    return out;
}

std::string keyPath(const std::string &dataDir)
{
    Poco::Path path = Poco::Path::forDirectory(dataDir);
    path.setFileName(SecretBox::keyFileName);
    return path.toString();
}

unsigned char *writable(std::string &text)
{
    return reinterpret_cast<unsigned char *>(text.data());
}

const unsigned char *readable(const std::string &text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

} // namespace

SecretBox::SecretBox(const std::string &dataDir)
    : m_key(ServiceKey::loadOrCreate(keyPath(dataDir)))
{
    // An unusable key does not stop construction: seal then throws, and opening gives "".
    if (!m_key.isValid())
        std::cerr << "moorcell: the data key is unusable (" << m_key.problem()
                  << "); passwords of servers and sites cannot be stored" << std::endl;
}

std::string SecretBox::seal(const std::string &plain) const
{
    // Tested before the key, so an empty password can be saved even when the key is unusable.
    if (plain.empty())
        return {};
    if (!m_key.isValid())
        throw ApiError(500, "数据密钥文件无效，无法保存密码：" + m_key.path());
    const std::string key = keyBytes(m_key.text());
    // GCM breaks down when a nonce repeats under one key, so it must be drawn anew for each value.
    const std::string nonce = SessionCrypto::randomBytes(nonceLength);
    std::string cipher(plain.size() + 16, '\0');
    std::string tag(tagLength, '\0');
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The order matters: the cipher is chosen first, the nonce length is set before key and nonce
    // are given, and the tag exists only after the final step.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceLength), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, readable(key), readable(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), writable(cipher), &length, readable(plain), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), writable(cipher) + length, &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagLength), tag.data()) != 1)
        throw ApiError(500, "密码加密失败");
    cipher.resize(std::size_t(length + finalLength));
    // A 10-byte password makes 12 + 10 + 16 = 38 bytes, which is 52 base64 characters and 55 with
    // the prefix.
    return sealedPrefix + base64(nonce + cipher + tag);
}

std::string SecretBox::open(const std::string &sealed) const
{
    return Opener(*this).open(sealed);
}

SecretBox::Opener::Opener(const SecretBox &box)
{
    // The context stays null here, which makes open answer "" for each value.
    if (!box.m_key.isValid())
        return;
    const std::string key = keyBytes(box.m_key.text());
    m_context = EVP_CIPHER_CTX_new();
    if (!m_context || EVP_DecryptInit_ex(m_context, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_SET_IVLEN, int(nonceLength), nullptr) != 1
        || EVP_DecryptInit_ex(m_context, nullptr, nullptr, readable(key), nullptr) != 1) {
        // Freeing null is harmless, and the reset keeps the destructor from freeing the context
        // twice.
        EVP_CIPHER_CTX_free(m_context);
        m_context = nullptr;
    }
}

SecretBox::Opener::~Opener()
{
    EVP_CIPHER_CTX_free(m_context);
}

// Each call changes the shared context, so one Opener must not be used by two threads at once.
std::string SecretBox::Opener::open(std::string_view sealed)
{
    const std::string_view prefix = sealedPrefix;
    if (!m_context || sealed.substr(0, prefix.size()) != prefix)
        return {};
    std::string raw;
    try {
        raw = unbase64(sealed.substr(prefix.size()));
    } catch (const std::exception &) {
        return {};
    }
    // Guards the unsigned subtraction below, which would wrap around for a shorter value.
    if (raw.size() < nonceLength + tagLength)
        return {};
    // Nonce, cipher text and tag are read where they lie in the decoded value.
    unsigned char *nonce = writable(raw);
    const std::size_t cipherLength = raw.size() - nonceLength - tagLength;
    std::string plain(cipherLength + 16, '\0');
    int length = 0;
    int finalLength = 0;
    // The key schedule stays; only the nonce is set for each value.
    if (EVP_DecryptInit_ex(m_context, nullptr, nullptr, nullptr, nonce) != 1
        || EVP_DecryptUpdate(m_context, writable(plain), &length, nonce + nonceLength, int(cipherLength)) != 1
        || EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_SET_TAG, int(tagLength), nonce + nonceLength + cipherLength) != 1
        || EVP_DecryptFinal_ex(m_context, writable(plain) + length, &finalLength) != 1)
        return {};
    // Reached only after the final step has verified the tag; text decrypted under a wrong key or
    // from damaged input is never returned.
    plain.resize(std::size_t(length + finalLength));
    return plain;
}

} // namespace moorcell
