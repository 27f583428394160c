#pragma once
// The receiver of the object records of the instance connection: 0xF0 create, 0xF1 update one
// component, 0xF2 remove. It builds and changes the world's objects straight from the stream.

#include <cstdint>

#include "game/game_object_register.h"
#include "network/packet.h"

namespace Game
{
    class World;

    class GameObjectPacketHandler : public Network::PacketReceiver
    {
    public:
        static constexpr std::uint8_t CreateId = 0xF0;
        static constexpr std::uint8_t UpdateId = 0xF1;
        static constexpr std::uint8_t RemoveId = 0xF2;

        explicit GameObjectPacketHandler(World& world);

        bool Receive(std::uint8_t id, Network::TcpStream& stream) override;
        std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override;

    private:
        bool ReceiveCreate(Network::TcpStream& stream);
        bool ReceiveUpdate(Network::TcpStream& stream);
        bool ReceiveRemove(Network::TcpStream& stream);

        World* world_;
        GameObjectRegisterHandle register_;
    };
}
