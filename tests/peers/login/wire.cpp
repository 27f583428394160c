/*
 * Turns login messages into bytes and back: an id byte, then integers high byte first and strings
 * as a 16-bit unit count followed by units low byte first. The writer appends to one public buffer
 * and returns itself, so calls chain in wire order. The parser looks up a field layout by id and
 * walks it with a single cursor, giving a message only once all its fields have arrived.
 */
#include "wire.h"

#include <map>

namespace Peers
{
    WireWriter& WireWriter::U8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    WireWriter& WireWriter::U16(std::uint16_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    WireWriter& WireWriter::U32(std::uint32_t v)
    {
        // The shift is signed so that the loop can end at -8: 0x01020304 goes out as 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }
    WireWriter& WireWriter::String(const std::wstring& text)
    {
        // Test texts stay in the basic plane: one unit per character.
        U16(static_cast<std::uint16_t>(text.size()));
        for (wchar_t c : text)
        {
            // Units go low byte first, unlike the count before them: "A" becomes 00 01 41 00.
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return *this;
    }
    WireWriter& WireWriter::Raw(const std::vector<std::uint8_t>& raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }

    // An empty result with unknown false means the caller should keep the bytes and retry with
    // more. The cursor restarts at the id each time, and consumed is written only on success.
    std::optional<ClientMessage> ParseClientMessage(const std::vector<std::uint8_t>& bytes, std::size_t& consumed, bool& unknown)
    {
        // Field kinds: 'w' u32, 'b' u8, 's' string, digits: raw of that many bytes (as one token).
        // Never destroyed: a peer whose owner is never destroyed (a fuzz target's) still serves
        // while the process runs its exit handlers.
        static const auto& formats = *new const std::map<std::uint8_t, std::vector<std::string>>{
            {1, {"128"}},
            {2, {"w", "s", "32", "32", "b", "b"}},
            {4, {"32", "32"}},
            {6, {"s"}},
            {8, {"s"}},
            {10, {"s", "s", "w", "w", "w", "32"}},
            {15, {}},
            {17, {"s", "s", "32"}},
            {20, {"5"}},
            {21, {}},
        };
        unknown = false;
        if (bytes.empty())
            return std::nullopt;
        const auto format = formats.find(bytes[0]);
        if (format == formats.end())
        {
            unknown = true;
            return std::nullopt;
        }
        ClientMessage message;
        message.id = bytes[0];
        std::size_t at = 1;
        auto have = [&](std::size_t n) { return at + n <= bytes.size(); };
        for (const std::string& field : format->second)
        {
            if (field == "w")
            {
                if (!have(4))
                    return std::nullopt;
                // Each byte is widened before its shift, so a high top byte never lands in the
                // sign bit of an int.
                message.u32s.push_back((std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
                                       (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3]);
                at += 4;
            }
            else if (field == "b")
            {
                if (!have(1))
                    return std::nullopt;
                message.u8s.push_back(bytes[at++]);
            }
            else if (field == "s")
            {
                if (!have(2))
                    return std::nullopt;
                // The count is in units, so twice as many bytes must follow: 00 02 41 00 42 00
                // reads as "AB".
                const std::size_t count = (std::size_t(bytes[at]) << 8) | bytes[at + 1];
                at += 2;
                if (!have(count * 2))
                    return std::nullopt;
                std::wstring text;
                for (std::size_t i = 0; i < count; ++i)
                    text.push_back(static_cast<wchar_t>(bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8)));
                at += count * 2;
                message.strings.push_back(text);
            }
            else
            {
                // Any kind not handled above must be a number, since stoul throws on other text.
                const std::size_t n = std::stoul(field);
                if (!have(n))
                    return std::nullopt;
                message.raws.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
                at += n;
            }
        }
        // Includes the id byte: 1 for message 15, 6 for message 20.
        consumed = at;
        return message;
    }
}
