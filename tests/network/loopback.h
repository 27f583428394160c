#pragma once
// A client TcpStream connected to a raw socket of the test over loopback, and bounded waits that
// pump the stream until a condition holds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "network/tcp_stream.h"
#include "platform/socket/socket.h"

namespace NetworkTest
{
    inline constexpr std::chrono::milliseconds Generous{10000};

    struct LoopbackPair
    {
        std::unique_ptr<Network::TcpStream> client;
        int peer = -1;

        LoopbackPair()
        {
            std::uint16_t port = 0;
            const int listener = Platform::Socket::ListenLoopback(port);
            EXPECT_NE(listener, -1);
            client = std::make_unique<Network::TcpStream>("127.0.0.1", std::to_string(port), true);
            peer = Platform::Socket::Accept(listener, Generous);
            Platform::Socket::Close(listener);
            EXPECT_TRUE(client->IsConnected());
            EXPECT_NE(peer, -1);
        }
        ~LoopbackPair() { Platform::Socket::Close(peer); }

        void PeerSend(const std::vector<std::uint8_t>& bytes) const
        {
            ASSERT_TRUE(Platform::Socket::SendAll(peer, bytes.data(), bytes.size()));
        }

        // Reads exactly count bytes on the peer side, within the generous limit.
        std::vector<std::uint8_t> PeerReceive(std::size_t count) const
        {
            std::vector<std::uint8_t> bytes;
            const auto deadline = std::chrono::steady_clock::now() + Generous;
            while (bytes.size() < count && std::chrono::steady_clock::now() < deadline)
            {
                int error = 0;
                if (Platform::Socket::WaitReadable(peer, std::chrono::milliseconds(100), error) != Platform::Socket::WaitResult::Ready)
                    continue;
                std::uint8_t buffer[65536];
                const long n = Platform::Socket::Receive(peer, buffer, std::min(sizeof buffer, count - bytes.size()), error);
                if (n <= 0)
                    break;
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
            return bytes;
        }

        // Whatever the peer can read now (after a short wait), at most max bytes.
        std::vector<std::uint8_t> PeerReceiveSome(std::size_t max) const
        {
            std::vector<std::uint8_t> bytes(max);
            int error = 0;
            if (Platform::Socket::WaitReadable(peer, std::chrono::milliseconds(100), error) != Platform::Socket::WaitResult::Ready)
                return {};
            const long n = Platform::Socket::Receive(peer, bytes.data(), max, error);
            bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return bytes;
        }

        // Pumps the client until it holds at least count unread bytes (from the committed position).
        bool ReceiveAtLeast(std::uint32_t count) const { return PumpUntil([&] { return Buffered() >= count; }); }

        std::uint32_t Buffered() const { return client->ConsumedOfMessage() + client->Buffered(); }

        bool PumpUntil(const std::function<bool()>& done) const
        {
            const auto deadline = std::chrono::steady_clock::now() + Generous;
            while (!done())
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                int error = 0;
                Platform::Socket::WaitReadable(client->Socket(), std::chrono::milliseconds(50), error);
                client->Receive();
            }
            return true;
        }
    };
}
