#pragma once
// A testing master for tests: listens on 127.0.0.1 at a port the system picks, accepts one client,
// reads its messages and sends it input.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Peers
{
    class TestingMasterPeer
    {
    public:
        // One message from the client: the hello (155) carries the process id, a status (154) a name
        // and a value.
        struct ClientMessage
        {
            std::uint8_t id = 0;
            std::uint32_t processId = 0;
            std::wstring name;
            std::wstring value;
        };

        TestingMasterPeer();
        ~TestingMasterPeer();
        TestingMasterPeer(const TestingMasterPeer&) = delete;
        TestingMasterPeer& operator=(const TestingMasterPeer&) = delete;

        std::uint16_t Port() const { return m_port; }
        // "127.0.0.1:<port>", the value of the client's option.
        std::wstring Address() const;

        bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
        // False when no complete message arrived in time, the client closed, or the bytes do not
        // form a message of the protocol (then Error() says why).
        bool Read(ClientMessage& out, std::chrono::milliseconds timeout = std::chrono::seconds(5));
        const std::string& Error() const { return m_error; }

        void Send(const std::vector<std::uint8_t>& bytes);
        void CloseClient();

        static std::vector<std::uint8_t> KeyMessage(std::uint8_t shift, std::uint8_t down, std::uint8_t virtualKey);
        static std::vector<std::uint8_t> ClickMessage(std::uint32_t x, std::uint32_t y, std::uint32_t extra = 0);

    private:
        // Parses one message from the front of the buffer: 1 done, 0 incomplete, -1 malformed.
        int Parse(ClientMessage& out);

        int m_listener = -1;
        int m_client = -1;
        std::uint16_t m_port = 0;
        std::vector<std::uint8_t> m_buffer;
        std::string m_error;
    };
}
