#include "KeyPairs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <Poco/Base64Encoder.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace moorcell::KeyPairs {

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

void appendLength(std::string &out, std::size_t length)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((length >> shift) & 0xff));
}

void appendString(std::string &out, const std::string &text)
{
    appendLength(out, text.size());
    out += text;
}

// SSH "mpint": big-endian, a leading zero byte when the top bit is set.
void appendMpint(std::string &out, const BIGNUM *number)
{
    std::vector<unsigned char> bytes(std::size_t(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    std::string value;
    if (!bytes.empty() && (bytes.front() & 0x80))
        value.push_back('\0');
    value.append(bytes.begin(), bytes.end());
    appendString(out, value);
}

std::string base64(const std::string &bytes)
{
    std::ostringstream stream;
    Poco::Base64Encoder encoder(stream);
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    encoder.close();
    return stream.str();
}

std::optional<std::string> openSshPublicKey(EVP_PKEY *key)
{
    BIGNUM *n = nullptr;
    BIGNUM *e = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1
        || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
        BN_free(n);
        BN_free(e);
        return std::nullopt;
    }
    BigNum modulus(n, &BN_free);
    BigNum exponent(e, &BN_free);
    std::string blob;
    appendString(blob, "ssh-rsa");
    appendMpint(blob, exponent.get());
    appendMpint(blob, modulus.get());
    return "ssh-rsa " + base64(blob);
}

} // namespace

std::optional<std::string> publicKeyOf(const std::string &privateKeyPem)
{
    if (privateKeyPem.empty() || privateKeyPem.size() > 64 * 1024)
        return std::nullopt;
    Bio bio(BIO_new_mem_buf(privateKeyPem.data(), int(privateKeyPem.size())), &BIO_free);
    if (!bio)
        return std::nullopt;
    // An empty pass phrase: a key protected by one is refused, never prompted for.
    char noPassword[] = "";
    PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, noPassword), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return std::nullopt;
    return openSshPublicKey(key.get());
}

KeyPair generate(int bits)
{
    PKey key(EVP_RSA_gen(static_cast<unsigned int>(bits)), &EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("RSA key generation failed");
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("RSA key export failed");
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    KeyPair pair;
    pair.privateKey.assign(data, std::size_t(length));
    const auto publicKey = openSshPublicKey(key.get());
    if (!publicKey)
        throw std::runtime_error("RSA public key export failed");
    pair.publicKey = *publicKey;
    return pair;
}

} // namespace moorcell::KeyPairs
