#pragma once
// What the loopback peers do alike with a connection: accept the next client while the peer runs,
// and wait for a client's next bytes, asking in between whether the peer still wants them.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/socket/socket.h"

namespace Peers
{
    // How long a peer waits at a time before asking again whether it is stopping.
    inline constexpr std::chrono::milliseconds kPeerPoll{20};

    // The next client of the listener; InvalidHandle once `stopping()` says the peer stops.
    template <class Stopping>
    int AcceptUntilStopped(int listener, Stopping&& stopping)
    {
        for (;;)
        {
            if (stopping())
                return Platform::Socket::InvalidHandle;
            const int client = Platform::Socket::Accept(listener, kPeerPoll);
            if (client != Platform::Socket::InvalidHandle)
                return client;
        }
    }

    // The client's next bytes into the buffer: their count, or 0 or less when the client closed the
    // connection, its socket failed or `gone()` said the peer no longer serves it. A receive that
    // would block or was interrupted is tried again.
    template <std::size_t N, class Gone>
    long ReceiveNext(int client, std::uint8_t (&buffer)[N], Gone&& gone)
    {
        for (;;)
        {
            int error = 0;
            if (Platform::Socket::WaitReadable(client, kPeerPoll, error) != Platform::Socket::WaitResult::Ready)
            {
                if (gone())
                    return 0;
                continue;
            }
            const long n = Platform::Socket::Receive(client, buffer, N, error);
            if (n < 0 && (Platform::Socket::IsWouldBlock(error) || Platform::Socket::IsInterrupted(error)))
                continue;
            return n;
        }
    }
}
