#pragma once

#include <optional>
#include <string>

namespace moorcell {

// RSA key pairs for SSH (OpenSSL libcrypto).
namespace KeyPairs {

struct KeyPair
{
    // PEM ("-----BEGIN RSA PRIVATE KEY-----").
    std::string privateKey;
    // OpenSSH form: "ssh-rsa AAAA...".
    std::string publicKey;
};

// The OpenSSH public key of an RSA private key given as PEM (PKCS#1 or
// unencrypted PKCS#8); nothing when the text is no such key.
std::optional<std::string> publicKeyOf(const std::string &privateKeyPem);

// A new pair of bits bits. Throws std::runtime_error when OpenSSL fails.
KeyPair generate(int bits = 2048);

} // namespace KeyPairs

} // namespace moorcell
