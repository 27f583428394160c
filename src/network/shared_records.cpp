/*
 * Moves the records that messages embed between a TcpStream and memory, and renders a socket
 * address as text. Nothing on the wire names a field, so each Read must take the fields in exactly
 * the order and width the matching Write queues them; changing one side alone shifts everything
 * after it. The readers return no status: a short read shows only in the stream's underflow flag,
 * and the record may then be partly filled.
 */
#include "network/shared_records.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Network
{
    std::wstring ToString(const SocketAddressRecord& address)
    {
        std::wostringstream text;
        if (address.Family() == SocketAddressRecord::FamilyIPv4)
        {
            for (int i = 0; i < 4; ++i)
                text << (i ? L"." : L"") << static_cast<unsigned>(address.bytes[4 + i]);
        }
        else if (address.Family() == SocketAddressRecord::FamilyIPv6)
        {
            // Case, base and fill persist on the stream, but a width applies to one insertion
            // only, which is why setw is repeated for each byte. The address starts at byte 8, so
            // a final byte of 1 prints as "01".
            text << std::uppercase << std::hex << std::setfill(L'0');
            for (int i = 0; i < 16; ++i)
                text << (i ? L":" : L"") << std::setw(2) << static_cast<unsigned>(address.bytes[8 + i]);
            // Without the return to decimal the port would come out in hexadecimal, 8080 as 1F90.
            text << std::dec;
        }
        else
            throw std::runtime_error("Unsupported SockAddr type when serialising address");
        text << L":" << address.Port();
        return text.str();
    }

    void Read(TcpStream& stream, CharacterRecord& record)
    {
        ReadWideString(stream, record.name);
        ReadWideString(stream, record.league);
        // The four flag bytes are copied as they are, with no conversion of byte order.
        ReadRaw(stream, record.flags.data(), record.flags.size());
        ReadU32(stream, record.level);
        // Has to be read even if nobody uses the value, or classIndex would be taken from the
        // wrong byte.
        ReadU32(stream, record.unused);
        ReadU8(stream, record.classIndex);
    }

    void Write(TcpStream& stream, const CharacterRecord& record)
    {
        WriteWideString(stream, record.name);
        WriteWideString(stream, record.league);
        WriteRaw(stream, record.flags.data(), record.flags.size());
        WriteU32(stream, record.level);
        WriteU32(stream, record.unused);
        WriteU8(stream, record.classIndex);
    }

    void Read(TcpStream& stream, LeagueRecord& record)
    {
        ReadWideString(stream, record.name);
        ReadWideString(stream, record.description);
        ReadRaw(stream, record.flags.data(), record.flags.size());
    }

    void Write(TcpStream& stream, const LeagueRecord& record)
    {
        WriteWideString(stream, record.name);
        WriteWideString(stream, record.description);
        WriteRaw(stream, record.flags.data(), record.flags.size());
    }

    void Read(TcpStream& stream, SocketAddressRecord& record) { ReadRaw(stream, record.bytes.data(), record.bytes.size()); }
    void Write(TcpStream& stream, const SocketAddressRecord& record) { WriteRaw(stream, record.bytes.data(), record.bytes.size()); }

    void Read(TcpStream& stream, VoteState& state)
    {
        ReadU8(stream, state.first);
        ReadU8(stream, state.second);
        // The count is one byte. The minimum of 3 bytes per voter bounds it: a count of 10 needs
        // at least 30 received bytes before the list is sized.
        ReadList<std::uint8_t>(stream, state.voters, VoterMinimumSize, [](TcpStream& s, Voter& voter) {
            ReadWideString(s, voter.name);
            ReadU8(s, voter.vote);
        });
    }

    void Write(TcpStream& stream, const VoteState& state)
    {
        WriteU8(stream, state.first);
        WriteU8(stream, state.second);
        // A one-byte count ends at 255; 256 would wrap to 0 and the reader would take the voters
        // for the next field.
        if (state.voters.size() > 255)
            throw std::runtime_error("Unable to send a vote state with more than 255 voters");
        WriteList<std::uint8_t>(stream, state.voters, [](TcpStream& s, const Voter& voter) {
            WriteWideString(s, voter.name);
            WriteU8(s, voter.vote);
        });
    }

    void Read(TcpStream& stream, PatchFileEntry& entry)
    {
        ReadU8(stream, entry.kind);
        ReadWideString(stream, entry.name);
        ReadU32(stream, entry.size);
        ReadRaw(stream, entry.digest.data(), entry.digest.size());
    }

    void Write(TcpStream& stream, const PatchFileEntry& entry)
    {
        WriteU8(stream, entry.kind);
        WriteWideString(stream, entry.name);
        WriteU32(stream, entry.size);
        WriteRaw(stream, entry.digest.data(), entry.digest.size());
    }

    void Read(TcpStream& stream, PatchFileList& list)
    {
        ReadWideString(stream, list.name);
        // The count here is 32 bits wide, so the guard matters more: at 39 bytes or more per
        // entry, a count of 1000 is believable only with at least 39000 bytes received.
        ReadList<std::uint32_t>(stream, list.entries, PatchFileEntryMinimumSize,
                                [](TcpStream& s, PatchFileEntry& entry) { Read(s, entry); });
    }

    void Write(TcpStream& stream, const PatchFileList& list)
    {
        WriteWideString(stream, list.name);
        WriteList<std::uint32_t>(stream, list.entries, [](TcpStream& s, const PatchFileEntry& entry) { Write(s, entry); });
    }

    void Read(TcpStream& stream, PatchRequestBody& body)
    {
        // The digest has a fixed length and comes first, so it needs no length of its own.
        ReadRaw(stream, body.digest.data(), body.digest.size());
        ReadWideString(stream, body.first);
        ReadWideString(stream, body.second);
    }

    void Write(TcpStream& stream, const PatchRequestBody& body)
    {
        WriteRaw(stream, body.digest.data(), body.digest.size());
        WriteWideString(stream, body.first);
        WriteWideString(stream, body.second);
    }
}
