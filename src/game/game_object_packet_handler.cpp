#include "game/game_object_packet_handler.h"

#include <stdexcept>
#include <string>

#include "game/game_object.h"
#include "game/object_registry.h"
#include "resource/exception.h"
#include "utility/log.h"

namespace Game
{
    GameObjectPacketHandler::GameObjectPacketHandler(World& world) : world_(&world), register_(GetGameObjectRegister()) {}

    std::unique_ptr<Network::Packet> GameObjectPacketHandler::CreatePacket(std::uint8_t, Network::TcpStream&)
    {
        return nullptr;
    }

    bool GameObjectPacketHandler::Receive(std::uint8_t id, Network::TcpStream& stream)
    {
        try
        {
            switch (id)
            {
            case CreateId: return ReceiveCreate(stream);
            case UpdateId: return ReceiveUpdate(stream);
            case RemoveId: return ReceiveRemove(stream);
            default: return false;
            }
        }
        catch (const Resource::Exception& error)
        {
            // A record naming something this client cannot load (an animated object that is
            // missing or not one) is a broken record: the connection ends with the resource's text,
            // as every reader of the session's messages expects.
            throw Network::DeserialisationFailure(std::string("Received an object record naming a resource that cannot be loaded: ") + error.what(),
                                                  &stream);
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
        // An object whose construction destroyed it is never woken.
        if (object != nullptr)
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
        // Ids with bit 31 set name this client's own objects, which the server cannot know.
        GameObject* object = (objectId & 0x80000000u) != 0 ? nullptr : world_->GetRegistry().FindEntity(objectId);
        if (object == nullptr)
        {
            // Refused: no other receiver takes the id, so the dispatch fails the connection.
            LOG_INFO(L"Received update for an object that we don't know about");
            return false;
        }
        // Only networked components have change records; any other index would read what is not there.
        if (index >= object->GetType().GetNetworkedCount() || object->GetNetworkedComponent(index) == nullptr)
            throw Network::DeserialisationFailure("Received update for component " + std::to_string(index) + " of object " + std::to_string(objectId) +
                                                      ", which has " + std::to_string(object->GetType().GetNetworkedCount()) + " networked components",
                                                  &stream);
        object->GetNetworkedComponent(index)->ReadChanges(stream);
        if (!stream.IsUnderflow())
            stream.MarkMessageRead();
        return true;
    }

    bool GameObjectPacketHandler::ReceiveRemove(Network::TcpStream& stream)
    {
        std::uint32_t objectId = 0;
        Network::ReadU32(stream, objectId);
        if (stream.IsUnderflow())
            return true;
        stream.MarkMessageRead();
        ObjectRegistry& registry = world_->GetRegistry();
        if ((objectId & 0x80000000u) != 0)
        {
            // Never a server object: one of this client's own must not be deleted by the server.
            LOG_WARN(L"Ignored the removal of object " << objectId << L", whose id is not the server's");
            return true;
        }
        GameObject* object = registry.FindEntity(objectId);
        if (object == nullptr)
            return true;
        if (registry.IsAwake(objectId))
            registry.RequestSleep(objectId);
        object->Delete();
        return true;
    }
}
