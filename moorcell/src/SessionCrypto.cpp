/*
 * Encrypts and decrypts the values shared with the application, and supplies random text, hashes
 * and a timing-neutral comparison, using libcrypto. Encryptor sets the key up once, then prefixes,
 * pads, chains and base64-encodes each value. decrypt undoes this with libcrypto's own CBC mode,
 * so the padding and chaining done by hand have to stay exactly standard. An Encryptor changes its
 * buffers on each call, so threads must not share one without a lock.
 */
#include "SessionCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace moorcell::SessionCrypto {

namespace {

constexpr std::size_t ivLength = 16;
const char alphanumerics[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES of the key text's size in CBC mode, or the bare block cipher (ECB, for
// chaining by hand); null for a key text that cannot be one.
const EVP_CIPHER *cipherFor(const std::string &keyText, bool chained = true)
{
    // The first 16 bytes also serve as the IV. The length test comes first so that the loop never
    // reads past the end. Bytes after the 16th may be non-ASCII.
    if (keyText.size() < ivLength)
        return nullptr;
    for (std::size_t i = 0; i < ivLength; ++i) {
        if (static_cast<unsigned char>(keyText[i]) >= 0x80)
            return nullptr;
    }
    switch (keyText.size()) {
    case 16:
        return chained ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
        return chained ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
        return chained ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

const unsigned char *bytes(const std::string &text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

// Picks uniformly from the first alphabetSize characters of alphabet: random
// bytes at or above the largest multiple of the size are dropped.
std::string randomFrom(const char *alphabet, unsigned alphabetSize, std::size_t count)
{
    // With 62 characters the limit is 256 - 8 = 248, four full rounds of 62, so bytes 248 to 255
    // are dropped; without this the first eight characters would come up more often.
    const unsigned limit = 256 - 256 % alphabetSize;
    std::string result;
    result.reserve(count);
    while (result.size() < count) {
        for (const char byte : randomBytes(count)) {
            const unsigned value = static_cast<unsigned char>(byte);
            if (value < limit && result.size() < count)
                result.push_back(alphabet[value % alphabetSize]);
        }
    }
    return result;
}

std::string base64Encode(const std::string &data)
{
    // Four characters for each started group of three bytes, plus one for the zero byte
    // EVP_EncodeBlock appends: 16 bytes need 25, and the resize to the 24 written drops the extra
    // one.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes(data), int(data.size()));
    out.resize(std::size_t(written));
    return out;
}

} // namespace

std::string encrypt(const std::string &keyText, const std::string &plain)
{
    return Encryptor(keyText).encrypt(plain);
}

Encryptor::Encryptor(const std::string &keyText)
{
    // CBC is chained here over the bare block cipher: its key is set up once
    // and nothing is set up again for each value.
    const EVP_CIPHER *cipher = cipherFor(keyText, false);
    if (!cipher)
        throw std::invalid_argument("the key text must be 16, 24 or 32 ASCII characters");
    m_iv = keyText.substr(0, ivLength);
    m_context = EVP_CIPHER_CTX_new();
    if (!m_context || EVP_EncryptInit_ex(m_context, cipher, nullptr, bytes(keyText), nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(m_context, 0) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here;
        // freeing null does nothing.
        EVP_CIPHER_CTX_free(m_context);
        throw std::runtime_error("encryption failed");
    }
}

Encryptor::~Encryptor()
{
    EVP_CIPHER_CTX_free(m_context);
}

std::string Encryptor::encrypt(std::string_view plain)
{
    constexpr std::size_t throwAwayCount = 2;
    // The pool grows 2, 4, 8 and so on up to 256 characters. These sizes are even and two are used
    // per value, so nothing is left over at a refill.
    if (m_throwAwayUsed + throwAwayCount > m_throwAway.size()) {
        // A single value draws only its own; a long list up to 128 values' at once.
        m_throwAway = randomAlphanumeric(std::min<std::size_t>(256, std::max(throwAwayCount, 2 * m_throwAway.size())));
        m_throwAwayUsed = 0;
    }
    // The throw-away characters, the value and the PKCS#7 padding (1 to 16
    // bytes, each the padding's length), encrypted in place block by block.
    const std::size_t size = throwAwayCount + plain.size();
    // A size that is already a multiple of 16 gains a whole block. A plain text of 5 bytes makes
    // 7, filled to 16 with nine bytes of value 9; one of 14 makes 16, filled to 32.
    const std::size_t padded = (size / ivLength + 1) * ivLength;
    m_blocks.assign(m_throwAway, m_throwAwayUsed, throwAwayCount);
    m_throwAwayUsed += throwAwayCount;
    m_blocks.append(plain);
    m_blocks.append(padded - size, char(padded - size));
    auto *data = reinterpret_cast<unsigned char *>(m_blocks.data());
    // Each value starts again from the IV. After that, previous points at the encrypted block
    // before, inside m_blocks, which therefore must not be resized during the loop.
    const unsigned char *previous = bytes(m_iv);
    for (std::size_t at = 0; at < padded; at += ivLength) {
        for (std::size_t i = 0; i < ivLength; ++i)
            data[at + i] ^= previous[i];
        int length = 0;
        if (EVP_EncryptUpdate(m_context, data + at, &length, data + at, int(ivLength)) != 1
            || length != int(ivLength))
            throw std::runtime_error("encryption failed");
        previous = data + at;
    }
    return base64Encode(m_blocks);
}

std::optional<std::string> decrypt(const std::string &keyText, const std::string &base64Text)
{
    const EVP_CIPHER *cipher = cipherFor(keyText);
    const auto data = base64Decode(base64Text);
    if (!cipher || !data || data->empty() || data->size() % ivLength != 0)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // EVP_DecryptUpdate may write up to a block more than its input, so there is room for one
    // extra.
    std::string out(data->size() + ivLength, '\0');
    int length = 0;
    int finalLength = 0;
    // The key text is passed again as the IV, of which libcrypto reads just the first 16 bytes.
    // The final call checks and removes the padding.
    if (!context || EVP_DecryptInit_ex(context.get(), cipher, nullptr, bytes(keyText), bytes(keyText)) != 1
        || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(out.data()), &length, bytes(*data),
                             int(data->size()))
               != 1
        || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(out.data()) + length, &finalLength)
               != 1)
        return std::nullopt;
    out.resize(std::size_t(length + finalLength));
    if (out.size() < 2)
        return std::nullopt;
    return out.substr(2);
}

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return out;
}

std::string randomHex(std::size_t byteCount)
{
    return toHex(randomBytes(byteCount));
}

std::string randomAlphanumeric(std::size_t count)
{
    // sizeof counts the closing zero byte, so one is taken off to leave the 62 characters.
    return randomFrom(alphanumerics, sizeof(alphanumerics) - 1, count);
}

std::string randomDigits(std::size_t count)
{
    return randomFrom("0123456789", 10, count);
}

std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out(3 * text.size() / 4, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()), reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t length = std::size_t(written);
    // QQ== decodes to three bytes, two of them from the padding, which leaves one.
    if (text.back() == '=') {
        --length;
        if (text[text.size() - 2] == '=')
            --length;
    }
    out.resize(length);
    return out;
}

std::string toHex(const std::string &data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (const char byte : data) {
        // The cast keeps bytes from 0x80 up from turning into negative numbers; 0xAF gives index
        // 10, then 15, written af.
        const unsigned value = static_cast<unsigned char>(byte);
        out.push_back(digits[value >> 4]);
        out.push_back(digits[value & 0xF]);
    }
    return out;
}

std::string sha256Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("hashing failed");
    return toHex(std::string(reinterpret_cast<const char *>(digest), length));
}

std::string pbkdf2Sha256Hex(const std::string &password, const std::string &salt, int iterations)
{
    // The 32 bytes become 64 characters. A later check gets the same text only with the same salt
    // and iteration count.
    std::string derived(32, '\0');
    if (iterations < 1
        || PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), bytes(salt), int(salt.size()), iterations,
                             EVP_sha256(), int(derived.size()), reinterpret_cast<unsigned char *>(derived.data()))
               != 1)
        throw std::runtime_error("password hashing failed");
    return toHex(derived);
}

bool equalConstantTime(const std::string &a, const std::string &b)
{
    // Sizes are compared first, because CRYPTO_memcmp reads a.size() bytes from both texts.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace moorcell::SessionCrypto
