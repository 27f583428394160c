#pragma once
// The client side of the conversation with a login server: connects (on a worker thread or on the
// caller's), exchanges keys, then turns each server message into one event for the front end.
// Everything runs on the main thread except the connect worker.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utility/event.h"
#include "data/row_reference.h"
#include "network/connect_worker.h"
#include "network/key_exchange.h"
#include "network/login_messages.h"
#include "network/packet.h"
#include "network/shared_records.h"

namespace Sessions
{
    // Host rule: lower-cased; "localhost" and names with anything but letters and digits stay as
    // they are; a bare name gets the deployment's login domain suffix.
    std::string ResolveLoginHost(const std::wstring& host);

    // SHA-256 of the hardware addresses of the machine's network adapters, first byte then set to 1;
    // 32 zero bytes when there are none.
    Digest ComputeAdapterDigest();
    // SHA-256 of the hardware addresses given (the part of ComputeAdapterDigest after the listing).
    Digest ComputeAdapterDigest(const std::vector<std::uint8_t>& hardwareAddresses);

    // SHA-256 of the password's UTF-16 code units, two bytes each in little-endian order.
    Digest ComputePasswordDigest(const std::wstring& password);

    // The status of a login whose server reports another build than this client's.
    inline constexpr std::uint8_t BuildMismatchCode = 0xFF;
    // Result code of a connection that closed.
    inline constexpr std::uint8_t ConnectionClosedCode = 15;

    class LoginSession : public Network::PacketHandler
    {
    public:
        enum class State
        {
            NotConnected = 0,
            ExchangingKeys = 1,
            Secured = 2,
        };

        // Instance details name their area by its hash; the row comes from "Data/WorldAreas.dat"
        // in the global resource cache.
        LoginSession();
        ~LoginSession() override;
        LoginSession(const LoginSession&) = delete;
        LoginSession& operator=(const LoginSession&) = delete;

        Utility::Event<bool, const std::wstring&> OnConnectionResult;
        Utility::Event<std::uint8_t> OnDisconnected;
        Utility::Event<const CharacterList&> OnCharacterList;
        Utility::Event<const std::vector<Network::LeagueRecord>&> OnLeagueList;
        Utility::Event<const std::vector<Network::SocketAddressRecord>&, std::uint32_t, const std::wstring&,
                       const Data::RowReference&, const Network::KeyBlock&>
            OnInstanceDetails;
        Utility::Event<std::uint32_t> OnQueuePosition;
        Utility::Event<std::uint8_t> OnCreateAccountResult;
        Utility::Event<std::uint8_t, const Digest&> OnLoginResult;
        Utility::Event<std::uint8_t> OnChangePasswordResult;
        Utility::Event<std::uint8_t> OnCreateCharacterResult;
        Utility::Event<std::uint8_t> OnDeleteCharacterResult;
        Utility::Event<std::uint8_t> OnSelectCharacterResult;

        void ConnectAsync(const std::wstring& host, const std::wstring& port);
        void Connect(const std::wstring& host, const std::wstring& port);
        // The per-frame step: takes a finished connect, receives and dispatches, and sends what is
        // still queued. A broken message raises Network::DeserialisationFailure.
        void Update();
        void Disconnect();

        void SendLogin(const std::wstring& userName, const Digest& passwordDigest, bool remember);
        void SendSavedLogin(const std::wstring& userName, const Digest& savedToken);
        void SendChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword);
        void SendDeleteCharacter(const std::wstring& name);
        void SendSelectCharacter(const std::wstring& name);
        void SendCreateCharacter(const std::wstring& name, const std::wstring& league, const std::wstring& leaguePassword,
                                 std::uint32_t classIndex);
        void SendCreateAccount(const Digest& passwordDigest, const std::wstring& accountName, const std::wstring& email);
        // Exactly ten characters, sent as five bytes; throws std::runtime_error "Unlock code is not
        // the correct length" otherwise.
        void SendUnlockCode(const std::wstring& code);

        void HandlePacket(Network::TcpStream& stream, std::unique_ptr<Network::Packet> packet) override;

        State GetState() const { return state_; }
        Network::TcpStream* GetStream() const { return stream_.get(); }
        bool IsConnecting() const { return connectWorker_ != nullptr; }

        // Replaces the digest this client compares with the one of a successful login.
        void SetBuildDigest(const Digest& digest) { buildDigest_ = digest; }

    private:
        class Receiver : public Network::PacketReceiver
        {
        public:
            using PacketReceiver::PacketReceiver;
            std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
            {
                return CreateLoginPacket(id, stream);
            }
        };

        void TakeStream(std::unique_ptr<Network::TcpStream> stream);
        void StartKeyExchange();
        void Send(const Network::Packet& message);
        void OnDisconnectedWithCode(std::uint8_t code);

        Receiver receiver_{this};
        Network::PacketReceiverList receivers_;
        std::unique_ptr<Network::TcpStream> stream_;
        std::unique_ptr<Network::KeyExchange> keyExchange_;
        std::unique_ptr<Network::ConnectWorker> connectWorker_;
        // Streams replaced by a connect from inside a handler, freed when the dispatch that reads
        // them ends.
        std::vector<std::unique_ptr<Network::TcpStream>> replacedStreams_;
        bool dispatching_ = false;
        State state_ = State::NotConnected;
        std::wstring characterName_;
        Digest buildDigest_{};
    };
}
