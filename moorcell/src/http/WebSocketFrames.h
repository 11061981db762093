#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace moorcell {

// The parts of the WebSocket protocol the service speaks: the handshake's
// accept key, unmasked server frames and masked client frames.
namespace WebSocketFrames {

enum Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

enum CloseCode : std::uint16_t {
    NormalClose = 1000,
    GoingAway = 1001,
    ProtocolError = 1002,
    PolicyViolation = 1008,
    MessageTooBig = 1009,
};

// Base64 of the SHA-1 of the client's Sec-WebSocket-Key and the protocol's GUID.
std::string acceptKey(const std::string &clientKey);

// One final, unmasked frame.
std::string encode(Opcode opcode, const std::string &payload);
std::string closeFrame(CloseCode code);

struct Frame
{
    bool final = true;
    Opcode opcode = Text;
    std::string payload;
};

enum class ReadResult { Incomplete, Complete, TooBig, Malformed };

// Takes one client frame from the front of buffer. Frames must be masked and
// carry at most maxPayload bytes; a bigger one is refused from its header.
ReadResult readClientFrame(std::string &buffer, std::size_t maxPayload, Frame &frame);

} // namespace WebSocketFrames

} // namespace moorcell
