#include "network/packet.h"

#include <optional>
#include <string>
#include <vector>

#include <algorithm>

#include "utility/byte_order.h"
#include "utility/string_conversion.h"

namespace Network
{
    void Packet::Write(TcpStream& stream) const { WriteU8(stream, id); }

    bool PacketReceiver::Receive(std::uint8_t id, TcpStream& stream)
    {
        if (id == 0)
        {
            handler->HandlePacket(stream, nullptr);
            return true;
        }
        std::unique_ptr<Packet> packet = CreatePacket(id, stream);
        if (!packet)
            return false;
        if (stream.IsUnderflow())
            return true;
        stream.MarkMessageRead();
        handler->HandlePacket(stream, std::move(packet));
        return true;
    }

    void AddPacketReceiver(PacketReceiver* receiver, PacketReceiverList& list)
    {
        list.receivers.insert(list.receivers.begin(), receiver);
    }

    void RemovePacketReceiver(PacketReceiver* receiver, PacketReceiverList& list)
    {
        std::erase(list.receivers, receiver);
    }

    bool ReadPacket(TcpStream& stream, PacketReceiverList& list)
    {
        std::uint8_t id = 0;
        stream.Read(&id, 1);
        if (stream.IsUnderflow())
        {
            stream.Rewind();
            return false;
        }
        bool taken = false;
        stream.ClearMessageRead();
        try
        {
            for (PacketReceiver* receiver : list.receivers)
            {
                if (receiver->Receive(id, stream))
                {
                    taken = true;
                    break;
                }
            }
        }
        catch (const DeserialisationFailure&)
        {
            // The framing broke: the connection ends, nothing more is read.
            throw;
        }
        catch (...)
        {
            // A whole message whose handler failed has been handled: were it left uncommitted, the
            // rewind after the next incomplete message would hand it to the handler again. A
            // reader that failed part-way leaves the end of its record unknown: the stream goes
            // back to the message's id, so that nothing of its tail is ever taken for a message.
            if (stream.IsMessageRead() && !stream.IsUnderflow())
                stream.Commit();
            else
                stream.Rewind();
            throw;
        }
        if (!taken)
            throw DeserialisationFailure("Unable to deserialise packet with pid " + std::to_string(id), &stream);
        if (stream.IsUnderflow())
        {
            if (stream.FreeSpace() != 0)
            {
                stream.Rewind();
                return false;
            }
            throw DeserialisationFailure("Received a packet that is too large to deserialise", &stream);
        }
        stream.Commit();
        return true;
    }

    void ReceivePackets(TcpStream& stream, PacketReceiverList& list)
    {
        while (ReadPacket(stream, list))
        {
        }
        if (!stream.IsReceiveOpen())
        {
            // A copy: a handler may change the list while it hears of the close.
            const std::vector<PacketReceiver*> receivers = list.receivers;
            for (PacketReceiver* receiver : receivers)
                receiver->Receive(0, stream);
        }
    }

    namespace
    {
        // True when the elements have arrived; false (underflow set) while more can still come;
        // null when no message could hold them.
        std::optional<bool> CountArrived(TcpStream& stream, std::uint64_t count, std::size_t minimumSize)
        {
            const std::uint64_t needed = count * minimumSize;
            if (needed <= stream.Buffered())
                return true;
            if (stream.ConsumedOfMessage() + needed > TcpStream::RingSize - 1)
                return std::nullopt;
            stream.SetUnderflow();
            return false;
        }
    }

    bool CountFitsSlow(TcpStream& stream, std::uint64_t count, std::size_t minimumSize)
    {
        if (const std::optional<bool> arrived = CountArrived(stream, count, minimumSize))
            return *arrived;
        throw DeserialisationFailure("Received a packet that is too large to deserialise", &stream);
    }

    bool CountFitsSlow(TcpStream& stream, std::uint64_t count, std::size_t minimumSize, const char* record, const char* field)
    {
        if (const std::optional<bool> arrived = CountArrived(stream, count, minimumSize))
            return *arrived;
        throw DeserialisationFailure(std::string(record) + ": " + field + " count " + std::to_string(count) + " is larger than a message can hold",
                                     &stream);
    }

    void ReadI16(TcpStream& stream, std::int16_t& value)
    {
        std::uint16_t raw = 0;
        ReadU16(stream, raw);
        if (!stream.IsUnderflow())
            value = static_cast<std::int16_t>(raw);
    }

    void ReadI32(TcpStream& stream, std::int32_t& value)
    {
        std::uint32_t raw = 0;
        ReadU32(stream, raw);
        if (!stream.IsUnderflow())
            value = static_cast<std::int32_t>(raw);
    }

    void ReadRaw(TcpStream& stream, void* destination, std::size_t length) { stream.Read(destination, length); }

    void ReadWideString(TcpStream& stream, std::wstring& value)
    {
        std::uint16_t count = 0;
        ReadU16(stream, count);
        if (stream.IsUnderflow() || !CountFits(stream, count, 2))
            return;
        if (count == 0)
        {
            value.clear();
            return;
        }
        // Converted where the bytes lie, into the string's own room: a text read again and again
        // (an object's type path each time one is made) takes no memory once the room is there. Only
        // text across the ring's end is copied out first: onto the stack when it is short (every
        // type path), so that the ring's end reaching one mid-play takes nothing from the heap, and
        // otherwise into the thread's scratch, made as large as a count allows by the first.
        const std::size_t length = static_cast<std::size_t>(count) * 2;
        const std::uint8_t* bytes = stream.Take(length);
        std::uint8_t local[1024];
        if (bytes == nullptr)
        {
            std::uint8_t* room = local;
            if (length > sizeof local)
            {
                thread_local std::vector<std::uint8_t> scratch;
                if (scratch.empty())
                    scratch.resize(std::size_t{0xFFFF} * 2);
                room = scratch.data();
            }
            bytes = stream.ReadView(length, room);
        }
        if (bytes != nullptr)
            Utility::AssignFromUtf16LE(bytes, length, value);
    }

    void ReadU16List8(TcpStream& stream, std::vector<std::uint16_t>& values)
    {
        ReadList<std::uint8_t>(stream, values, 2, [](TcpStream& s, std::uint16_t& v) { ReadU16(s, v); });
    }

    void WriteU8(TcpStream& stream, std::uint8_t value) { stream.Write(&value, 1); }

    void WriteU16(TcpStream& stream, std::uint16_t value)
    {
        std::uint8_t bytes[2];
        Utility::WriteBE16(bytes, value);
        stream.Write(bytes, 2);
    }

    void WriteU32(TcpStream& stream, std::uint32_t value)
    {
        std::uint8_t bytes[4];
        Utility::WriteBE32(bytes, value);
        stream.Write(bytes, 4);
    }

    void WriteI16(TcpStream& stream, std::int16_t value) { WriteU16(stream, static_cast<std::uint16_t>(value)); }
    void WriteI32(TcpStream& stream, std::int32_t value) { WriteU32(stream, static_cast<std::uint32_t>(value)); }
    void WriteRaw(TcpStream& stream, const void* source, std::size_t length) { stream.Write(source, length); }

    void WriteWideString(TcpStream& stream, const std::wstring& value)
    {
        const std::u16string units = Utility::ToUtf16(value);
        // A count only has 16 bits; a longer text is cut rather than sent with a count that lies.
        const std::size_t count = std::min<std::size_t>(units.size(), 0xFFFF);
        WriteU16(stream, static_cast<std::uint16_t>(count));
        std::uint8_t pair[2];
        for (std::size_t i = 0; i < count; ++i)
        {
            Utility::WriteLE16(pair, static_cast<std::uint16_t>(units[i]));
            stream.Write(pair, 2);
        }
    }

    void WriteU16List8(TcpStream& stream, const std::vector<std::uint16_t>& values)
    {
        WriteList<std::uint8_t>(stream, values, [](TcpStream& s, std::uint16_t v) { WriteU16(s, v); });
    }

    void ByteMessage::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteU8(stream, value);
    }

    std::unique_ptr<ByteMessage> ByteMessage::Read(std::uint8_t id, TcpStream& stream)
    {
        auto message = std::make_unique<ByteMessage>(id);
        ReadU8(stream, message->value);
        return message;
    }

    void U32Message::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteU32(stream, value);
    }

    std::unique_ptr<U32Message> U32Message::Read(std::uint8_t id, TcpStream& stream)
    {
        auto message = std::make_unique<U32Message>(id);
        ReadU32(stream, message->value);
        return message;
    }
}
