#pragma once
// Byte-level reading and writing of login messages for the test server.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Peers
{
    class WireWriter
    {
    public:
        explicit WireWriter(std::uint8_t id) { bytes.push_back(id); }
        WireWriter& U8(std::uint8_t v);
        WireWriter& U16(std::uint16_t v);
        WireWriter& U32(std::uint32_t v);
        WireWriter& String(const std::wstring& text);
        WireWriter& Raw(const std::vector<std::uint8_t>& raw);
        template <std::size_t N>
        WireWriter& Raw(const std::array<std::uint8_t, N>& raw)
        {
            bytes.insert(bytes.end(), raw.begin(), raw.end());
            return *this;
        }
        std::vector<std::uint8_t> bytes;
    };

    // A client message as the server parsed it: fields in wire order, by kind.
    struct ClientMessage
    {
        std::uint8_t id = 0;
        std::vector<std::uint32_t> u32s;
        std::vector<std::uint8_t> u8s;
        std::vector<std::wstring> strings;
        std::vector<std::vector<std::uint8_t>> raws;
    };

    // Parses one client message from the front of the bytes. Empty when they are incomplete;
    // sets unknown when the id is not a client message of the login protocol.
    std::optional<ClientMessage> ParseClientMessage(const std::vector<std::uint8_t>& bytes, std::size_t& consumed, bool& unknown);
}
