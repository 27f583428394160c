/*
 * Agrees on a key block with the login server and enciphers the connection with it. One
 * process-wide context holds both groups and the built-in keys; each KeyExchange adds a fresh
 * ephemeral key pair, and DeriveSessionKey combines the two kinds of key into its key block. A
 * CipherPair is then built from that block. The public key has to reach the server, and the
 * server's has to arrive, before DeriveSessionKey can run.
 */
#include "network/key_exchange.h"

#include <cryptopp/dh.h>
#include <cryptopp/dh2.h>
#include <cryptopp/integer.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/salsa.h>
#include <cryptopp/sha.h>

#include <stdexcept>
#include <string>

#include "network/deployment_config.h"

namespace Network
{
    namespace
    {
        // Accepts digits in either case, for example "1F" gives 1 * 16 + 15 = 31. A lone last
        // digit is dropped.
        std::vector<std::uint8_t> DecodeHex(const char* text)
        {
            std::vector<std::uint8_t> bytes;
            const std::string hex(text);
            auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
            return bytes;
        }

        // The "0x" prefix makes the Integer constructor read the text as hexadecimal instead of
        // decimal.
        CryptoPP::Integer ReadInteger(const char* hex) { return CryptoPP::Integer((std::string("0x") + hex).c_str()); }

        void Wipe(std::vector<std::uint8_t>& bytes)
        {
            if (!bytes.empty())
                CryptoPP::SecureWipeBuffer(bytes.data(), bytes.size());
        }
    }

    // Member order matters: unified is built from the two groups and keeps referring to them, so
    // they must be declared before it and the context must stay where it was built.
    class KeyExchangeContext
    {
    public:
        KeyExchangeContext()
            : staticGroup(ReadInteger(Deployment::StaticGroupModulus), ReadInteger(Deployment::StaticGroupOrder),
                          ReadInteger(Deployment::StaticGroupGenerator)),
              ephemeralGroup(ReadInteger(Deployment::EphemeralGroupModulus), ReadInteger(Deployment::EphemeralGroupOrder),
                             ReadInteger(Deployment::EphemeralGroupGenerator)),
              unified(staticGroup, ephemeralGroup),
              clientStaticPrivate(DecodeHex(Deployment::ClientStaticPrivateKey)),
              serverStaticPublic(DecodeHex(Deployment::ServerStaticPublicKey))
        {
            // Agree takes bare pointers and relies on these lengths. The ephemeral public key must
            // also fill the 128-byte field of the key message exactly.
            if (clientStaticPrivate.size() != staticGroup.PrivateKeyLength() ||
                serverStaticPublic.size() != staticGroup.PublicKeyLength() ||
                ephemeralGroup.PublicKeyLength() != EphemeralPublicKeySize)
                throw std::runtime_error("The key-exchange configuration does not fit its groups");
        }
        ~KeyExchangeContext() { Wipe(clientStaticPrivate); }

        // Mutable because drawing random bytes changes the pool, while callers only get a const
        // context.
        mutable CryptoPP::AutoSeededRandomPool random;
        CryptoPP::DH staticGroup;
        CryptoPP::DH ephemeralGroup;
        CryptoPP::DH2 unified;
        std::vector<std::uint8_t> clientStaticPrivate;
        std::vector<std::uint8_t> serverStaticPublic;
    };

    const KeyExchangeContext& GetKeyExchangeContext()
    {
        // The language runs this initialisation once even when threads race for it; if the
        // constructor throws, the next call tries again.
        static const KeyExchangeContext context;
        return context;
    }

    void InitKeyExchangeGroups() { GetKeyExchangeContext(); }

    KeyExchange::KeyExchange()
        : context_(GetKeyExchangeContext()),
          ephemeralPrivate_(context_.ephemeralGroup.PrivateKeyLength()),
          ephemeralPublic_(context_.ephemeralGroup.PublicKeyLength())
    {
        // Writes through bare pointers, so both vectors were given the group's key lengths
        // beforehand.
        context_.ephemeralGroup.GenerateKeyPair(context_.random, ephemeralPrivate_.data(), ephemeralPublic_.data());
    }

    KeyExchange::~KeyExchange()
    {
        Wipe(ephemeralPrivate_);
        Wipe(ephemeralPublic_);
        CryptoPP::SecureWipeBuffer(keyBlock_.data(), keyBlock_.size());
    }

    const std::uint8_t* KeyExchange::EphemeralPublicKey() const { return ephemeralPublic_.data(); }

    void DeriveSessionKey(KeyExchange& exchange, const std::uint8_t* serverEphemeralPublicKey)
    {
        const KeyExchangeContext& context = exchange.context_;
        std::vector<std::uint8_t> agreed(context.unified.AgreedValueLength());
        // The agreed value holds the static result followed by the ephemeral one; the latter makes
        // each connection's key block different. The last argument asks for the static public key
        // to be validated too.
        const bool ok = context.unified.Agree(agreed.data(), context.clientStaticPrivate.data(), exchange.ephemeralPrivate_.data(),
                                              context.serverStaticPublic.data(), serverEphemeralPublicKey, true);
        if (!ok)
        {
            Wipe(agreed);
            throw std::runtime_error("Key agreement with the login server failed");
        }
        // SHA-512 yields 64 bytes, exactly the size of the key block.
        CryptoPP::SHA512().CalculateDigest(exchange.keyBlock_.data(), agreed.data(), agreed.size());
        Wipe(agreed);
    }

    struct CipherPair::Ciphers
    {
        CryptoPP::Salsa20::Encryption outgoing;
        CryptoPP::Salsa20::Encryption incoming;
    };

    CipherPair::CipherPair(const KeyBlock& keyBlock, bool serverSide) : ciphers_(std::make_unique<Ciphers>())
    {
        const std::uint8_t* clientVector = keyBlock.data() + 32;
        const std::uint8_t* serverVector = keyBlock.data() + 48;
        // Both directions share one 32-byte key, so their vectors must differ or they would use
        // the same key stream. The client sends with the vector at 32 and the server receives with
        // it.
        ciphers_->outgoing.SetKeyWithIV(keyBlock.data(), 32, serverSide ? serverVector : clientVector, 8);
        ciphers_->incoming.SetKeyWithIV(keyBlock.data(), 32, serverSide ? clientVector : serverVector, 8);
    }

    // Defined here because destroying the unique_ptr needs the complete Ciphers type.
    CipherPair::~CipherPair() = default;

    // Works in place and advances the key stream, so bytes must come in stream order; 10 bytes and
    // then 20 give the same result as 30 at once.
    void CipherPair::Encipher(std::uint8_t* bytes, std::size_t length) { ciphers_->outgoing.ProcessData(bytes, bytes, length); }
    void CipherPair::Decipher(std::uint8_t* bytes, std::size_t length) { ciphers_->incoming.ProcessData(bytes, bytes, length); }
}
