#pragma once
// One pause of a loop that waits on the login peer: until the session's stream has bytes to read
// (at most 10 ms), or a short sleep while there is no stream yet.

#include "network/tcp_stream.h"
#include "platform/socket/socket.h"

#include <chrono>
#include <thread>

namespace FrontEndTest
{
    inline void AwaitLoginPeer(Network::TcpStream* stream, std::chrono::milliseconds idle)
    {
        if (stream == nullptr)
        {
            std::this_thread::sleep_for(idle);
            return;
        }
        int error = 0;
        Platform::Socket::WaitReadable(stream->Socket(), std::chrono::milliseconds(10), error);
    }
}
