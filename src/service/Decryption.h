#pragma once

#include "service/Map.h"

#include <QString>

// Decryption of the values the service hands out encrypted.
//
// Format: base64 of AES in CBC mode with PKCS#7 padding. The key is the UTF-8
// bytes of a key text (32 bytes: AES-256; a session key of 16 or 24 bytes:
// AES-128 or AES-192), the IV the UTF-8 bytes of the key text's first 16
// characters. The plain text starts with two throw-away characters.

// Decrypts text with the service key (or, with useSessionKey, with
// sessionKey()) and drops the first two characters of the plain text. On any
// failure (no text, bad base64, wrong length or padding, bad UTF-8, a key text
// shorter than 16 characters or of the wrong length, no service key) the
// input comes back unchanged.
QString decryptText(const QString &text, bool useSessionKey = false);

// The sign-in replies carry their result as an encrypted JSON object in
// "data". On code 0 this gives that object, decrypted, with "code" 0; when
// "data" is missing or does not decrypt to a JSON object, the reply with
// failureCode and failureMessage; with any other code, the reply itself.
Map decryptReplyData(Map reply, qint64 failureCode, const QString &failureMessage);

// Decrypts uni with the service key and splits it at "_": exactly three parts
// set sessionKey() to the middle one and give true; any other count gives
// false and leaves the session key as it was.
bool extractSessionKey(const QString &uni);

// The service key is a setting shared with the service, never built in: 32
// lowercase hexadecimal characters in a per-user file that the service writes
// on its first start.
namespace ServiceKey {

// The file: TARNWICK_SERVICE_KEY_FILE when set, else
// $XDG_CONFIG_HOME/tarnwick/service.key (~/.config/tarnwick/service.key).
QString filePath();

// The key text, read from the file at the first call after which it is valid
// and kept from then on; empty while the file is missing or does not hold a
// valid key (it is read again at the next call).
QString text();

// True for exactly 32 lowercase hexadecimal characters.
bool isValid(const QString &key);

// Forgets the key read so far (tests, or after the file was replaced).
void forget();

} // namespace ServiceKey
