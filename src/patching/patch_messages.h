#pragma once
// The patching server's protocol: the client sends its version (1), folder requests (3) and a news
// request (5); the server answers with the web roots (2), one folder listing per request (4) and
// the news location (6). Ids, field orders and encodings are shared with the server.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/packet.h"
#include "network/shared_records.h"

namespace Patching
{
    using Digest = std::array<std::uint8_t, 32>;
    // kind 0 is a file, anything else a folder.
    using FolderEntry = Network::PatchFileEntry;

    enum PatchMessageId : std::uint8_t
    {
        ProtocolVersionId = 1,
        WebRootsId = 2,
        FolderRequestId = 3,
        FolderListingId = 4,
        NewsRequestId = 5,
        NewsLocationId = 6,
    };

    inline constexpr std::uint8_t PatchProtocolVersion = 3;

    class ProtocolVersionPacket : public Network::Packet
    {
    public:
        explicit ProtocolVersionPacket(std::uint8_t version = PatchProtocolVersion) : Packet(ProtocolVersionId), version(version) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<ProtocolVersionPacket>(*this); }
        std::uint8_t version;
    };

    class WebRootsPacket : public Network::Packet
    {
    public:
        WebRootsPacket() : Packet(WebRootsId) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<WebRootsPacket>(*this); }
        static std::unique_ptr<WebRootsPacket> Read(Network::TcpStream& stream);
        // root hash, web root, backup web root
        Network::PatchRequestBody body;
        const Digest& RootHash() const { return body.digest; }
        const std::wstring& WebRoot() const { return body.first; }
        const std::wstring& BackupWebRoot() const { return body.second; }
    };

    class FolderRequestPacket : public Network::Packet
    {
    public:
        explicit FolderRequestPacket(std::wstring path = {}) : Packet(FolderRequestId), path(std::move(path)) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<FolderRequestPacket>(*this); }
        std::wstring path;
    };

    class FolderListingPacket : public Network::Packet
    {
    public:
        FolderListingPacket() : Packet(FolderListingId) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<FolderListingPacket>(*this); }
        // The entry count is checked against the bytes received before the entries are sized.
        static std::unique_ptr<FolderListingPacket> Read(Network::TcpStream& stream);
        // folder path (the root is empty) and its entries
        Network::PatchFileList listing;
    };

    class NewsRequestPacket : public Network::Packet
    {
    public:
        NewsRequestPacket() : Packet(NewsRequestId) {}
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<NewsRequestPacket>(*this); }
    };

    class NewsLocationPacket : public Network::Packet
    {
    public:
        explicit NewsLocationPacket(std::wstring url = {}) : Packet(NewsLocationId), url(std::move(url)) {}
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<NewsLocationPacket>(*this); }
        static std::unique_ptr<NewsLocationPacket> Read(Network::TcpStream& stream);
        std::wstring url;
    };

    // The factory of the patch connection: 2, 4 or 6 with their fields read; null for any other id.
    std::unique_ptr<Network::Packet> CreatePatchPacket(std::uint8_t id, Network::TcpStream& stream);

    class PatchPacketReceiver : public Network::PacketReceiver
    {
    public:
        using PacketReceiver::PacketReceiver;
        std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
        {
            return CreatePatchPacket(id, stream);
        }
    };
}
