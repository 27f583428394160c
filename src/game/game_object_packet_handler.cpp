#include "game/game_object_packet_handler.h"

#include <stdexcept>
#include <string>

#include "game/game_object.h"
#include "game/object_registry.h"

namespace Game
{
    GameObjectPacketHandler::GameObjectPacketHandler(World& world) : world_(&world), register_(GetGameObjectRegister()) {}

    std::unique_ptr<Network::Packet> GameObjectPacketHandler::CreatePacket(std::uint8_t, Network::TcpStream&)
    {
        return nullptr;
    }

    bool GameObjectPacketHandler::Receive(std::uint8_t id, Network::TcpStream& stream)
    {
        switch (id)
        {
        case CreateId: return ReceiveCreate(stream);
        case UpdateId: return ReceiveUpdate(stream);
        case RemoveId: return ReceiveRemove(stream);
        default: return false;
        }
    }

    bool GameObjectPacketHandler::ReceiveCreate(Network::TcpStream& stream)
    {
        std::uint32_t key = 0;
        Network::ReadU32(stream, key);
        if (stream.IsUnderflow())
            return true;
        GameObjectTypeHandle type = register_->FindTypeByHash(key);
        if (!type)
            throw std::runtime_error("Unknown object type serialized by server");
        GameObject* object = nullptr;
        try
        {
            object = world_->CreateGameObjectFromStream(std::move(type), stream);
        }
        catch (const UnfinishedSerialisationException&)
        {
            // Read again from the id once the rest has arrived.
            return true;
        }
        world_->GetRegistry().Wake(object->GetId());
        return true;
    }

    bool GameObjectPacketHandler::ReceiveUpdate(Network::TcpStream& stream)
    {
        std::uint32_t objectId = 0;
        std::uint8_t index = 0;
        Network::ReadU32(stream, objectId);
        Network::ReadU8(stream, index);
        if (stream.IsUnderflow())
            return true;
        GameObject* object = world_->GetRegistry().FindEntity(objectId);
        if (object == nullptr)
            throw Network::DeserialisationFailure("Received update for an object that we don't know about (id " + std::to_string(objectId) + ")", &stream);
        // Only networked components have change records; any other index would read what is not there.
        if (index >= object->GetType().GetNetworkedCount() || object->GetNetworkedComponent(index) == nullptr)
            throw Network::DeserialisationFailure("Received update for component " + std::to_string(index) + " of object " + std::to_string(objectId) +
                                                      ", which has " + std::to_string(object->GetType().GetNetworkedCount()) + " networked components",
                                                  &stream);
        object->GetNetworkedComponent(index)->ReadChanges(stream);
        return true;
    }

    bool GameObjectPacketHandler::ReceiveRemove(Network::TcpStream& stream)
    {
        std::uint32_t objectId = 0;
        Network::ReadU32(stream, objectId);
        if (stream.IsUnderflow())
            return true;
        ObjectRegistry& registry = world_->GetRegistry();
        GameObject* object = registry.FindEntity(objectId);
        if (object == nullptr)
            return true;
        if (registry.IsAwake(objectId))
            registry.RequestSleep(objectId);
        object->Delete();
        return true;
    }
}
