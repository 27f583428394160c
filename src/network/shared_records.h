#pragma once
// Records that occur inside messages, each with one reader and one writer so that a message's read
// and write stay symmetric. Readers stop at the first short read; list readers never size a list
// from a count that was short or that the received bytes cannot hold.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "utility/hash_name.h"
#include "network/packet.h"

namespace Network
{
    struct CharacterRecord
    {
        std::wstring name;
        std::wstring league;
        std::array<std::uint8_t, 4> flags{};
        std::uint32_t level = 0;
        std::uint32_t unused = 0;
        std::uint8_t classIndex = 0;
    };

    struct LeagueRecord
    {
        std::wstring name;
        std::wstring description;
        std::array<std::uint8_t, 4> flags{};  // a 32-bit value in the machine's order
        bool IsHardcore() const { return (flags[0] & 1) != 0; }
    };

    // A socket address as the server's system stores it, 28 bytes: u16 family in little-endian
    // order (2 IPv4, 23 IPv6), u16 port in network order, then the address.
    struct SocketAddressRecord
    {
        static constexpr std::uint16_t FamilyIPv4 = 2;
        static constexpr std::uint16_t FamilyIPv6 = 23;
        std::array<std::uint8_t, 28> bytes{};
        std::uint16_t Family() const { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }
        std::uint16_t Port() const { return static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]); }
    };

    // "a.b.c.d" or sixteen two-digit upper-case hexadecimal groups joined by ":", then the port.
    // Throws std::runtime_error "Unsupported SockAddr type when serialising address" for another family.
    std::wstring ToString(const SocketAddressRecord& address);

    struct Voter
    {
        std::wstring name;
        std::uint8_t vote = 0;
    };

    struct VoteState
    {
        std::uint8_t first = 0;
        std::uint8_t second = 0;
        std::vector<Voter> voters;
    };

    struct PatchFileEntry
    {
        std::uint8_t kind = 0;
        std::wstring name;
        std::uint32_t size = 0;
        std::array<std::uint8_t, 32> digest{};
    };

    struct PatchFileList
    {
        std::wstring name;
        std::vector<PatchFileEntry> entries;
    };

    struct PatchRequestBody
    {
        std::array<std::uint8_t, 32> digest{};
        std::wstring first;
        std::wstring second;
    };

    void Read(TcpStream& stream, CharacterRecord& record);
    void Write(TcpStream& stream, const CharacterRecord& record);
    void Read(TcpStream& stream, LeagueRecord& record);
    void Write(TcpStream& stream, const LeagueRecord& record);
    void Read(TcpStream& stream, SocketAddressRecord& record);
    void Write(TcpStream& stream, const SocketAddressRecord& record);
    void Read(TcpStream& stream, VoteState& state);
    // Throws std::runtime_error "Unable to send a vote state with more than 255 voters" (after the
    // two leading bytes) when there are more than 255 voters.
    void Write(TcpStream& stream, const VoteState& state);
    void Read(TcpStream& stream, PatchFileEntry& entry);
    void Write(TcpStream& stream, const PatchFileEntry& entry);
    void Read(TcpStream& stream, PatchFileList& list);
    void Write(TcpStream& stream, const PatchFileList& list);
    void Read(TcpStream& stream, PatchRequestBody& body);
    void Write(TcpStream& stream, const PatchRequestBody& body);

    // Smallest wire size of each record, for the count guards of list readers.
    inline constexpr std::size_t CharacterRecordMinimumSize = 2 + 2 + 4 + 4 + 4 + 1;
    inline constexpr std::size_t LeagueRecordMinimumSize = 2 + 2 + 4;
    inline constexpr std::size_t SocketAddressRecordSize = 28;
    inline constexpr std::size_t VoterMinimumSize = 2 + 1;
    inline constexpr std::size_t PatchFileEntryMinimumSize = 1 + 2 + 4 + 32;

    // Action ids of the instance protocol, fixed before main runs. The interaction id travels
    // with 14 bits of the name's key, as the client messages carry it.
    inline constexpr std::uint16_t InteractionActionId = Actions::HashName14("Interaction");
    inline constexpr std::uint16_t DefaultSkillId = Actions::HashName("Melee");
}
