/*
 * Plays the server end of a small binary protocol over a TCP socket, with blocking calls and no
 * thread of its own. The constructor binds and listens, Accept takes the client into m_client, and
 * Read alternates between Parse and the socket until m_buffer starts with a whole message. Bytes
 * beyond that message stay in m_buffer for the next Read, so messages that arrive together come
 * out one per call. Accept must have succeeded before Send is used; the two message builders
 * produce bytes for it.
 */
#include "testing_master_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace Peers
{
    namespace
    {
        // poll also returns a positive count for a hang-up or a socket error, so true means that
        // the next call on fd will not wait, not that data has arrived.
        bool WaitReadable(int fd, std::chrono::milliseconds timeout)
        {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
        }

        // Numbers go out high byte first: 0x01020304 is appended as 01 02 03 04.
        void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v)
        {
            out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
        }
    }

    TestingMasterPeer::TestingMasterPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("testing master peer: cannot listen on loopback");
        // getsockname has replaced the requested port 0 with the one bind chose, still in network
        // byte order.
        m_port = ntohs(address.sin_port);
    }

    TestingMasterPeer::~TestingMasterPeer()
    {
        CloseClient();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    std::wstring TestingMasterPeer::Address() const
    {
        return L"127.0.0.1:" + std::to_wstring(m_port);
    }

    bool TestingMasterPeer::Accept(std::chrono::milliseconds timeout)
    {
        if (!WaitReadable(m_listener, timeout))
            return false;
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }

    // m_buffer is left alone, so messages received before the close can still be read. The reset
    // to -1 makes a second call harmless and lets Read give up once the buffer runs out.
    void TestingMasterPeer::CloseClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

    // Advances a cursor and erases the consumed bytes only on success, so an incomplete message
    // stays whole and is parsed again from its id when more has arrived. An unknown id is not
    // erased either: later calls fail on it again.
    int TestingMasterPeer::Parse(ClientMessage& out)
    {
        const std::vector<std::uint8_t>& b = m_buffer;
        if (b.empty())
            return 0;
        std::size_t at = 1;
        const auto need = [&](std::size_t n) { return b.size() >= at + n; };
        const auto u16 = [&] {
            const std::uint16_t v = std::uint16_t((b[at] << 8) | b[at + 1]);
            at += 2;
            return v;
        };
        // A string is a big-endian count of 16-bit units followed by the units low byte first: 00
        // 02 41 00 42 00 is "AB".
        const auto text = [&](std::wstring& value) {
            if (!need(2))
                return false;
            const std::uint16_t units = u16();
            if (!need(2u * units))
                return false;
            value.clear();
            for (std::uint16_t i = 0; i < units; ++i, at += 2)
                value += static_cast<wchar_t>(b[at] | (b[at + 1] << 8)); // the tests send BMP text only
            return true;
        };
        out = ClientMessage{};
        out.id = b[0];
        if (out.id == 155)
        {
            if (!need(4))
                return 0;
            // The bytes 155, 0, 0, 4, 210 give process id 1234.
            out.processId = (std::uint32_t(b[1]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 8) | b[4];
            at = 5;
        }
        else if (out.id == 154)
        {
            if (!text(out.name) || !text(out.value))
                return 0;
        }
        else
        {
            m_error = "unknown message id " + std::to_string(out.id);
            return -1;
        }
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(at));
        return 1;
    }

    // The timeout covers the whole message, not a single receive. Parse comes first, so a message
    // already buffered is returned even after the client is gone.
    bool TestingMasterPeer::Read(ClientMessage& out, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;)
        {
            const int parsed = Parse(out);
            if (parsed != 0)
                return parsed > 0;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (m_client < 0 || left.count() <= 0 || !WaitReadable(m_client, left))
                return false;
            std::uint8_t chunk[4096];
            const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        }
    }

    void TestingMasterPeer::Send(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size())
        {
            // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return, and so an exception, where SIGPIPE would end the
            // test process.
            const ssize_t n = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("testing master peer: send failed");
            sent += static_cast<std::size_t>(n);
        }
    }

    std::vector<std::uint8_t> TestingMasterPeer::KeyMessage(std::uint8_t shift, std::uint8_t down, std::uint8_t virtualKey)
    {
        return {156, shift, down, virtualKey};
    }

    std::vector<std::uint8_t> TestingMasterPeer::ClickMessage(std::uint32_t x, std::uint32_t y, std::uint32_t extra)
    {
        std::vector<std::uint8_t> bytes{157};
        AppendBE32(bytes, x);
        AppendBE32(bytes, y);
        AppendBE32(bytes, extra);
        return bytes;
    }
}
