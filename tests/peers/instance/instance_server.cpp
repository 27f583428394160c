/*
 * Plays the server side of an enciphered message protocol so tests can script and observe one
 * client at a time. A background thread runs Run, Accepted and Serve: each read is deciphered into
 * a buffer, ParseInstanceClientMessage cuts whole messages from its front by a per-id field table,
 * and Serve records them and sends any automatic replies. Test threads send, change switches and
 * wait through the public methods. One mutex guards the client handle, ciphers, switches and
 * message list, and one condition variable reports changes. Sending works only after the client's
 * first message has set up the ciphers.
 */
#include "instance_server.h"

#include <cryptopp/salsa.h>

#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "../peer_connection.h"
#include "platform/socket/socket.h"
#include "utility/string_conversion.h"

namespace Peers
{
    namespace Socket = Platform::Socket;

    InstanceWriter& InstanceWriter::U8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }

    // High byte first: 0x1234 is appended as 12 34.
    InstanceWriter& InstanceWriter::U16(std::uint16_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }

    InstanceWriter& InstanceWriter::U32(std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }

    // The count is big-endian while each unit is little-endian, so "A" becomes 00 01 41 00. The
    // count field has 16 bits, which limits a text to 65535 units.
    InstanceWriter& InstanceWriter::String(const std::wstring& text)
    {
        // Code units, as the server counts and sends them: a character past U+FFFF is two.
        const std::u16string units = Utility::ToUtf16(text);
        U16(static_cast<std::uint16_t>(units.size()));
        for (char16_t c : units)
        {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return *this;
    }

    InstanceWriter& InstanceWriter::Raw(const std::vector<std::uint8_t>& raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }

    // Bytes 0 and 1 hold the family 2, bytes 2 and 3 the port (8080 is stored as 1F 90) and bytes
    // 4 to 7 the address. The rest stays zero from the value-initialised array.
    std::array<std::uint8_t, 28> IPv4Address(std::array<std::uint8_t, 4> address, std::uint16_t port)
    {
        std::array<std::uint8_t, 28> record{};
        record[0] = 2;
        record[2] = static_cast<std::uint8_t>(port >> 8);
        record[3] = static_cast<std::uint8_t>(port);
        std::copy(address.begin(), address.end(), record.begin() + 4);
        return record;
    }

    // The address starts at byte 8, not 4 as for IPv4; bytes 4 to 7 and 24 to 27 stay zero. The
    // family is written as a literal because the value of AF_INET6 differs between platforms.
    std::array<std::uint8_t, 28> IPv6Address(std::array<std::uint8_t, 16> address, std::uint16_t port)
    {
        std::array<std::uint8_t, 28> record{};
        record[0] = 23;
        record[2] = static_cast<std::uint8_t>(port >> 8);
        record[3] = static_cast<std::uint8_t>(port);
        std::copy(address.begin(), address.end(), record.begin() + 8);
        return record;
    }

    namespace
    {
        // Field letters: b u8, w u16, d u32, s string, c u8 count of u32, r raw 32.
        const std::map<std::uint8_t, std::string_view>& ClientShapes()
        {
            // Keyed by message id, with one letter per field in wire order. An empty shape means
            // the id byte is the whole message. A new client message needs an entry here, or the
            // parser reports its id as unknown and Serve drops the client.
            static const std::map<std::uint8_t, std::string_view> shapes = {
                {1, "sd"},    {3, "dddb"},  {4, "sc"},    {6, "b"},     {8, ""},      {13, "dwwb"}, {14, "ddwwb"}, {17, "dd"},
                {18, ""},     {19, "ddd"},  {20, "ddd"},  {21, "ddd"},  {22, "ddd"},  {24, "d"},    {25, "d"},     {28, "dd"},
                {29, "d"},    {31, "ddb"},  {32, "bw"},   {34, ""},     {36, "dd"},   {37, "d"},    {38, "dddd"},  {40, "ddd"},
                {41, "dd"},   {44, "sbb"},  {45, "b"},    {47, ""},     {49, "ddddb"}, {50, "ddddb"}, {54, "s"},   {55, "s"},
                {56, "d"},    {57, "d"},    {59, "s"},    {60, "d"},    {66, ""},     {69, "b"},    {70, "d"},     {71, "d"},
                {72, "ddbb"}, {73, "d"},    {74, "d"},    {75, "w"},    {78, "d"},    {80, "b"},    {86, "w"},     {89, "s"},
                {91, "ww"},   {92, "ws"},   {93, "wd"},   {94, "ddd"},  {95, ""},     {96, "b"},    {99, "wd"},    {100, "wd"},
                {104, ""},    {106, "w"},   {109, "rbs"}, {110, "dd"},
            };
            return shapes;
        }
    }

    // Works all or nothing: consumed is written only when a whole message was read, so after
    // nullopt the caller keeps its bytes and tries again from the start once more have arrived.
    // The unknown flag tells a bad id apart from a message that is merely incomplete.
    std::optional<InstanceClientMessage> ParseInstanceClientMessage(const std::uint8_t* data, std::size_t size, std::size_t& consumed, bool& unknown)
    {
        unknown = false;
        if (size == 0)
            return std::nullopt;
        auto shape = ClientShapes().find(data[0]);
        if (shape == ClientShapes().end())
        {
            unknown = true;
            return std::nullopt;
        }
        InstanceClientMessage message;
        message.id = data[0];
        std::size_t at = 1;
        // Reads one big-endian number, so 00 00 01 02 with width 4 gives 258. Since at never
        // passes size, the subtraction cannot wrap. On a short buffer nothing is stored and at
        // stays put.
        auto number = [&](std::size_t width) -> bool {
            if (size - at < width)
                return false;
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < width; ++i)
                value = value << 8 | data[at + i];
            at += width;
            message.numbers.push_back(value);
            return true;
        };
        for (char field : shape->second)
        {
            bool complete = true;
            switch (field)
            {
            case 'b': complete = number(1); break;
            case 'w': complete = number(2); break;
            case 'd': complete = number(4); break;
            case 's':
            {
                // The two count bytes must be present before they are read; this also keeps size -
                // at - 2 below from wrapping.
                if (size - at < 2)
                    return std::nullopt;
                // For 00 02 41 00 42 00 the count is 2, the text "AB", and at moves on by 6.
                const std::size_t count = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
                if (size - at - 2 < count * 2)
                    return std::nullopt;
                std::wstring text;
                for (std::size_t i = 0; i < count; ++i)
                    text.push_back(static_cast<wchar_t>(data[at + 2 + 2 * i] | data[at + 3 + 2 * i] << 8));
                at += 2 + count * 2;
                message.strings.push_back(text);
                break;
            }
            case 'c':
            {
                // The count goes into numbers as well, ahead of its values: a count of 2 adds
                // three entries.
                if (!number(1))
                    return std::nullopt;
                const std::size_t count = static_cast<std::size_t>(message.numbers.back());
                for (std::size_t i = 0; i < count && complete; ++i)
                    complete = number(4);
                break;
            }
            case 'r':
                // The 32 raw bytes are skipped over and appear in neither numbers nor strings; a
                // test finds them in the message's bytes.
                if (size - at < 32)
                    return std::nullopt;
                at += 32;
                break;
            default: break;
            }
            if (!complete)
                return std::nullopt;
        }
        // at now stands just past the last field, so this copy runs from the id byte to the end of
        // this message and leaves out whatever follows it in the buffer.
        message.bytes.assign(data, data + at);
        consumed = at;
        return message;
    }

    // Each direction needs a cipher object of its own because a stream cipher's position advances
    // with every byte it handles. Salsa20 XORs data with a keystream, so the Encryption type also
    // serves to decipher what comes in.
    struct InstanceServer::Ciphers
    {
        CryptoPP::Salsa20::Encryption outgoing;
        CryptoPP::Salsa20::Encryption incoming;
    };

    // Serves a single client, as serveAgain_ stays false. The thread starts last, when the
    // listener it accepts on is ready.
    InstanceServer::InstanceServer(const KeyBlock& keyBlock) : keyBlock_(keyBlock)
    {
        listener_ = Socket::ListenLoopback(port_);
        if (listener_ == Socket::InvalidHandle)
            throw std::runtime_error("test instance server cannot listen");
        thread_ = std::thread([this] { Run(); });
    }

    InstanceServer::InstanceServer(const KeyBlock& keyBlock, std::uint16_t port, Entry entry)
        : keyBlock_(keyBlock), serveAgain_(true), entry_(std::move(entry))
    {
        if (port == 0)
            listener_ = Socket::ListenLoopback(port_);
        else
        {
            // A port a person chose: taken again at once after a restart.
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            // The calls run in order and stop at the first failure, which closes the socket and
            // leaves the invalid handle for the common check below.
            if (listener_ >= 0 && (::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                                   ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0))
            {
                ::close(listener_);
                listener_ = Socket::InvalidHandle;
            }
            port_ = port;
        }
        if (listener_ == Socket::InvalidHandle)
            throw std::runtime_error("test instance server cannot listen on port " + std::to_string(port));
        thread_ = std::thread([this] { Run(); });
    }

    // Shutting the client down wakes a receive that is blocked on it. The lock must be released
    // before the join, because the thread takes the same mutex to finish. The listener is closed
    // after the join, when the thread can no longer be accepting on it.
    InstanceServer::~InstanceServer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            Socket::ShutdownBoth(client_);
        }
        thread_.join();
        Socket::Close(listener_);
    }

    // Serve reads the switch under the same mutex, so a change applies to messages it handles
    // afterwards, not to replies already sent.
    void InstanceServer::SetAnswerKeepAlives(bool answer)
    {
        std::lock_guard lock(mutex_);
        answerKeepAlives_ = answer;
    }

    void InstanceServer::SetChatEcho(bool echo)
    {
        std::lock_guard lock(mutex_);
        chatEcho_ = echo;
    }

    // With the name Ann, "#hello" gives the sender "#Ann" and the text "hello", while "hello"
    // gives "Ann" and "hello". An empty line gets no echo, which also keeps line[0] valid.
    std::optional<std::vector<std::uint8_t>> ChatEcho(const std::wstring& line, const std::wstring& characterName)
    {
        if (line.empty() || line[0] == L'/' || line[0] == L'*')
            return std::nullopt;
        std::wstring sender, text;
        if (line[0] == L'#' || line[0] == L'%' || line[0] == L'$')
        {
            sender = line[0] + characterName;
            text = line.substr(1);
        }
        else if (line[0] == L'@')
        {
            // "@Bob hi there" splits at the first blank into "@Bob" and "hi there". Without a
            // blank, the whole line is the sender and the text is empty.
            const std::size_t blank = line.find(L' ');
            sender = line.substr(0, blank);
            text = blank == std::wstring::npos ? std::wstring() : line.substr(blank + 1);
        }
        else
        {
            sender = characterName;
            text = line;
        }
        return InstanceWriter(5).String(sender).String(text).U8(4).U8(0).bytes;
    }

    // The condition is tested after a client has been served, so a single-client server ends its
    // thread after the first one. The stop check locks mutex_ itself, so the accept must run
    // without that lock held.
    void InstanceServer::Run()
    {
        do
        {
            const int client = AcceptUntilStopped(listener_, [this] {
                std::lock_guard lock(mutex_);
                return stop_;
            });
            if (client == Socket::InvalidHandle)
                return;
            Accepted(client);
        } while (serveAgain_);
    }

    // Brackets one connection: publishes the handle, serves it, then retires it. If the destructor
    // set stop_ before the handle was published, its own shutdown missed this client, so the check
    // here shuts it down instead.
    void InstanceServer::Accepted(int client)
    {
        {
            std::lock_guard lock(mutex_);
            client_ = client;
            // Every client starts in clear with its own EnterInstance.
            ciphers_.reset();
            closed_ = false;
            if (stop_)
                Socket::ShutdownBoth(client_);
        }
        Serve(client);
        // Closing the handle and marking it invalid happen under one lock, so no sender can write
        // to a descriptor number that the system has since given to something else.
        std::lock_guard lock(mutex_);
        Socket::Close(client_);
        client_ = Socket::InvalidHandle;
        closed_ = true;
        changed_.notify_all();
    }

    // Runs until the client leaves, the server stops, the client sends garbage or the entry
    // callback throws. The receive happens without the lock; handling a read holds it throughout,
    // so test threads see the effects of a read all at once.
    void InstanceServer::Serve(int client)
    {
        // Holds deciphered bytes that do not yet make a whole message. It belongs to this call, so
        // a leftover never reaches the next client.
        std::vector<std::uint8_t> pending;
        std::uint8_t buffer[16384];
        for (;;)
        {
            const long n = ReceiveNext(client, buffer, [this] {
                std::lock_guard lock(mutex_);
                return stop_ || client_ == Socket::InvalidHandle;
            });
            if (n <= 0)
                return;
            std::lock_guard lock(mutex_);
            std::size_t from = 0;
            while (from < static_cast<std::size_t>(n))
            {
                // Before the cipher: only EnterInstance; the bytes after it are already enciphered.
                if (ciphers_)
                {
                    // Every enciphered byte must pass through here exactly once and in order,
                    // since the keystream position carries over from read to read. Bytes are
                    // therefore deciphered on arrival, not when their message is parsed.
                    ciphers_->incoming.ProcessData(buffer + from, buffer + from, static_cast<std::size_t>(n) - from);
                    pending.insert(pending.end(), buffer + from, buffer + n);
                    from = static_cast<std::size_t>(n);
                }
                else
                {
                    pending.insert(pending.end(), buffer + from, buffer + n);
                    from = static_cast<std::size_t>(n);
                }
                // One read may carry several messages or just part of one, so parsing repeats
                // until the front of pending is incomplete.
                for (;;)
                {
                    std::size_t consumed = 0;
                    bool unknown = false;
                    auto message = ParseInstanceClientMessage(pending.data(), pending.size(), consumed, unknown);
                    if (unknown || (!ciphers_ && message && message->id != 1))
                    {
                        // A server that stays up drops the client and waits for the next one.
                        if (serveAgain_)
                            ++garbageCount_;
                        else
                            garbage_ = true;
                        changed_.notify_all();
                        return;
                    }
                    if (!message)
                        break;
                    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
                    // Noted before ciphers_ is created below; afterwards the first message could
                    // not be told from later ones.
                    const bool enter = !ciphers_;
                    messages_.push_back(std::move(*message));
                    if (enter)
                    {
                        characterName_ = messages_.back().strings.empty() ? std::wstring() : messages_.back().strings.front();
                        ciphers_ = std::make_unique<Ciphers>();
                        // Both directions share the key in bytes 0 to 31 and differ in their
                        // 8-byte IV: bytes 48 to 55 for sending, 32 to 39 for receiving. The
                        // client must use them the other way round. With equal IVs both directions
                        // would have the same keystream.
                        ciphers_->outgoing.SetKeyWithIV(keyBlock_.data(), 32, keyBlock_.data() + 48, 8);
                        ciphers_->incoming.SetKeyWithIV(keyBlock_.data(), 32, keyBlock_.data() + 32, 8);
                        // What followed EnterInstance in this read was enciphered.
                        if (!pending.empty())
                            ciphers_->incoming.ProcessData(pending.data(), pending.data(), pending.size());
                        if (entry_)
                        {
                            std::vector<std::vector<std::uint8_t>> script;
                            try
                            {
                                // The callback runs with mutex_ held, so it must return its
                                // messages and not call Send, Messages or another locking method
                                // of this server, which would deadlock.
                                script = entry_(messages_.back());
                            }
                            catch (const std::exception&)
                            {
                                return;  // nothing sensible to enter: the client is let go
                            }
                            for (const auto& bytes : script)
                                SendLocked(bytes, false);
                        }
                    }
                    else if (messages_.back().id == 8 && answerKeepAlives_)
                        SendLocked({9}, false);
                    else if (messages_.back().id == 4 && chatEcho_ && !messages_.back().strings.empty())
                    {
                        // Commands and "*" lines yield no echo, so nothing is sent for them.
                        if (auto echo = ChatEcho(messages_.back().strings.front(), characterName_))
                            SendLocked(*echo, false);
                    }
                    changed_.notify_all();
                }
            }
        }
    }

    // The caller must hold mutex_. Enciphering and sending under one lock keeps the bytes on the
    // wire in keystream order; two senders interleaving would garble everything the client
    // deciphers afterwards. It throws when no client is connected or the first message has not
    // arrived.
    void InstanceServer::SendLocked(const std::vector<std::uint8_t>& bytes, bool split)
    {
        if (client_ == Socket::InvalidHandle || !ciphers_)
            throw std::runtime_error("test instance server has no secured client to send to");
        std::vector<std::uint8_t> wire = bytes;
        ciphers_->outgoing.ProcessData(wire.data(), wire.data(), wire.size());
        if (!split)
        {
            Socket::SendAll(client_, wire.data(), wire.size());
            return;
        }
        // The lock is held through all the pauses: 1000 bytes take at least 0.2 s, during which
        // the server thread handles no messages.
        for (std::uint8_t byte : wire)
        {
            Socket::SendAll(client_, &byte, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    void InstanceServer::Send(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        SendLocked(bytes, false);
    }

    void InstanceServer::SendSplit(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        SendLocked(bytes, true);
    }

    // Only shuts the connection down. The server thread then sees its receive end, and Accepted
    // closes the handle and wakes WaitClosed.
    void InstanceServer::CloseClient()
    {
        std::lock_guard lock(mutex_);
        Socket::ShutdownBoth(client_);
    }

    std::optional<InstanceClientMessage> InstanceServer::NextMessage(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        // Garbage ends the wait early, yet messages recorded before it are still handed out: with
        // three recorded and two taken, one more call succeeds and the next returns nullopt at
        // once.
        if (!changed_.wait_for(lock, timeout, [this] { return taken_ < messages_.size() || garbage_; }) || taken_ >= messages_.size())
            return std::nullopt;
        // Moves an index and leaves the list intact, so Messages and KeepAliveCount still cover
        // messages already taken.
        return messages_[taken_++];
    }

    std::vector<InstanceClientMessage> InstanceServer::Messages()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    // Counts what was received, whether or not the keep-alives were answered, over all clients so
    // far.
    std::size_t InstanceServer::KeepAliveCount()
    {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& message : messages_)
            count += message.id == 8;
        return count;
    }

    // The ciphers exist once the first message has been handled, and they are kept until another
    // client is accepted, so this stays true after the client has left. Garbage on a single-client
    // server makes it false, even after a good entry.
    bool InstanceServer::WaitEnteredInstance(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return ciphers_ != nullptr || garbage_; }) && !garbage_;
    }

    // False on timeout, and also while no client has come yet, as closed_ is set when a served
    // client is retired. Accepting another client clears it again.
    bool InstanceServer::WaitClosed(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return closed_; });
    }

    // Stays 0 on a single-client server, which reports through SawGarbage instead.
    std::size_t InstanceServer::GarbageCount()
    {
        std::lock_guard lock(mutex_);
        return garbageCount_;
    }

    // Stays false on a server that accepts further clients, so one bad client does not end the
    // waits meant for the next.
    bool InstanceServer::SawGarbage()
    {
        std::lock_guard lock(mutex_);
        return garbage_;
    }
}
