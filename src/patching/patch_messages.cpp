#include "patching/patch_messages.h"

namespace Patching
{
    void ProtocolVersionPacket::Write(Network::TcpStream& stream) const
    {
        Packet::Write(stream);
        Network::WriteU8(stream, version);
    }

    void WebRootsPacket::Write(Network::TcpStream& stream) const
    {
        Packet::Write(stream);
        Network::Write(stream, body);
    }

    std::unique_ptr<WebRootsPacket> WebRootsPacket::Read(Network::TcpStream& stream)
    {
        auto packet = std::make_unique<WebRootsPacket>();
        Network::Read(stream, packet->body);
        return packet;
    }

    void FolderRequestPacket::Write(Network::TcpStream& stream) const
    {
        Packet::Write(stream);
        Network::WriteWideString(stream, path);
    }

    void FolderListingPacket::Write(Network::TcpStream& stream) const
    {
        Packet::Write(stream);
        Network::Write(stream, listing);
    }

    std::unique_ptr<FolderListingPacket> FolderListingPacket::Read(Network::TcpStream& stream)
    {
        auto packet = std::make_unique<FolderListingPacket>();
        Network::Read(stream, packet->listing);
        return packet;
    }

    void NewsLocationPacket::Write(Network::TcpStream& stream) const
    {
        Packet::Write(stream);
        Network::WriteWideString(stream, url);
    }

    std::unique_ptr<NewsLocationPacket> NewsLocationPacket::Read(Network::TcpStream& stream)
    {
        auto packet = std::make_unique<NewsLocationPacket>();
        Network::ReadWideString(stream, packet->url);
        return packet;
    }

    std::unique_ptr<Network::Packet> CreatePatchPacket(std::uint8_t id, Network::TcpStream& stream)
    {
        switch (id)
        {
        case WebRootsId:
            return WebRootsPacket::Read(stream);
        case FolderListingId:
            return FolderListingPacket::Read(stream);
        case NewsLocationId:
            return NewsLocationPacket::Read(stream);
        default:
            return nullptr;
        }
    }
}
