/*
 * One thread accepts clients one at a time, agrees a key block with each through a Diffie-Hellman
 * exchange over two groups, and then runs the traffic through two Salsa20 streams, one per
 * direction. Received bytes are deciphered, gathered until they form whole messages, answered from
 * the accounts, tokens and characters held in memory when an account is configured, and queued for
 * NextMessage. The public calls come from other threads and share this state with the server
 * thread under mutex_, while changed_ wakes those that wait. Enciphering and sending happen under
 * one lock, because the client must receive bytes in the order the stream produced them. Accounts,
 * tokens, characters and queued messages outlive a connection; the login, the ciphers and the
 * secured flag start afresh with the next client.
 */
#include "login_server.h"

#include <cryptopp/dh.h>
#include <cryptopp/dh2.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/salsa.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>
#include <string>

#include "../peer_connection.h"
#include "network/deployment_config.h"
#include "platform/socket/socket.h"

namespace Peers
{
    namespace Socket = Platform::Socket;
    namespace Deployment = Network::Deployment;

    namespace
    {
        // The digest the client sends for a typed password: SHA-256 of its UTF-16LE units.
        std::vector<std::uint8_t> PasswordDigest(const std::wstring& password)
        {
            std::vector<std::uint8_t> units;
            for (const wchar_t c : password)
            {
                // wchar_t holds a whole code point on this platform, so one character may need two
                // UTF-16 units.
                const auto code = static_cast<std::uint32_t>(c);
                // Low byte first: the letter A, 0x41, becomes the bytes 41 00.
                auto push = [&](std::uint32_t unit) {
                    units.push_back(static_cast<std::uint8_t>(unit & 0xFF));
                    units.push_back(static_cast<std::uint8_t>(unit >> 8));
                };
                // Beyond 16 bits a surrogate pair is needed. For U+1F600 the rest after
                // subtracting 0x10000 is 0xF600; its upper bits give 0xD83D and its lower ten give
                // 0xDE00, so the bytes are 3D D8 00 DE.
                if (code >= 0x10000)
                {
                    push(0xD800 + ((code - 0x10000) >> 10));
                    push(0xDC00 + ((code - 0x10000) & 0x3FF));
                }
                else
                    push(code);
            }
            std::vector<std::uint8_t> digest(32);
            CryptoPP::SHA256().CalculateDigest(digest.data(), units.data(), units.size());
            return digest;
        }

        // The prefix makes Crypto++ read the digits as hexadecimal; without it they would be taken
        // as decimal.
        CryptoPP::Integer Hex(const char* text) { return CryptoPP::Integer((std::string("0x") + text).c_str()); }

        // Turns two digits at a time into a byte, so "0aff" gives 0A FF. An odd last digit is
        // dropped, and a pair without hex digits makes std::stoul throw.
        std::vector<std::uint8_t> Bytes(const char* hex)
        {
            std::vector<std::uint8_t> out;
            const std::string text(hex);
            for (std::size_t i = 0; i + 1 < text.size(); i += 2)
                out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            return out;
        }
    }

    // Computes the server's half of the key agreement. The result holds the public key the client
    // needs and the key block both sides derive; it is empty when the client's key has the wrong
    // length or Crypto++ refuses it.
    std::optional<ServerAgreement> AgreeAsServer(const std::vector<std::uint8_t>& clientEphemeralPublic)
    {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::DH staticGroup(Hex(Deployment::StaticGroupModulus), Hex(Deployment::StaticGroupOrder),
                                 Hex(Deployment::StaticGroupGenerator));
        CryptoPP::DH ephemeralGroup(Hex(Deployment::EphemeralGroupModulus), Hex(Deployment::EphemeralGroupOrder),
                                    Hex(Deployment::EphemeralGroupGenerator));
        // DH2 joins two agreements, static key with static key and ephemeral with ephemeral. Both
        // sides must use the same two groups in the same order to reach the same value.
        CryptoPP::DH2 unified(staticGroup, ephemeralGroup);
        const std::vector<std::uint8_t> serverStaticPrivate = Bytes(Deployment::ServerStaticPrivateKey);
        const std::vector<std::uint8_t> clientStaticPrivate = Bytes(Deployment::ClientStaticPrivateKey);
        std::vector<std::uint8_t> clientStaticPublic(staticGroup.PublicKeyLength());
        // The client's message brings just its ephemeral key, so its static public key is worked
        // out here from the configured private one.
        staticGroup.GeneratePublicKey(random, clientStaticPrivate.data(), clientStaticPublic.data());

        ServerAgreement agreement;
        std::vector<std::uint8_t> ephemeralPrivate(ephemeralGroup.PrivateKeyLength());
        agreement.serverEphemeralPublic.resize(ephemeralGroup.PublicKeyLength());
        // A new ephemeral pair for every call makes the key block differ between connections
        // although the static keys stay the same.
        ephemeralGroup.GenerateKeyPair(random, ephemeralPrivate.data(), agreement.serverEphemeralPublic.data());
        // Agree takes bare pointers and reads a full key's length from them, so a shorter key must
        // be turned away first.
        if (clientEphemeralPublic.size() != ephemeralGroup.PublicKeyLength())
            return std::nullopt;
        std::vector<std::uint8_t> agreed(unified.AgreedValueLength());
        if (!unified.Agree(agreed.data(), serverStaticPrivate.data(), ephemeralPrivate.data(), clientStaticPublic.data(),
                           clientEphemeralPublic.data(), true))
            return std::nullopt;
        // SHA-512 writes 64 bytes, which the key block must have room for. Serve later takes the
        // cipher key from bytes 0 to 31 and the two nonces from offsets 32 and 48.
        CryptoPP::SHA512().CalculateDigest(agreement.keyBlock.data(), agreed.data(), agreed.size());
        return agreement;
    }

    // The two keystreams of one connection. Each remembers its position, so a byte must pass
    // through its stream exactly once and in wire order; one byte skipped or processed twice
    // garbles all that follows.
    struct LoginServer::Ciphers
    {
        CryptoPP::Salsa20::Encryption outgoing;
        CryptoPP::Salsa20::Encryption incoming;
    };

    // Listens on the loopback address and starts the server thread, or throws when it cannot
    // listen. Port 0 leaves the choice of a port to ListenLoopback.
    LoginServer::LoginServer(Options options) : options_(std::move(options))
    {
        if (options_.account)
            accounts_[options_.account->name] = PasswordDigest(options_.account->password);
        if (options_.port == 0)
            listener_ = Socket::ListenLoopback(port_);
        else
        {
            // A port a person chose: taken again at once after a restart.
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // SO_REUSEADDR must be set before bind, which otherwise may fail while connections of
            // the previous run linger in TIME_WAIT.
            const int on = 1;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(options_.port);
            if (listener_ >= 0 && (::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                                   ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                                   ::listen(listener_, 16) != 0))
            {
                ::close(listener_);
                listener_ = Socket::InvalidHandle;
            }
            port_ = options_.port;
        }
        if (listener_ == Socket::InvalidHandle)
            throw std::runtime_error("test login server cannot listen on port " + std::to_string(options_.port));
        // Started last: the thread uses the listener and the accounts at once, and a constructor
        // that throws must leave no thread running.
        thread_ = std::thread([this] { Run(); });
    }

    // Raises the stop flag and shuts the current connection down, so that a wait for its bytes
    // ends. The lock is released before the join because the thread needs it to finish, and the
    // listener is closed after the join because the thread may still be accepting on it.
    LoginServer::~LoginServer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            Socket::ShutdownBoth(client_);
        }
        thread_.join();
        Socket::Close(listener_);
    }

    // Serves one client to its end before accepting the next; others wait in the listen queue
    // meanwhile.
    void LoginServer::Run()
    {
        for (;;)
        {
            // The check takes the mutex itself, so the mutex must not be held around this call.
            // The same goes for ReceiveNext in Serve.
            const int client = AcceptUntilStopped(listener_, [this] {
                std::lock_guard lock(mutex_);
                return stop_;
            });
            if (client == Socket::InvalidHandle)
                return;
            {
                // Nothing of the previous client's session may carry over: a leftover cipher would
                // be applied to the new client's key message, which arrives in clear.
                std::lock_guard lock(mutex_);
                client_ = client;
                secured_ = false;
                loggedIn_.clear();
                ciphers_.reset();
                // The destructor may have run its shutdown between the accept and this block, when
                // client_ did not yet name this connection. Shutting it down here lets Serve
                // return at once.
                if (stop_)
                    Socket::ShutdownBoth(client_);
            }
            Serve(client);
            // The handle is closed and forgotten in one locked step, so Send and SendRaw on other
            // threads cannot write to a closed handle or to one the system has given out again.
            std::lock_guard lock(mutex_);
            Socket::Close(client_);
            client_ = Socket::InvalidHandle;
            changed_.notify_all();
        }
    }

    // Reads until the connection ends or the server stops, holding the mutex while it works
    // through a chunk but not while it waits for one. A chunk may hold part of a message or
    // several of them.
    void LoginServer::Serve(int client)
    {
        // Bytes received but not yet taken as a message. A partial message stays here until a
        // later chunk completes it.
        std::vector<std::uint8_t> pending;
        // How many messages after the key exchange still travel in clear. While it is above zero,
        // received bytes are stored as they came; when the last clear message is taken, whatever
        // is left in pending is deciphered in one go. With 2, the first two messages are read as
        // they are and the third is deciphered.
        int clearRemaining = 0;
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
            // Deciphered before it joins pending, so bytes kept from earlier chunks do not pass
            // through the stream again.
            if (ciphers_ && clearRemaining == 0)
                ciphers_->incoming.ProcessData(buffer, buffer, static_cast<std::size_t>(n));
            pending.insert(pending.end(), buffer, buffer + n);
            for (;;)
            {
                std::size_t consumed = 0;
                bool unknown = false;
                std::optional<ClientMessage> message = ParseClientMessage(pending, consumed, unknown);
                // A message of unknown kind leaves no known place to resume, so all gathered bytes
                // are dropped. The connection stays open and parsing starts again with the next
                // chunk.
                if (unknown)
                {
                    garbage_ = true;
                    pending.clear();
                    changed_.notify_all();
                }
                if (!message)
                    break;
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(consumed));
                // Only the first key message of a connection is answered. A repeated one is merely
                // queued, since new ciphers in mid-stream would break the positions both sides
                // keep.
                if (message->id == 1 && !secured_ && options_.answerKeyExchange)
                {
                    std::optional<ServerAgreement> agreement = AgreeAsServer(message->raws[0]);
                    if (!agreement)
                    {
                        // The client gets no answer; returning makes Run close the connection.
                        garbage_ = true;
                        return;
                    }
                    keyBlock_ = agreement->keyBlock;
                    ciphers_ = std::make_unique<Ciphers>();
                    // Both directions share the 32-byte key and differ in the nonce, so their
                    // keystreams differ. The client has to use the same two nonces the other way
                    // round.
                    ciphers_->outgoing.SetKeyWithIV(keyBlock_.data(), 32, keyBlock_.data() + 48, 8);
                    ciphers_->incoming.SetKeyWithIV(keyBlock_.data(), 32, keyBlock_.data() + 32, 8);
                    // Whatever followed the client's key message was enciphered already, unless
                    // the test says the next messages travel in clear.
                    clearRemaining = options_.clearMessagesAfterKey;
                    // These bytes came in the same chunk as the key message, before there was a
                    // cipher, and are still as sent. Deciphering them here also moves the stream
                    // to where the next chunk begins.
                    if (!pending.empty() && clearRemaining == 0)
                        ciphers_->incoming.ProcessData(pending.data(), pending.data(), pending.size());
                    // The key goes out in clear, as the client cannot decipher before it has it.
                    // The configured bytes behind it are enciphered from the start of the outgoing
                    // stream and leave in the same send.
                    WireWriter answer(1);
                    // An override changes just the key that is sent; the ciphers still use the
                    // block from the real agreement, so the client then derives a different one.
                    answer.Raw(options_.ephemeralKeyOverride.empty() ? agreement->serverEphemeralPublic : options_.ephemeralKeyOverride);
                    std::vector<std::uint8_t> after = options_.afterKeyExchange;
                    ciphers_->outgoing.ProcessData(after.data(), after.data(), after.size());
                    answer.Raw(after);
                    Socket::SendAll(client, answer.bytes.data(), answer.bytes.size());
                    secured_ = true;
                }
                else if (message->id != 1 && clearRemaining > 0 && --clearRemaining == 0 && ciphers_ && !pending.empty())
                    ciphers_->incoming.ProcessData(pending.data(), pending.data(), pending.size());
                // Without a configured account nothing is answered here, and the caller replies
                // through Send. The answer comes before the queueing because the message is moved
                // away there.
                if (options_.account && secured_ && message->id != 1)
                    AnswerAccount(client, *message);
                messages_.push_back(std::move(*message));
                changed_.notify_all();
            }
        }
    }

    // Enciphers and sends in one step; the caller must already hold mutex_. The bytes are taken by
    // value because they are enciphered in place.
    void LoginServer::SendLocked(int client, std::vector<std::uint8_t> bytes)
    {
        if (ciphers_)
            ciphers_->outgoing.ProcessData(bytes.data(), bytes.data(), bytes.size());
        Socket::SendAll(client, bytes.data(), bytes.size());
    }

    // Changes the account state and sends the reply for one message. Serve calls it with the mutex
    // held, after the key exchange; ids without a case are left to the queue.
    void LoginServer::AnswerAccount(int client, const ClientMessage& message)
    {
        switch (message.id)
        {
        case 2:  // login: the typed password's digest, or a token this server gave out
        {
            const std::wstring& name = message.strings.at(0);
            const std::vector<std::uint8_t>& credential = message.raws.at(0);
            // A second flag byte other than zero marks a saved login; when it is missing, the
            // credential is treated as a password digest.
            const bool saved = message.u8s.size() > 1 && message.u8s[1] != 0;
            const auto account = accounts_.find(name);
            // A token counts only together with the name it was given to, so one account's token
            // does not open another.
            const bool accepted =
                account != accounts_.end() &&
                (saved ? std::find(tokens_.begin(), tokens_.end(), std::make_pair(name, credential)) != tokens_.end()
                       : credential == account->second);
            // A refusal sends these zeros in place of a token, which keeps the layout of the
            // answer the same.
            std::vector<std::uint8_t> token(32, 0);
            if (accepted)
            {
                CryptoPP::AutoSeededRandomPool random;
                random.GenerateBlock(token.data(), token.size());
                // Earlier tokens stay valid beside the new one, until the password changes.
                tokens_.emplace_back(name, token);
                loggedIn_ = name;
            }
            // 1: wrong name or password; 88: a saved login this server does not know.
            const std::uint8_t status = accepted ? 0 : saved ? 88 : 1;
            SendLocked(client, WireWriter(3).U8(status).Raw(Bytes(Deployment::BuildDigest)).Raw(token).U32(0).bytes);
            // A refused login ends the connection; the client connects again for the next try.
            if (!accepted)
                Socket::ShutdownBoth(client);
            break;
        }
        case 4:  // password change of the logged-in account: the old digest first
        {
            const auto account = accounts_.find(loggedIn_);
            // The new digest must also differ from the old one; changing to the same password is
            // refused.
            const bool accepted = account != accounts_.end() && message.raws.at(0) == account->second &&
                                  message.raws.at(1) != account->second;
            if (accepted)
            {
                account->second = message.raws.at(1);
                // Saved logins from before the change stop working and get status 88. The present
                // connection stays logged in.
                std::erase_if(tokens_, [&](const auto& token) { return token.first == loggedIn_; });
            }
            SendLocked(client, WireWriter(5).U8(accepted ? 0 : 1).bytes);
            break;
        }
        case 17:  // account creation: any name not taken
        {
            // emplace leaves an existing entry alone and reports false, so a taken name keeps its
            // password. Creating an account does not log it in.
            const bool created = accounts_.emplace(message.strings.at(0), message.raws.at(0)).second;
            SendLocked(client, WireWriter(18).U8(created ? 0 : 4).bytes);
            break;
        }
        case 15:
            AnswerCharacterList(client);
            break;
        case 8:
            AnswerPlay(client, message.strings.at(0));
            break;
        case 6:
            AnswerDeleteCharacter(client, message);
            break;
        case 10:
            AnswerCreateCharacter(client, message);
            break;
        default:
            break;
        }
    }

    // Sends two messages, the leagues (16) and then the characters (13), each with its count ahead
    // of the records.
    void LoginServer::AnswerCharacterList(int client)
    {
        WireWriter leagues(16);
        leagues.U32(static_cast<std::uint32_t>(options_.leagues.size()));
        for (const auto& league : options_.leagues)
            leagues.String(league.name).String(L"").U8(league.hardcore ? 1 : 0).U8(0).U8(0).U8(0);
        SendLocked(client, leagues.bytes);
        // The account's own characters first, then those the client created, league by league.
        std::vector<Options::Character> listed = options_.characters;
        // Before a login the configured account stands in. The configured characters are listed
        // whichever account is logged in, created ones only for their own account.
        const std::wstring account = !loggedIn_.empty() ? loggedIn_ : options_.account ? options_.account->name : std::wstring();
        if (const auto created = characters_.find(account); created != characters_.end())
            for (const auto& [league, characters] : created->second)
                for (const Character& c : characters)
                    listed.push_back({c.name, c.league, 1, static_cast<std::uint8_t>(c.classIndex)});
        WireWriter characters(13);
        characters.U32(static_cast<std::uint32_t>(listed.size()));
        for (const auto& character : listed)
            characters.String(character.name).String(character.league).U32(0).U32(character.level).U32(0).U8(character.classId);
        characters.U32(static_cast<std::uint32_t>(options_.lastPlayed));
        SendLocked(client, characters.bytes);
    }

    // Hands the client over to the instance server, or refuses when the name is unknown or no
    // instance is configured. The name may belong to a character of any account.
    void LoginServer::AnswerPlay(int client, const std::wstring& name)
    {
        const bool known = CharacterNameTaken(name);
        if (!known || !options_.instance)
        {
            SendLocked(client, WireWriter(9).U8(PlayRefusedCode).bytes);
            return;
        }
        const Options::Instance& instance = *options_.instance;
        // One IPv4 address record: family 2 little-endian, the port big-endian, 127.0.0.1.
        std::vector<std::uint8_t> address(28, 0);
        address[0] = 2;
        // Port 6113 is 0x17E1 and gives the bytes 17 E1. Bytes 5 and 6 of the record stay zero,
        // the middle of 127.0.0.1.
        address[2] = static_cast<std::uint8_t>(instance.port >> 8);
        address[3] = static_cast<std::uint8_t>(instance.port & 0xFF);
        address[4] = 127;
        address[7] = 1;
        // The key block travels inside the enciphered login connection; the instance server must
        // be set up with the same one to understand the client.
        SendLocked(client, WireWriter(12).U32(instance.ticket).U32(instance.areaHash).U8(1).Raw(address).Raw(instance.keyBlock).bytes);
    }

    // Looks through the configured characters and the created ones of all accounts and leagues,
    // comparing exactly, so names that differ in case count as different.
    bool LoginServer::CharacterNameTaken(const std::wstring& name) const
    {
        if (std::any_of(options_.characters.begin(), options_.characters.end(), [&](const Options::Character& c) { return c.name == name; }))
            return true;
        for (const auto& [account, leagues] : characters_)
            for (const auto& [league, characters] : leagues)
                if (std::any_of(characters.begin(), characters.end(), [&](const Character& c) { return c.name == name; }))
                    return true;
        return false;
    }

    // Packet 10: name, league, three u32 (the class last), league password digest. Answer 11.
    void LoginServer::AnswerCreateCharacter(int client, const ClientMessage& message)
    {
        const std::wstring& name = message.strings.at(0);
        // Zero reports success. The character is stored only when the name is neither empty nor
        // taken, and the maps for its account and league come into being on first use.
        std::uint8_t code = 0;
        if (name.empty())
            code = BadCharacterNameCode;
        else if (CharacterNameTaken(name))
            code = CharacterExistsCode;
        else
            characters_[loggedIn_][message.strings.at(1)].push_back({name, message.strings.at(1), message.u32s.at(2)});
        SendLocked(client, WireWriter(11).U8(code).bytes);
    }

    // Packet 6: the name of one of the logged-in account's characters. Answer 7.
    void LoginServer::AnswerDeleteCharacter(int client, const ClientMessage& message)
    {
        const std::wstring& name = message.strings.at(0);
        bool deleted = false;
        // The erase stands before "|| deleted" so that it runs for every league; the other way
        // round, a first hit would skip the rest.
        for (auto& [league, characters] : characters_[loggedIn_])
            deleted = std::erase_if(characters, [&](const Character& c) { return c.name == name; }) > 0 || deleted;
        // Configured characters go too, whoever is logged in. They stay gone for the life of the
        // server, and the name can be used again.
        deleted = std::erase_if(options_.characters, [&](const Options::Character& c) { return c.name == name; }) > 0 || deleted;
        SendLocked(client, WireWriter(7).U8(deleted ? 0 : NoSuchCharacterCode).bytes);
    }

    // Stores a character directly, without the name checks a client's request goes through.
    void LoginServer::AddCharacter(const std::wstring& account, const Character& character)
    {
        std::lock_guard lock(mutex_);
        characters_[account][character.league].push_back(character);
    }

    // Returns copies, which the caller can use without the lock. An empty league selects all of
    // the account's leagues, and an unknown account gives an empty list.
    std::vector<LoginServer::Character> LoginServer::Characters(const std::wstring& account, const std::wstring& league)
    {
        std::lock_guard lock(mutex_);
        std::vector<Character> found;
        const auto leagues = characters_.find(account);
        if (leagues == characters_.end())
            return found;
        for (const auto& [name, characters] : leagues->second)
            if (league.empty() || name == league)
                found.insert(found.end(), characters.begin(), characters.end());
        return found;
    }

    // The newest token of whichever account logged in last, or zeros when none is held, as after a
    // password change removed them.
    std::array<std::uint8_t, 32> LoginServer::LastToken()
    {
        std::lock_guard lock(mutex_);
        std::array<std::uint8_t, 32> token{};
        if (!tokens_.empty())
            std::copy(tokens_.back().second.begin(), tokens_.back().second.end(), token.begin());
        return token;
    }

    // Enciphers once the keys are agreed and sends in clear before that. With no client connected
    // nothing goes out.
    void LoginServer::Send(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> copy = bytes;
        if (ciphers_)
            ciphers_->outgoing.ProcessData(copy.data(), copy.data(), copy.size());
        if (client_ != Socket::InvalidHandle)
            Socket::SendAll(client_, copy.data(), copy.size());
    }

    // Bypasses the cipher, and the outgoing stream does not move. A client that deciphers
    // everything it receives moves its own stream on, so enciphered messages sent afterwards no
    // longer line up.
    void LoginServer::SendRaw(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        if (client_ != Socket::InvalidHandle)
            Socket::SendAll(client_, bytes.data(), bytes.size());
    }

    // Only shuts the connection down. The server thread notices the end and closes the handle
    // itself, so the handle is not closed while that thread still reads from it.
    void LoginServer::CloseClient()
    {
        std::lock_guard lock(mutex_);
        Socket::ShutdownBoth(client_);
    }

    // Hands out queued messages in order, once each, also those that arrived before the call or
    // from an earlier connection. Returns nothing when the timeout passes first; a timeout of zero
    // just looks.
    std::optional<ClientMessage> LoginServer::NextMessage(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return messages_.size() > taken_; }))
            return std::nullopt;
        // Messages stay in the queue and taken_ marks the next one to hand out.
        return messages_[taken_++];
    }

    // Returns at once if the keys are already agreed. The flag stays set after a client leaves and
    // is cleared when the next one is accepted.
    bool LoginServer::WaitSecured(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return secured_; });
    }

    // The block of the latest successful key exchange; it remains after that client has left.
    KeyBlock LoginServer::GetKeyBlock()
    {
        std::lock_guard lock(mutex_);
        return keyBlock_;
    }

    // Set by an unknown message or a refused key, and not cleared between clients.
    bool LoginServer::SawGarbage()
    {
        std::lock_guard lock(mutex_);
        return garbage_;
    }
}
