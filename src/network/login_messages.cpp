#include "network/login_messages.h"

namespace Sessions
{
    using namespace Network;

    namespace
    {
        template <std::size_t N>
        void ReadBytes(TcpStream& stream, std::array<std::uint8_t, N>& bytes)
        {
            ReadRaw(stream, bytes.data(), N);
        }
        template <std::size_t N>
        void WriteBytes(TcpStream& stream, const std::array<std::uint8_t, N>& bytes)
        {
            WriteRaw(stream, bytes.data(), N);
        }
    }

    void KeyExchangeMessage::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteBytes(stream, publicKey);
    }

    std::unique_ptr<KeyExchangeMessage> KeyExchangeMessage::Read(TcpStream& stream)
    {
        auto message = std::make_unique<KeyExchangeMessage>();
        ReadBytes(stream, message->publicKey);
        return message;
    }

    void Login::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteU32(stream, version);
        WriteWideString(stream, userName);
        WriteBytes(stream, credential);
        WriteBytes(stream, adapterDigest);
        WriteU8(stream, remember);
        WriteU8(stream, savedToken);
    }

    std::unique_ptr<Login> Login::Read(TcpStream& stream)
    {
        auto message = std::make_unique<Login>();
        ReadU32(stream, message->version);
        ReadWideString(stream, message->userName);
        ReadBytes(stream, message->credential);
        ReadBytes(stream, message->adapterDigest);
        ReadU8(stream, message->remember);
        ReadU8(stream, message->savedToken);
        return message;
    }

    void LoginResult::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteU8(stream, status);
        WriteBytes(stream, buildDigest);
        WriteBytes(stream, loginToken);
        WriteBytes(stream, flags);
    }

    std::unique_ptr<LoginResult> LoginResult::Read(TcpStream& stream)
    {
        auto message = std::make_unique<LoginResult>();
        ReadU8(stream, message->status);
        ReadBytes(stream, message->buildDigest);
        ReadBytes(stream, message->loginToken);
        ReadBytes(stream, message->flags);
        return message;
    }

    void ChangePassword::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteBytes(stream, oldPassword);
        WriteBytes(stream, newPassword);
    }

    std::unique_ptr<ChangePassword> ChangePassword::Read(TcpStream& stream)
    {
        auto message = std::make_unique<ChangePassword>();
        ReadBytes(stream, message->oldPassword);
        ReadBytes(stream, message->newPassword);
        return message;
    }

    void CharacterNameMessage::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteWideString(stream, name);
    }

    std::unique_ptr<CharacterNameMessage> CharacterNameMessage::Read(std::uint8_t id, TcpStream& stream)
    {
        auto message = std::make_unique<CharacterNameMessage>(id);
        ReadWideString(stream, message->name);
        return message;
    }

    void CreateCharacter::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteWideString(stream, name);
        WriteWideString(stream, league);
        WriteU32(stream, reserved);
        WriteU32(stream, unspecified);
        WriteU32(stream, classIndex);
        WriteBytes(stream, leaguePassword);
    }

    std::unique_ptr<CreateCharacter> CreateCharacter::Read(TcpStream& stream)
    {
        auto message = std::make_unique<CreateCharacter>();
        ReadWideString(stream, message->name);
        ReadWideString(stream, message->league);
        ReadU32(stream, message->reserved);
        ReadU32(stream, message->unspecified);
        ReadU32(stream, message->classIndex);
        ReadBytes(stream, message->leaguePassword);
        return message;
    }

    void InstanceDetailsMessage::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteU32(stream, ticket);
        WriteU32(stream, areaHash);
        WriteList<std::uint8_t>(stream, addresses, [](TcpStream& s, const SocketAddressRecord& a) { Network::Write(s, a); });
        WriteBytes(stream, keyBlock);
    }

    std::unique_ptr<InstanceDetailsMessage> InstanceDetailsMessage::Read(TcpStream& stream)
    {
        auto message = std::make_unique<InstanceDetailsMessage>();
        ReadU32(stream, message->ticket);
        ReadU32(stream, message->areaHash);
        ReadList<std::uint8_t>(stream, message->addresses, SocketAddressRecordSize,
                               [](TcpStream& s, SocketAddressRecord& a) { Network::Read(s, a); });
        ReadBytes(stream, message->keyBlock);
        return message;
    }

    void CharacterList::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteList<std::uint32_t>(stream, characters, [](TcpStream& s, const CharacterRecord& c) { Network::Write(s, c); });
        WriteU32(stream, trailing);
    }

    std::unique_ptr<CharacterList> CharacterList::Read(TcpStream& stream)
    {
        auto message = std::make_unique<CharacterList>();
        ReadList<std::uint32_t>(stream, message->characters, CharacterRecordMinimumSize,
                                [](TcpStream& s, CharacterRecord& c) { Network::Read(s, c); });
        ReadU32(stream, message->trailing);
        return message;
    }

    void LeagueList::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteList<std::uint32_t>(stream, leagues, [](TcpStream& s, const LeagueRecord& l) { Network::Write(s, l); });
    }

    std::unique_ptr<LeagueList> LeagueList::Read(TcpStream& stream)
    {
        auto message = std::make_unique<LeagueList>();
        ReadList<std::uint32_t>(stream, message->leagues, LeagueRecordMinimumSize,
                                [](TcpStream& s, LeagueRecord& l) { Network::Read(s, l); });
        return message;
    }

    void CreateAccount::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteWideString(stream, accountName);
        WriteWideString(stream, email);
        WriteBytes(stream, password);
    }

    std::unique_ptr<CreateAccount> CreateAccount::Read(TcpStream& stream)
    {
        auto message = std::make_unique<CreateAccount>();
        ReadWideString(stream, message->accountName);
        ReadWideString(stream, message->email);
        ReadBytes(stream, message->password);
        return message;
    }

    void UnlockAccount::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteBytes(stream, code);
    }

    std::unique_ptr<UnlockAccount> UnlockAccount::Read(TcpStream& stream)
    {
        auto message = std::make_unique<UnlockAccount>();
        ReadBytes(stream, message->code);
        return message;
    }

    std::unique_ptr<Packet> CreateLoginPacket(std::uint8_t id, TcpStream& stream)
    {
        switch (id)
        {
        case KeyExchangeId:
            return KeyExchangeMessage::Read(stream);
        case LoginResultId:
            return LoginResult::Read(stream);
        case ChangePasswordResultId:
        case DeleteCharacterResultId:
        case SelectCharacterResultId:
        case CreateCharacterResultId:
        case LoginDisconnectId:
        case CreateAccountResultId:
            return ByteMessage::Read(id, stream);
        case InstanceDetailsId:
            return InstanceDetailsMessage::Read(stream);
        case CharacterListId:
            return CharacterList::Read(stream);
        case LeagueListId:
            return LeagueList::Read(stream);
        case QueuePositionId:
            return U32Message::Read(id, stream);
        default:
            return nullptr;
        }
    }
}
