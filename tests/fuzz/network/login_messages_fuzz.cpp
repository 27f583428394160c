// Arbitrary server bytes through the stream, the framing and the login message readers.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "network/login_messages.h"
#include "network/packet.h"

namespace
{
    // Sends one input through a local socket pair into a TcpStream, whose bytes are then turned
    // into login packets. Sink is both receiver and handler: it creates the packet for an id and
    // is handed the result. Sending and closing come before any reading, so one thread is enough.
    struct Sink : Network::PacketReceiver, Network::PacketHandler
    {
        Sink() : PacketReceiver(this) {}
        std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
        {
            return Sessions::CreateLoginPacket(id, stream);
        }
        void HandlePacket(Network::TcpStream&, std::unique_ptr<Network::Packet> packet) override
        {
            // The copy is dropped at once; the call is there to run Clone on what was read.
            if (packet)
                packet->Clone();
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Nothing reads during the send, so an input too big for the socket buffer would block it
    // forever.
    if (size > 60000)
        return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return 0;
    int buffer = 1 << 20;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (size)
        send(ends[0], data, size, MSG_NOSIGNAL);
    // End of stream after the last byte is what lets the receive loop finish.
    close(ends[0]);
    auto stream = std::make_unique<Network::TcpStream>(ends[1]);
    Sink sink;
    Network::PacketReceiverList receivers;
    Network::AddPacketReceiver(&sink, receivers);
    try
    {
        while (stream->IsReceiveOpen())
        {
            stream->Receive();
            Network::ReceivePackets(*stream, receivers);
        }
        Network::ReceivePackets(*stream, receivers);
    }
    catch (const Network::DeserialisationFailure&)
    {
    }
    return 0;
}
