#pragma once
// An instance server on a loopback port chosen at run time. It accepts one client on its own
// thread, reads EnterInstance in clear, then enciphers and deciphers everything with the key block
// it was given, parses every client message and records it. Tests script what it sends, including
// misbehaviour: a write per byte, raw bytes, silence (keep-alives left unanswered) and a close.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Peers
{
    // Server messages, written by the peer's own encoder: id, then big-endian numbers, strings as a
    // u16 count of UTF-16 units stored little-endian, raw bytes as given.
    class InstanceWriter
    {
    public:
        explicit InstanceWriter(std::uint8_t id) { bytes.push_back(id); }
        InstanceWriter& U8(std::uint8_t v);
        InstanceWriter& U16(std::uint16_t v);
        InstanceWriter& U32(std::uint32_t v);
        InstanceWriter& String(const std::wstring& text);
        InstanceWriter& Raw(const std::vector<std::uint8_t>& raw);
        template <std::size_t N>
        InstanceWriter& Raw(const std::array<std::uint8_t, N>& raw)
        {
            bytes.insert(bytes.end(), raw.begin(), raw.end());
            return *this;
        }
        operator const std::vector<std::uint8_t>&() const { return bytes; }
        std::vector<std::uint8_t> bytes;
    };

    // A 28-byte socket address record: family little-endian, port big-endian, then the address.
    std::array<std::uint8_t, 28> IPv4Address(std::array<std::uint8_t, 4> address, std::uint16_t port);
    std::array<std::uint8_t, 28> IPv6Address(std::array<std::uint8_t, 16> address, std::uint16_t port);

    struct InstanceClientMessage
    {
        std::uint8_t id = 0;
        // Every number of the message in wire order, whatever its width.
        std::vector<std::uint64_t> numbers;
        std::vector<std::wstring> strings;
        // The whole message as it went over the wire, deciphered.
        std::vector<std::uint8_t> bytes;
    };

    // Parses one client message from the front; nullopt when incomplete; unknown set for an id that
    // is not a client message.
    std::optional<InstanceClientMessage> ParseInstanceClientMessage(const std::uint8_t* data, std::size_t size, std::size_t& consumed, bool& unknown);

    // The server's echo of a chat line (client message 4) of the entered character: a chat message
    // (5) flagged as the player's own, from "#", "%" or "$" and the name, the name alone for Local,
    // or "@" and the addressee for a whisper, without its prefix or addressee; nothing for a
    // command ("/") or a Server line ("*").
    std::optional<std::vector<std::uint8_t>> ChatEcho(const std::wstring& line, const std::wstring& characterName);

    class InstanceServer
    {
    public:
        using KeyBlock = std::array<std::uint8_t, 64>;

        explicit InstanceServer(const KeyBlock& keyBlock);
        // What to send a client right after its EnterInstance (given as read).
        using Entry = std::function<std::vector<std::vector<std::uint8_t>>(const InstanceClientMessage& enterInstance)>;
        // A server that stays up: it listens on the port given (0: any free one), sends the entry
        // messages after every EnterInstance and, when a client leaves, accepts the next one.
        InstanceServer(const KeyBlock& keyBlock, std::uint16_t port, Entry entry);
        ~InstanceServer();
        InstanceServer(const InstanceServer&) = delete;
        InstanceServer& operator=(const InstanceServer&) = delete;

        std::uint16_t Port() const { return port_; }

        // Answer every KeepAlive at once (the default), or stay silent.
        void SetAnswerKeepAlives(bool answer);
        // Echo the client's chat lines back (off by default).
        void SetChatEcho(bool echo);
        // Sends bytes enciphered, in one send, or one send per byte.
        void Send(const std::vector<std::uint8_t>& bytes);
        void SendSplit(const std::vector<std::uint8_t>& bytes);
        void CloseClient();

        // Waits (bounded) for the next client message the test has not taken yet.
        std::optional<InstanceClientMessage> NextMessage(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        // Every message taken or not, without waiting.
        std::vector<InstanceClientMessage> Messages();
        std::size_t KeepAliveCount();
        // The first message, read in clear: EnterInstance. Bytes exactly as sent.
        bool WaitEnteredInstance(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        bool SawGarbage();
        // Clients a server that stays up dropped for bytes that were no client message.
        std::size_t GarbageCount();

    private:
        struct Ciphers;
        void Run();
        void Accepted(int client);
        void Serve(int client);
        void SendLocked(const std::vector<std::uint8_t>& bytes, bool split);

        KeyBlock keyBlock_;
        int listener_ = -1;
        std::uint16_t port_ = 0;
        std::mutex mutex_;
        std::condition_variable changed_;
        int client_ = -1;
        bool stop_ = false;
        bool closed_ = false;
        bool garbage_ = false;
        bool answerKeepAlives_ = true;
        bool chatEcho_ = false;
        std::wstring characterName_;
        bool serveAgain_ = false;
        std::size_t garbageCount_ = 0;
        Entry entry_;
        std::unique_ptr<Ciphers> ciphers_;
        std::vector<InstanceClientMessage> messages_;
        std::size_t taken_ = 0;
        std::thread thread_;
    };
}
