/*
 * Builds the server's WebSocket frames and handshake key, and parses the frames a client sends.
 * Nothing is kept between calls: readClientFrame() takes one frame off the front of the buffer it
 * is given, so it can be called again until it reports Incomplete.
 */
#include "http/WebSocketFrames.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace moorcell::WebSocketFrames {

std::string acceptKey(const std::string &clientKey)
{
    const std::string text = clientKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    // Base64 turns the 20 digest bytes into 28 characters; the extra byte is for the terminating
    // NUL, which the returned length leaves out.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char *>(encoded), std::size_t(length));
}

std::string encode(Opcode opcode, const std::string &payload)
{
    std::string frame;
    // The high bit marks the frame as final, so every message goes out in one piece, unmasked.
    frame += char(0x80 | opcode);
    const std::uint64_t size = payload.size();
    if (size < 126) {
        frame += char(size);
    } else if (size <= 0xFFFF) {
        // Lengths go out high byte first: 300 becomes 126, 0x01, 0x2C.
        frame += char(126);
        frame += char(size >> 8);
        frame += char(size & 0xFF);
    } else {
        frame += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((size >> shift) & 0xFF);
    }
    return frame + payload;
}

std::string closeFrame(CloseCode code)
{
    std::string payload;
    // Code 1008 is sent as 0x03, 0xF0.
    payload += char(code >> 8);
    payload += char(code & 0xFF);
    return encode(Close, payload);
}

// The buffer and frame are changed only when the result is Complete.
ReadResult readClientFrame(std::string &buffer, std::size_t maxPayload, Frame &frame)
{
    if (buffer.size() < 2)
        return ReadResult::Incomplete;
    const auto byte = [&buffer](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
    const bool final = byte(0) & 0x80;
    const auto opcode = Opcode(byte(0) & 0x0F);
    const bool masked = byte(1) & 0x80;
    if ((byte(0) & 0x70) != 0 || !masked)
        return ReadResult::Malformed;
    std::uint64_t size = byte(1) & 0x7F;
    std::size_t offset = 2;
    if (size == 126) {
        if (buffer.size() < 4)
            return ReadResult::Incomplete;
        size = (std::uint64_t(byte(2)) << 8) | byte(3);
        offset = 4;
    } else if (size == 127) {
        if (buffer.size() < 10)
            return ReadResult::Incomplete;
        size = 0;
        for (std::size_t i = 2; i < 10; ++i)
            size = (size << 8) | byte(i);
        offset = 10;
    }
    const bool control = opcode >= Close;
    // Control frames may not be fragmented or use the longer length forms.
    if (control && (!final || size > 125))
        return ReadResult::Malformed;
    // Tested before waiting for the payload, so the header alone is enough to refuse a large
    // frame.
    if (size > maxPayload)
        return ReadResult::TooBig;
    // The 4 is the mask: a 5-byte payload with the short header needs 2 + 4 + 5 = 11 bytes.
    if (buffer.size() < offset + 4 + size)
        return ReadResult::Incomplete;
    const unsigned char mask[4] = {byte(offset), byte(offset + 1), byte(offset + 2), byte(offset + 3)};
    offset += 4;
    frame.final = final;
    frame.opcode = opcode;
    frame.payload.assign(buffer, offset, std::size_t(size));
    for (std::size_t i = 0; i < frame.payload.size(); ++i)
        frame.payload[i] = char(static_cast<unsigned char>(frame.payload[i]) ^ mask[i % 4]);
    // Bytes of a following frame stay at the front for the next call.
    buffer.erase(0, offset + std::size_t(size));
    return ReadResult::Complete;
}

} // namespace moorcell::WebSocketFrames
