/*
 * Defines the login messages as plain data with one field list each. A message's Fields hands its
 * members to a visitor in a fixed order, and that order decides the wire layout, so moving or
 * dropping a visit breaks the agreement with the server. The message type is a template parameter,
 * which lets the same list serve const and mutable objects. LoginSession fills in the requests and
 * sends them; replies are made by CreateLoginPacket and picked apart by LoginSession.
 */
#pragma once
// Messages of the login protocol. Every message has the same wire image in both directions.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/key_exchange.h"
#include "network/packet.h"
#include "network/shared_records.h"

namespace Sessions
{
    using Digest = std::array<std::uint8_t, 32>;

    // The values travel on the wire, so each is written out and must not shift when an entry is
    // added; 15 is not assigned here.
    enum LoginMessageId : std::uint8_t
    {
        KeyExchangeId = 1,
        LoginId = 2,
        LoginResultId = 3,
        ChangePasswordId = 4,
        ChangePasswordResultId = 5,
        DeleteCharacterId = 6,
        DeleteCharacterResultId = 7,
        SelectCharacterId = 8,
        SelectCharacterResultId = 9,
        CreateCharacterId = 10,
        CreateCharacterResultId = 11,
        InstanceDetailsId = 12,
        CharacterListId = 13,
        LoginDisconnectId = 14,
        LeagueListId = 16,
        CreateAccountId = 17,
        CreateAccountResultId = 18,
        QueuePositionId = 19,
        UnlockAccountId = 20,
    };

    // Ids 5, 7, 9, 11, 14 and 18 are Network::ByteMessage; 19 is Network::U32Message.

    template <typename Self>
    class LoginMessage : public Network::FieldMessage<Self>
    {
    public:
        using Network::FieldMessage<Self>::FieldMessage;
    };

    // Travels both ways: the client sends its ephemeral public key and the server answers with its
    // own. It is the one message sent before the stream has a cipher.
    class KeyExchangeMessage : public LoginMessage<KeyExchangeMessage>
    {
    public:
        KeyExchangeMessage() : LoginMessage(KeyExchangeId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.publicKey);
        }
        // The size is fixed and no length is stored; DeriveSessionKey reads exactly this many
        // bytes.
        std::array<std::uint8_t, Network::EphemeralPublicKeySize> publicKey{};
    };

    // Serves both kinds of login; savedToken tells the server how to take the credential.
    class Login : public LoginMessage<Login>
    {
    public:
        Login() : LoginMessage(LoginId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.version);
            visit(m.userName);
            visit(m.credential);
            visit(m.adapterDigest);
            visit(m.remember);
            visit(m.savedToken);
        }
        // Neither login call of LoginSession sets this, so 2 is what goes out.
        std::uint32_t version = 2;
        std::wstring userName;
        // The SHA-256 digest of the password when savedToken is 0, or the saved token itself when
        // it is 1.
        Digest credential{};
        // Zero-filled when no adapter address was found; otherwise its first byte is 1.
        Digest adapterDigest{};
        std::uint8_t remember = 0;
        std::uint8_t savedToken = 0;
    };

    class LoginResult : public LoginMessage<LoginResult>
    {
    public:
        LoginResult() : LoginMessage(LoginResultId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.status);
            visit(m.buildDigest);
            visit(m.loginToken);
            visit(m.flags);
        }
        // 0 means accepted. LoginSession may still turn that into BuildMismatchCode after
        // comparing buildDigest.
        std::uint8_t status = 0;
        Digest buildDigest{};
        Digest loginToken{};
        // LoginSession does not pass these on, but they must still be visited: unread, the four
        // bytes would be taken for the start of the next message.
        std::array<std::uint8_t, 4> flags{};
    };

    // Carries digests from ComputePasswordDigest, not the password texts.
    class ChangePassword : public LoginMessage<ChangePassword>
    {
    public:
        ChangePassword() : LoginMessage(ChangePasswordId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.oldPassword);
            visit(m.newPassword);
        }
        Digest oldPassword{};
        Digest newPassword{};
    };

    // Ids 6 (DeleteCharacter) and 8 (SelectCharacter).
    class CharacterNameMessage : public LoginMessage<CharacterNameMessage>
    {
    public:
        // Two requests share this layout, so the caller has to say which one it means.
        explicit CharacterNameMessage(std::uint8_t id, std::wstring name = {}) : LoginMessage(id), name(std::move(name)) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.name);
        }
        // Takes the id because the class has no default constructor to supply one.
        static std::unique_ptr<CharacterNameMessage> Read(std::uint8_t id, Network::TcpStream& stream)
        {
            return ReadInto(std::make_unique<CharacterNameMessage>(id), stream);
        }
        std::wstring name;
    };

    class CreateCharacter : public LoginMessage<CreateCharacter>
    {
    public:
        CreateCharacter() : LoginMessage(CreateCharacterId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.name);
            visit(m.league);
            // SendCreateCharacter leaves this field and the next at 0, yet both keep their place
            // in the layout.
            visit(m.reserved);
            visit(m.unspecified);
            visit(m.classIndex);
            visit(m.leaguePassword);
        }
        std::wstring name;
        std::wstring league;
        std::uint32_t reserved = 0;
        std::uint32_t unspecified = 0;
        std::uint32_t classIndex = 0;
        // Stays zero-filled when no league password was given.
        Digest leaguePassword{};
    };

    // Tells the client where to go on after selecting a character; LoginSession forwards its
    // contents together with the character name, which the message does not carry.
    class InstanceDetailsMessage : public LoginMessage<InstanceDetailsMessage>
    {
    public:
        InstanceDetailsMessage() : LoginMessage(InstanceDetailsId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.ticket);
            visit(m.areaHash);
            // The count is a single byte, so at most 255 addresses fit; the character and league
            // lists count with four bytes.
            visit(Network::Counted<std::uint8_t>(m.addresses, Network::SocketAddressRecordSize));
            visit(m.keyBlock);
        }
        std::uint32_t ticket = 0;
        // Must match a row of the world areas table, or LoginSession throws.
        std::uint32_t areaHash = 0;
        std::vector<Network::SocketAddressRecord> addresses;
        // Arrives ready-made from the server, unlike the login connection's own block, which both
        // sides derive.
        Network::KeyBlock keyBlock{};
    };

    class CharacterList : public LoginMessage<CharacterList>
    {
    public:
        CharacterList() : LoginMessage(CharacterListId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(Network::Counted<std::uint32_t>(m.characters, Network::CharacterRecordMinimumSize));
            // Follows the records on the wire, so it can be read only after the whole list.
            visit(m.trailing);
        }
        std::vector<Network::CharacterRecord> characters;
        std::uint32_t trailing = 0;
    };

    class LeagueList : public LoginMessage<LeagueList>
    {
    public:
        LeagueList() : LoginMessage(LeagueListId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(Network::Counted<std::uint32_t>(m.leagues, Network::LeagueRecordMinimumSize));
        }
        std::vector<Network::LeagueRecord> leagues;
    };

    // The password is already a digest when it gets here; name and email travel as text.
    class CreateAccount : public LoginMessage<CreateAccount>
    {
    public:
        CreateAccount() : LoginMessage(CreateAccountId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.accountName);
            visit(m.email);
            visit(m.password);
        }
        std::wstring accountName;
        std::wstring email;
        Digest password{};
    };

    class UnlockAccount : public LoginMessage<UnlockAccount>
    {
    public:
        UnlockAccount() : LoginMessage(UnlockAccountId) {}
        template <class M, class Visit>
        static void Fields(M& m, Visit&& visit)
        {
            visit(m.code);
        }
        // Ten hexadecimal digits packed in pairs, so "0a" becomes the byte 10.
        std::array<std::uint8_t, 5> code{};
    };

    // The login factory: the messages a login server sends (1, 3, 5, 7, 9, 11, 12, 13, 14, 16, 18,
    // 19); null for every other id, without reading.
    std::unique_ptr<Network::Packet> CreateLoginPacket(std::uint8_t id, Network::TcpStream& stream);
}
