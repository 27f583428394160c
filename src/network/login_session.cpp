/*
 * Drives the client side of the login connection from connecting to the hand-over to a game
 * instance. Update takes the stream from a finished ConnectWorker, receives, and dispatches
 * packets to HandlePacket, which raises the events. Each new stream starts with a key exchange;
 * the cipher is installed when the server's key arrives, and only then is success reported, so
 * login requests belong after that event. Handlers run inside Update and may connect again, which
 * is why a replaced stream is kept until the dispatch ends.
 */
#include "network/login_session.h"

#include <cryptopp/sha.h>

#include <cwctype>
#include <stdexcept>

#include "network/network_log.h"
#include "utility/string_conversion.h"
#include "utility/text.h"
#include "data/monster_world_tables.h"
#include "network/deployment_config.h"
#include "platform/socket/socket.h"

namespace Sessions
{
    using namespace Network;

    namespace
    {
        Digest Sha256(const std::uint8_t* bytes, std::size_t length)
        {
            Digest digest{};
            CryptoPP::SHA256().CalculateDigest(digest.data(), bytes, length);
            return digest;
        }

        // Stops at the first missing digit and leaves the rest zero: "a0ff" gives 160, 255 and
        // thirty zero bytes. Testing the first digit of a pair before the second keeps the loop
        // from reading past the terminator.
        Digest DecodeDigest(const char* hex)
        {
            Digest digest{};
            auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
            for (std::size_t i = 0; i < digest.size() && hex[2 * i] && hex[2 * i + 1]; ++i)
                digest[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
            return digest;
        }
    }

    // Only a name made wholly of letters and digits gets the suffix, so "Alpha" becomes "alpha"
    // plus the suffix, while a name with a dot or hyphen is just put in lower case. An empty name
    // counts as bare and yields the suffix alone.
    std::string ResolveLoginHost(const std::wstring& host)
    {
        std::wstring lower = Utility::ToLower(host);
        if (lower != L"localhost")
        {
            bool bare = true;
            for (wchar_t c : lower)
                bare = bare && std::iswalnum(static_cast<wint_t>(c));
            if (bare)
                lower += Deployment::LoginDomainSuffix;
        }
        return Utility::ToNarrowString(lower);
    }

    Digest ComputeAdapterDigest(const std::vector<std::uint8_t>& hardwareAddresses)
    {
        if (hardwareAddresses.empty())
            return Digest{};
        Digest digest = Sha256(hardwareAddresses.data(), hardwareAddresses.size());
        // Marks a real digest, so it can never equal the zero-filled one returned when there are
        // no adapters.
        digest[0] = 1;
        return digest;
    }

    Digest ComputeAdapterDigest() { return ComputeAdapterDigest(Platform::Socket::AdapterHardwareAddresses()); }

    // Hashes UTF-16LE bytes rather than the wchar_t memory, whose width differs between platforms
    // and would change the digest.
    Digest ComputePasswordDigest(const std::wstring& password)
    {
        const std::vector<std::uint8_t> units = Utility::ToUtf16LE(password);
        return Sha256(units.data(), units.size());
    }

    LoginSession::LoginSession() : buildDigest_(DecodeDigest(Deployment::BuildDigest))
    {
        AddPacketReceiver(&receiver_, receivers_);
    }

    LoginSession::~LoginSession()
    {
        // Dropping the worker first may wait up to ConnectWorker::DestroyWait; an unfinished key
        // exchange is wiped next.
        connectWorker_.reset();
        keyExchange_.reset();
        stream_.reset();
    }

    void LoginSession::ConnectAsync(const std::wstring& host, const std::wstring& port)
    {
        const std::string narrowHost = ResolveLoginHost(host);
        // Ends the earlier attempt before the next one starts, since the assignment alone would
        // create the new worker first. The dropped attempt raises no result, and a current stream
        // stays in use until Update takes the new one.
        connectWorker_.reset();
        connectWorker_ = std::make_unique<ConnectWorker>(narrowHost, Utility::ToNarrowString(port));
    }

    // Blocks the caller until the attempt ends. A failure is reported through the event and leaves
    // any current stream and state as they were.
    void LoginSession::Connect(const std::wstring& host, const std::wstring& port)
    {
        auto stream = std::make_unique<TcpStream>(ResolveLoginHost(host), Utility::ToNarrowString(port), true);
        if (!stream->IsConnected())
        {
            OnConnectionResult.Raise(false, L"Unable to connect to login server.");
            return;
        }
        TakeStream(std::move(stream));
    }

    void LoginSession::TakeStream(std::unique_ptr<TcpStream> stream)
    {
        // A handler may connect again while the old stream is being read: that read still needs it.
        if (dispatching_)
            replacedStreams_.push_back(std::move(stream_));
        stream_ = std::move(stream);
        // Set only once stream_ holds the new stream, because Disconnect uses stream_ without a
        // check in any state but NotConnected.
        state_ = State::ExchangingKeys;
        StartKeyExchange();
    }

    void LoginSession::Update()
    {
        if (connectWorker_ && connectWorker_->IsFinished())
        {
            std::unique_ptr<TcpStream> stream = connectWorker_->TakeStream();
            // The worker goes before any event is raised; a handler that calls ConnectAsync would
            // otherwise have its new worker destroyed here.
            connectWorker_.reset();
            if (stream)
                TakeStream(std::move(stream));
            else
                OnConnectionResult.Raise(false, L"Unable to connect to login server.");
        }
        if (!stream_)
            return;
        // Keeps naming the stream being read even if a handler replaces stream_.
        TcpStream& stream = *stream_;
        stream.Receive();
        {
            // Cleans up in a destructor so that an exception from a handler cannot leave
            // dispatching_ set. Replaced streams are freed here, when ReceivePackets no longer
            // uses them.
            struct Dispatch
            {
                LoginSession& session;
                explicit Dispatch(LoginSession& s) : session(s) { session.dispatching_ = true; }
                ~Dispatch()
                {
                    session.dispatching_ = false;
                    session.replacedStreams_.clear();
                }
            } dispatch(*this);
            ReceivePackets(stream, receivers_);
        }
        // A new connection began inside a handler; it is pumped from the next update on.
        if (&stream != stream_.get())
            return;
        // When the server has stopped sending, our side closes too; otherwise bytes left over from
        // earlier sends get another try.
        if (!stream_->IsReceiveOpen())
            stream_->ShutdownSend();
        else if (stream_->QueuedBytes() != 0 || stream_->OverflowBytes() != 0)
            stream_->Flush(false);
    }

    // Closes only the sending side and raises no OnDisconnected. The stream stays, so Update goes
    // on reading what the server still sends.
    void LoginSession::Disconnect()
    {
        if (state_ == State::NotConnected)
            return;
        stream_->ShutdownSend();
        state_ = State::NotConnected;
    }

    void LoginSession::OnDisconnectedWithCode(std::uint8_t code)
    {
        if (state_ != State::NotConnected)
        {
            stream_->ShutdownSend();
            // Must precede the event: a handler may reconnect at once, and setting the state
            // afterwards would overwrite that of the new connection.
            state_ = State::NotConnected;
        }
        OnDisconnected.Raise(code);
    }

    void LoginSession::Send(const Packet& message)
    {
        if (!stream_)
            throw std::runtime_error("Not connected to the login server");
        message.Write(*stream_);
        // Never waits: what the socket does not take now goes out with the next update.
        stream_->Flush(false);
    }

    void LoginSession::StartKeyExchange()
    {
        // A new pair for each connection; replacing an unfinished exchange wipes its keys. The
        // message goes out in clear, as no cipher is set yet.
        keyExchange_ = std::make_unique<KeyExchange>();
        KeyExchangeMessage message;
        std::copy_n(keyExchange_->EphemeralPublicKey(), message.publicKey.size(), message.publicKey.begin());
        Send(message);
    }

    // Expects the result of ComputePasswordDigest, not the password itself.
    void LoginSession::SendLogin(const std::wstring& userName, const Digest& passwordDigest, bool remember)
    {
        Login message;
        message.userName = userName;
        message.credential = passwordDigest;
        message.adapterDigest = ComputeAdapterDigest();
        message.remember = remember ? 1 : 0;
        message.savedToken = 0;
        Send(message);
    }

    void LoginSession::SendSavedLogin(const std::wstring& userName, const Digest& savedToken)
    {
        Login message;
        message.userName = userName;
        // The token takes the place of the password digest, and savedToken below marks it as such.
        message.credential = savedToken;
        message.adapterDigest = ComputeAdapterDigest();
        message.remember = 1;
        message.savedToken = 1;
        Send(message);
    }

    void LoginSession::SendChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword)
    {
        ChangePassword message;
        message.oldPassword = ComputePasswordDigest(oldPassword);
        message.newPassword = ComputePasswordDigest(newPassword);
        Send(message);
    }

    void LoginSession::SendDeleteCharacter(const std::wstring& name) { Send(CharacterNameMessage(DeleteCharacterId, name)); }

    void LoginSession::SendSelectCharacter(const std::wstring& name)
    {
        Send(CharacterNameMessage(SelectCharacterId, name));
        // Remembered for OnInstanceDetails. If Send throws, the earlier name stays.
        characterName_ = name;
    }

    void LoginSession::SendCreateCharacter(const std::wstring& name, const std::wstring& league,
                                           const std::wstring& leaguePassword, std::uint32_t classIndex)
    {
        CreateCharacter message;
        message.name = name;
        message.league = league;
        message.classIndex = classIndex;
        // Without a password the field stays zero-filled instead of holding the digest of an empty
        // text.
        if (!leaguePassword.empty())
            message.leaguePassword = ComputePasswordDigest(leaguePassword);
        Send(message);
    }

    void LoginSession::SendCreateAccount(const Digest& passwordDigest, const std::wstring& accountName, const std::wstring& email)
    {
        CreateAccount message;
        message.accountName = accountName;
        message.email = email;
        message.password = passwordDigest;
        Send(message);
    }

    // Packs ten characters, digits or lower-case a to f, into five bytes: "0a1b2c3d4e" becomes 10,
    // 27, 44, 61, 78. Any other length throws before anything is sent.
    void LoginSession::SendUnlockCode(const std::wstring& code)
    {
        if (code.size() != 10)
            throw std::runtime_error("Unlock code is not the correct length");
        auto value = [](wchar_t c) { return c < L'a' ? static_cast<int>(c) - L'0' : static_cast<int>(c) - L'a' + 10; };
        UnlockAccount message;
        for (std::size_t i = 0; i < message.code.size(); ++i)
            message.code[i] = static_cast<std::uint8_t>(value(code[2 * i]) * 16 + value(code[2 * i + 1]));
        Send(message);
    }

    void LoginSession::HandlePacket(TcpStream& stream, std::unique_ptr<Packet> packet)
    {
        // What a connection replaced during this dispatch still holds is not the new connection's.
        if (&stream != stream_.get())
            return;
        // A null packet means the connection has closed. After Disconnect or a disconnect message
        // the state is already NotConnected, so the close is not reported again.
        if (!packet)
        {
            if (state_ != State::NotConnected)
                OnDisconnectedWithCode(ConnectionClosedCode);
            return;
        }
        switch (packet->id)
        {
        case KeyExchangeId:
        {
            // A second key message, or one before we sent ours, cannot be agreed on.
            if (!keyExchange_)
                throw DeserialisationFailure("Unable to deserialise packet with pid 1", &stream);
            // The casts in this switch rest on CreateLoginPacket choosing the type by the same id.
            const auto& message = static_cast<const KeyExchangeMessage&>(*packet);
            DeriveSessionKey(*keyExchange_, message.publicKey.data());
            auto cipher = std::make_unique<CipherPair>(keyExchange_->GetKeyBlock());
            // The ciphers hold their own key state by now, so the exchange can be wiped; a null
            // keyExchange_ also makes a second key message fail the check above.
            keyExchange_.reset();
            // Has to be in place before the event below, whose handler may send the login straight
            // away.
            stream.SetCipher(std::move(cipher));
            state_ = State::Secured;
            OnConnectionResult.Raise(true, L"Connected to login server.");
            break;
        }
        case LoginResultId:
        {
            const auto& message = static_cast<const LoginResult&>(*packet);
            std::uint8_t status = message.status;
            // The build is compared only for an accepted login, so a refusal keeps the server's
            // own status. On a mismatch the connection is closed first, and handlers get
            // BuildMismatchCode as the login result rather than a disconnect event.
            if (status == 0 && message.buildDigest != buildDigest_)
            {
                status = BuildMismatchCode;
                Disconnect();
            }
            OnLoginResult.Raise(status, message.loginToken);
            break;
        }
        case ChangePasswordResultId:
            OnChangePasswordResult.Raise(static_cast<const ByteMessage&>(*packet).value);
            break;
        case DeleteCharacterResultId:
            OnDeleteCharacterResult.Raise(static_cast<const ByteMessage&>(*packet).value);
            break;
        case SelectCharacterResultId:
            OnSelectCharacterResult.Raise(static_cast<const ByteMessage&>(*packet).value);
            break;
        case CreateCharacterResultId:
            OnCreateCharacterResult.Raise(static_cast<const ByteMessage&>(*packet).value);
            break;
        case CreateAccountResultId:
            OnCreateAccountResult.Raise(static_cast<const ByteMessage&>(*packet).value);
            break;
        case InstanceDetailsId:
        {
            const auto& message = static_cast<const InstanceDetailsMessage&>(*packet);
            // Several rows may share a hash; the first in the file is the area.
            const Data::RowReference area = Data::FindRowByNumericKey(Data::GetWorldAreasTable(), message.areaHash);
            // An unknown hash ends the dispatch with an exception that leaves through Update, and
            // OnInstanceDetails is not raised.
            if (!area)
            {
                NETWORK_LOG_CRIT(L"Area reported by instance does not exist. Hash was: " << message.areaHash);
                throw std::runtime_error("Area reported by instance does not exist.");
            }
            // The name comes from the last SendSelectCharacter, because the server's message has
            // none.
            OnInstanceDetails.Raise(message.addresses, message.ticket, characterName_, area, message.keyBlock);
            break;
        }
        case CharacterListId:
            OnCharacterList.Raise(static_cast<const CharacterList&>(*packet));
            break;
        case LeagueListId:
            OnLeagueList.Raise(static_cast<const LeagueList&>(*packet).leagues);
            break;
        case LoginDisconnectId:
            OnDisconnectedWithCode(static_cast<const ByteMessage&>(*packet).value);
            break;
        case QueuePositionId:
            OnQueuePosition.Raise(static_cast<const U32Message&>(*packet).value);
            break;
        default:
            break;
        }
    }
}
