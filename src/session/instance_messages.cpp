/*
 * Turns the body bytes that follow a message id into a typed packet, and writes the two client
 * messages that have classes of their own. CreateInstancePacket picks the body type by id; most
 * ids share one generic read, while chat and inventory messages go through helpers that tell a
 * stream that ran short from data that cannot be read. A short read is no error here: a packet
 * still comes back and the stream's underflow state carries the news. Complete but unreadable chat
 * items and inventory messages throw instead.
 */
#include "session/instance_messages.h"

#include <stdexcept>
#include <string>

#include "items/inventory_messages.h"

namespace Sessions
{
    namespace
    {
        // Stands for a message whose reader ran short and returned nothing: the dispatcher sees the
        // underflow and reads it again from its id once more bytes have arrived.
        class IncompleteMessage final : public Network::Packet
        {
        public:
            explicit IncompleteMessage(std::uint8_t id) : Network::Packet(id) {}
            std::unique_ptr<Network::Packet> Clone() const override { return std::make_unique<IncompleteMessage>(*this); }
        };

        // Reads a body of type M without looking at the underflow state: a half-filled message is
        // returned as it is, and the stream tells the dispatcher that it ran short.
        template <typename M>
        std::unique_ptr<Network::Packet> Read(Network::TcpStream& stream)
        {
            auto message = std::make_unique<M>();
            message->Read(stream);
            return message;
        }

        // Tests for underflow before looking at the entries, because an item can be null merely
        // for want of bytes. The other way round, a chat line split across two receives would end
        // the connection.
        std::unique_ptr<Network::Packet> ReadChat(Network::TcpStream& stream)
        {
            auto message = std::make_unique<Server::ChatReceived>();
            message->Read(stream);
            if (stream.IsUnderflow())
                return message;
            // An item the client cannot build leaves its state unread; what follows it is no longer
            // framed, so the connection cannot go on.
            for (const Items::ItemEntry& entry : message->list.entries)
                if (!entry.item)
                    throw Network::DeserialisationFailure("ChatReceived (5) carries an item that cannot be read", &stream);
            return message;
        }

        // Separates two reasons for a null result from the inventory reader: a short stream, which
        // yields a placeholder so that null keeps its meaning of an unknown id, and a body that
        // cannot be read, which throws.
        std::unique_ptr<Network::Packet> ReadInventory(std::uint8_t id, Network::TcpStream& stream)
        {
            std::unique_ptr<Network::Packet> message = Items::ReadInventoryMessage(id, stream);
            if (message)
                return message;
            if (stream.IsUnderflow())
                return std::make_unique<IncompleteMessage>(id);
            throw Network::DeserialisationFailure("Inventory message (" + std::to_string(id) + ") could not be read", &stream);
        }
    }

    // The id has been taken from the stream already, so the readers start at the body. Type and id
    // must stay paired as in the Server aliases, since InstanceSession::HandlePacket casts by id
    // without a check.
    std::unique_ptr<Network::Packet> CreateInstancePacket(std::uint8_t id, Network::TcpStream& stream)
    {
        using namespace Server;
        switch (id)
        {
        case 2: return Read<Message2>(stream);
        case 5: return ReadChat(stream);
        case 9: return Read<KeepAliveAnswer>(stream);
        case 10: return Read<EnterArea>(stream);
        case 11: return Read<AreaMonsterVarieties>(stream);
        case 12: return Read<LocalPlayerInfo>(stream);
        case 15: return Read<Disconnect>(stream);
        case 16: return Read<InstanceTransfer>(stream);
        case 23: return Read<PassiveSkills>(stream);
        case 27: return Read<Message27>(stream);
        case 30: return Read<WorldMapState>(stream);
        case 33: return Read<SkillBar>(stream);
        case 35: return Read<PlayerDied>(stream);
        case 39: return Read<OpenPanel>(stream);
        case 46: return Read<NpcTalk>(stream);
        case 48: return Read<OpenRewardWindow>(stream);
        case 51: return Read<OpenPurchaseWindow>(stream);
        case 52: return Read<Message52>(stream);
        case 53: return Read<PortalList>(stream);
        case 61: return Read<PlayerInfo>(stream);
        case 62: return Read<PlayerRemoved>(stream);
        case 63: return Read<PartyInfo>(stream);
        case 64: return Read<PartyRemoved>(stream);
        case 65: return Read<PublicPartyRequestEnded>(stream);
        case 67: return Read<PublicPartyList>(stream);
        case 68: return Read<InstanceList>(stream);
        case 76: return Read<TradeState>(stream);
        case 77: return Read<TradeClosed>(stream);
        case 79: return Read<ActionsBlocked>(stream);
        case 81: return Read<VoteState>(stream);
        case 82:
        case 83:
        case 84: return ReadInventory(id, stream);
        case 85: return Read<SkillGemExperience>(stream);
        case 87: return Read<StashTabValue>(stream);
        case 88: return Read<SocialListEntry>(stream);
        case 90: return Read<EnvironmentChange>(stream);
        case 97: return Read<WeaponSet>(stream);
        case 98: return Read<EnvironmentSelect>(stream);
        case 101: return Read<Message101>(stream);
        case 102: return Read<PvPQueueJoined>(stream);
        case 103: return Read<PvPQueueCancelled>(stream);
        case 105: return Read<PvPMatchList>(stream);
        case 107: return Read<PvPRoundState>(stream);
        case 108: return Read<PvPScore>(stream);
        case 111: return Read<ServerFrameTime>(stream);
        case 112: return Read<AreaChangeNotice>(stream);
        case 113: return Read<Message113>(stream);
        case 114: return Read<Message114>(stream);
        case 115: return Read<Message115>(stream);
        case 116: return Read<Message116>(stream);
        default: return nullptr;
        }
    }

    void ChatLine::Write(Network::TcpStream& stream) const
    {
        // Checked before the id is written: the count goes out as one byte, so 256 items would be
        // announced as 0 and their ids taken for the next message.
        if (items.size() > 255)
            throw std::runtime_error("Unable to send more than 255 items in one chat message");
        Network::WriteU8(stream, id);
        Network::WriteWideString(stream, text);
        Network::WriteU8(stream, static_cast<std::uint8_t>(items.size()));
        for (std::uint32_t item : items)
            Network::WriteU32(stream, item);
    }

    void SkillMessage::Write(Network::TcpStream& stream) const
    {
        Network::WriteU8(stream, id);
        // The id chosen by the constructor decides the layout: 13 carries a 4-byte target id and
        // comes to 10 bytes in all, 14 carries two 4-byte coordinates and comes to 14.
        if (id == OnTargetId)
            Network::WriteU32(stream, targetId);
        else
        {
            Network::WriteI32(stream, x);
            Network::WriteI32(stream, y);
        }
        Network::WriteU16(stream, skillId);
        Network::WriteU16(stream, sequence);
        Network::WriteU8(stream, flags);
    }
}
