#pragma once

#include <string>

namespace moorcell {

// What feeds one server WebSocket (see GetRoutes::addSocket). Called on the
// socket hub's thread only, never on the connection thread, so it may read
// the store.
class SocketStream
{
public:
    virtual ~SocketStream() = default;

    // The client's first text frame.
    virtual void named(const std::string &name) = 0;
    // The next text frame to send; asked for once the name is known, then at
    // every interval of the hub.
    virtual std::string frame() = 0;
};

} // namespace moorcell
