#include "login_server.h"

#include <cryptopp/dh.h>
#include <cryptopp/dh2.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/salsa.h>
#include <cryptopp/sha.h>

#include <stdexcept>
#include <string>

#include "network/deployment_config.h"
#include "platform/socket/socket.h"

namespace Peers
{
    namespace Socket = Platform::Socket;
    namespace Deployment = Network::Deployment;

    namespace
    {
        CryptoPP::Integer Hex(const char* text) { return CryptoPP::Integer((std::string("0x") + text).c_str()); }

        std::vector<std::uint8_t> Bytes(const char* hex)
        {
            std::vector<std::uint8_t> out;
            const std::string text(hex);
            for (std::size_t i = 0; i + 1 < text.size(); i += 2)
                out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            return out;
        }
    }

    std::optional<ServerAgreement> AgreeAsServer(const std::vector<std::uint8_t>& clientEphemeralPublic)
    {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::DH staticGroup(Hex(Deployment::StaticGroupModulus), Hex(Deployment::StaticGroupOrder),
                                 Hex(Deployment::StaticGroupGenerator));
        CryptoPP::DH ephemeralGroup(Hex(Deployment::EphemeralGroupModulus), Hex(Deployment::EphemeralGroupOrder),
                                    Hex(Deployment::EphemeralGroupGenerator));
        CryptoPP::DH2 unified(staticGroup, ephemeralGroup);
        const std::vector<std::uint8_t> serverStaticPrivate = Bytes(Deployment::ServerStaticPrivateKey);
        const std::vector<std::uint8_t> clientStaticPrivate = Bytes(Deployment::ClientStaticPrivateKey);
        std::vector<std::uint8_t> clientStaticPublic(staticGroup.PublicKeyLength());
        staticGroup.GeneratePublicKey(random, clientStaticPrivate.data(), clientStaticPublic.data());

        ServerAgreement agreement;
        std::vector<std::uint8_t> ephemeralPrivate(ephemeralGroup.PrivateKeyLength());
        agreement.serverEphemeralPublic.resize(ephemeralGroup.PublicKeyLength());
        ephemeralGroup.GenerateKeyPair(random, ephemeralPrivate.data(), agreement.serverEphemeralPublic.data());
        if (clientEphemeralPublic.size() != ephemeralGroup.PublicKeyLength())
            return std::nullopt;
        std::vector<std::uint8_t> agreed(unified.AgreedValueLength());
        if (!unified.Agree(agreed.data(), serverStaticPrivate.data(), ephemeralPrivate.data(), clientStaticPublic.data(),
                           clientEphemeralPublic.data(), true))
            return std::nullopt;
        CryptoPP::SHA512().CalculateDigest(agreement.keyBlock.data(), agreed.data(), agreed.size());
        return agreement;
    }

    struct LoginServer::Ciphers
    {
        CryptoPP::Salsa20::Encryption outgoing;
        CryptoPP::Salsa20::Encryption incoming;
    };

    LoginServer::LoginServer(Options options) : options_(std::move(options))
    {
        listener_ = Socket::ListenLoopback(port_);
        if (listener_ == Socket::InvalidHandle)
            throw std::runtime_error("test login server cannot listen");
        thread_ = std::thread([this] { Run(); });
    }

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

    void LoginServer::Run()
    {
        for (;;)
        {
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    return;
            }
            const int client = Socket::Accept(listener_, std::chrono::milliseconds(20));
            if (client == Socket::InvalidHandle)
                continue;
            {
                std::lock_guard lock(mutex_);
                client_ = client;
                secured_ = false;
                ciphers_.reset();
                if (stop_)
                    Socket::ShutdownBoth(client_);
            }
            Serve(client);
            std::lock_guard lock(mutex_);
            Socket::Close(client_);
            client_ = Socket::InvalidHandle;
            changed_.notify_all();
        }
    }

    void LoginServer::Serve(int client)
    {
        std::vector<std::uint8_t> pending;
        int clearRemaining = 0;
        for (;;)
        {
            int error = 0;
            if (Socket::WaitReadable(client, std::chrono::milliseconds(20), error) != Socket::WaitResult::Ready)
            {
                std::lock_guard lock(mutex_);
                if (stop_ || client_ == Socket::InvalidHandle)
                    return;
                continue;
            }
            std::uint8_t buffer[16384];
            const long n = Socket::Receive(client, buffer, sizeof buffer, error);
            if (n <= 0)
            {
                if (n < 0 && Socket::IsWouldBlock(error))
                    continue;
                return;
            }
            std::lock_guard lock(mutex_);
            if (ciphers_ && clearRemaining == 0)
                ciphers_->incoming.ProcessData(buffer, buffer, static_cast<std::size_t>(n));
            pending.insert(pending.end(), buffer, buffer + n);
            for (;;)
            {
                std::size_t consumed = 0;
                bool unknown = false;
                std::optional<ClientMessage> message = ParseClientMessage(pending, consumed, unknown);
                if (unknown)
                {
                    garbage_ = true;
                    pending.clear();
                    changed_.notify_all();
                }
                if (!message)
                    break;
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(consumed));
                if (message->id == 1 && !secured_ && options_.answerKeyExchange)
                {
                    std::optional<ServerAgreement> agreement = AgreeAsServer(message->raws[0]);
                    if (!agreement)
                    {
                        garbage_ = true;
                        return;
                    }
                    keyBlock_ = agreement->keyBlock;
                    ciphers_ = std::make_unique<Ciphers>();
                    ciphers_->outgoing.SetKeyWithIV(keyBlock_.data(), 32, keyBlock_.data() + 48, 8);
                    ciphers_->incoming.SetKeyWithIV(keyBlock_.data(), 32, keyBlock_.data() + 32, 8);
                    // Whatever followed the client's key message was enciphered already, unless
                    // the test says the next messages travel in clear.
                    clearRemaining = options_.clearMessagesAfterKey;
                    if (!pending.empty() && clearRemaining == 0)
                        ciphers_->incoming.ProcessData(pending.data(), pending.data(), pending.size());
                    WireWriter answer(1);
                    answer.Raw(options_.ephemeralKeyOverride.empty() ? agreement->serverEphemeralPublic : options_.ephemeralKeyOverride);
                    std::vector<std::uint8_t> after = options_.afterKeyExchange;
                    ciphers_->outgoing.ProcessData(after.data(), after.data(), after.size());
                    answer.Raw(after);
                    Socket::SendAll(client, answer.bytes.data(), answer.bytes.size());
                    secured_ = true;
                }
                else if (message->id != 1 && clearRemaining > 0 && --clearRemaining == 0 && ciphers_ && !pending.empty())
                    ciphers_->incoming.ProcessData(pending.data(), pending.data(), pending.size());
                messages_.push_back(std::move(*message));
                changed_.notify_all();
            }
        }
    }

    void LoginServer::Send(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> copy = bytes;
        if (ciphers_)
            ciphers_->outgoing.ProcessData(copy.data(), copy.data(), copy.size());
        if (client_ != Socket::InvalidHandle)
            Socket::SendAll(client_, copy.data(), copy.size());
    }

    void LoginServer::SendRaw(const std::vector<std::uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        if (client_ != Socket::InvalidHandle)
            Socket::SendAll(client_, bytes.data(), bytes.size());
    }

    void LoginServer::CloseClient()
    {
        std::lock_guard lock(mutex_);
        Socket::ShutdownBoth(client_);
    }

    std::optional<ClientMessage> LoginServer::NextMessage(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return messages_.size() > taken_; }))
            return std::nullopt;
        return messages_[taken_++];
    }

    bool LoginServer::WaitSecured(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return secured_; });
    }

    KeyBlock LoginServer::GetKeyBlock()
    {
        std::lock_guard lock(mutex_);
        return keyBlock_;
    }

    bool LoginServer::SawGarbage()
    {
        std::lock_guard lock(mutex_);
        return garbage_;
    }
}
