/*
 * Turns the id of a message from the login server into the matching message object, read from the
 * stream; LoginSession later casts each packet by the same id, so both switches must agree on the
 * types.
 */
#include "network/login_messages.h"

namespace Sessions
{
    using namespace Network;

    std::unique_ptr<Packet> CreateLoginPacket(std::uint8_t id, TcpStream& stream)
    {
        switch (id)
        {
        case KeyExchangeId:
            return KeyExchangeMessage::Read(stream);
        case LoginResultId:
            return LoginResult::Read(stream);
        // These replies share one layout, a single byte, so the id is passed along to tell them
        // apart.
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
