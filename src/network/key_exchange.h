#pragma once
// Connection keys: an authenticated Diffie-Hellman agreement (a static large group with built-in
// keys, and a fresh ephemeral key per connection in a small group), hashed with SHA-512 into a
// 64-byte key block, from which a pair of Salsa20 ciphers enciphers both directions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/tcp_stream.h"

namespace Network
{
    using KeyBlock = std::array<std::uint8_t, 64>;
    inline constexpr std::size_t EphemeralPublicKeySize = 128;

    // The process-wide groups, keys and random pool; built once, read afterwards.
    class KeyExchangeContext;
    // Builds the context (done on first use otherwise); call before any thread uses it.
    void InitKeyExchangeGroups();
    const KeyExchangeContext& GetKeyExchangeContext();

    // One login connection attempt: a fresh ephemeral key pair, and the key block once agreed.
    // Every block is wiped before it is freed.
    class KeyExchange
    {
    public:
        KeyExchange();
        ~KeyExchange();
        KeyExchange(const KeyExchange&) = delete;
        KeyExchange& operator=(const KeyExchange&) = delete;

        const std::uint8_t* EphemeralPublicKey() const;
        const KeyBlock& GetKeyBlock() const { return keyBlock_; }

    private:
        friend void DeriveSessionKey(KeyExchange& exchange, const std::uint8_t* serverEphemeralPublicKey);
        const KeyExchangeContext& context_;
        std::vector<std::uint8_t> ephemeralPrivate_;
        std::vector<std::uint8_t> ephemeralPublic_;
        KeyBlock keyBlock_{};
    };

    // Agrees on the key block with the server's ephemeral public key (EphemeralPublicKeySize bytes)
    // and the built-in static keys. Throws std::runtime_error "Key agreement with the login server
    // failed" when a public value does not validate.
    void DeriveSessionKey(KeyExchange& exchange, const std::uint8_t* serverEphemeralPublicKey);

    // Salsa20 each way from a key block: key bytes 0-31; outgoing vector bytes 32-39, incoming 48-55.
    // The server uses the same block with the vectors swapped.
    class CipherPair : public StreamCipher
    {
    public:
        explicit CipherPair(const KeyBlock& keyBlock, bool serverSide = false);
        ~CipherPair() override;
        void Encipher(std::uint8_t* bytes, std::size_t length) override;
        void Decipher(std::uint8_t* bytes, std::size_t length) override;

    private:
        struct Ciphers;
        std::unique_ptr<Ciphers> ciphers_;
    };
}
