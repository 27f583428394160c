#pragma once
// Message framing shared by every TCP protocol: a message is a one-byte id followed by its fields,
// with no length prefix. The receiving side reads the id, lets a factory build the message, lets
// the message read its own fields, and rewinds to the id when the stream runs short so that the
// whole message is read again once more bytes have arrived.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "network/tcp_stream.h"
#include "utility/byte_order.h"
#include "utility/recycled_memory.h"

namespace Network
{
    // Messages come and go several a second for as long as a session lasts: built in recycled memory.
    class Packet : public Utility::RecycledAllocation
    {
    public:
        explicit Packet(std::uint8_t id) : id(id) {}
        virtual ~Packet() = default;
        // Writes the id; each message writes the id and then its fields in order.
        virtual void Write(TcpStream& stream) const;
        virtual std::unique_ptr<Packet> Clone() const = 0;

        std::uint8_t id;

    protected:
        Packet(const Packet&) = default;
        Packet& operator=(const Packet&) = default;
    };

    class PacketHandler
    {
    public:
        virtual ~PacketHandler() = default;
        // Takes ownership of a complete message; a null message means the connection closed.
        virtual void HandlePacket(TcpStream& stream, std::unique_ptr<Packet> packet) = 0;
    };

    class PacketReceiver
    {
    public:
        explicit PacketReceiver(PacketHandler* handler = nullptr) : handler(handler) {}
        virtual ~PacketReceiver() = default;
        // Id 0 is the closed-connection notice; otherwise the factory builds the message and, once
        // it is complete, the handler gets it. False when the id belongs to another receiver.
        virtual bool Receive(std::uint8_t id, TcpStream& stream);
        // The protocol's factory: for a known id, a message with its fields read; otherwise null
        // without reading anything.
        virtual std::unique_ptr<Packet> CreatePacket(std::uint8_t id, TcpStream& stream) = 0;

        PacketHandler* handler;
    };

    // The receivers of one connection; the receiver added last is asked first.
    struct PacketReceiverList
    {
        std::vector<PacketReceiver*> receivers;
    };

    class DeserialisationFailure : public std::runtime_error
    {
    public:
        DeserialisationFailure(const std::string& message, TcpStream* stream) : std::runtime_error(message), stream(stream) {}
        TcpStream* stream;
    };

    void AddPacketReceiver(PacketReceiver* receiver, PacketReceiverList& list);
    void RemovePacketReceiver(PacketReceiver* receiver, PacketReceiverList& list);
    // Reads and dispatches at most one message; true when one was consumed.
    bool ReadPacket(TcpStream& stream, PacketReceiverList& list);
    // Dispatches every complete buffered message, then gives every receiver the closed-connection
    // notice when the peer has closed.
    void ReceivePackets(TcpStream& stream, PacketReceiverList& list);

    // Field encodings: integers big-endian; raw bytes unchanged; a string is a u16 count of UTF-16
    // units followed by the units little-endian.
    // (Inline: records are decoded a field at a time.)
    inline void ReadU8(TcpStream& stream, std::uint8_t& value) { stream.Read(&value, 1); }
    inline void ReadU16(TcpStream& stream, std::uint16_t& value)
    {
        std::uint8_t scratch[2];
        if (const std::uint8_t* bytes = stream.ReadView(2, scratch))
            value = Utility::ReadBE16(bytes);
    }
    inline void ReadU32(TcpStream& stream, std::uint32_t& value)
    {
        std::uint8_t scratch[4];
        if (const std::uint8_t* bytes = stream.ReadView(4, scratch))
            value = Utility::ReadBE32(bytes);
    }
    void ReadI16(TcpStream& stream, std::int16_t& value);
    void ReadI32(TcpStream& stream, std::int32_t& value);
    void ReadRaw(TcpStream& stream, void* destination, std::size_t length);
    void ReadWideString(TcpStream& stream, std::wstring& value);
    void ReadU16List8(TcpStream& stream, std::vector<std::uint16_t>& values);

    void WriteU8(TcpStream& stream, std::uint8_t value);
    void WriteU16(TcpStream& stream, std::uint16_t value);
    void WriteU32(TcpStream& stream, std::uint32_t value);
    void WriteI16(TcpStream& stream, std::int16_t value);
    void WriteI32(TcpStream& stream, std::int32_t value);
    void WriteRaw(TcpStream& stream, const void* source, std::size_t length);
    void WriteWideString(TcpStream& stream, const std::wstring& value);
    void WriteU16List8(TcpStream& stream, const std::vector<std::uint16_t>& values);

    // Guard for a count read from the wire before it sizes anything: true when count elements of
    // at least minimumSize bytes each are buffered. Otherwise the message is incomplete (underflow is
    // set) or, when they could never fit in the ring, the framing is broken and
    // DeserialisationFailure "Received a packet that is too large to deserialise" is raised.
    bool CountFitsSlow(TcpStream& stream, std::uint64_t count, std::size_t minimumSize);
    inline bool CountFits(TcpStream& stream, std::uint64_t count, std::size_t minimumSize)
    {
        return count * minimumSize <= stream.Buffered() || CountFitsSlow(stream, count, minimumSize);
    }
    // The same for a record's own field: the broken framing is told as
    // "<record>: <field> count N is larger than a message can hold".
    bool CountFitsSlow(TcpStream& stream, std::uint64_t count, std::size_t minimumSize, const char* record, const char* field);
    inline bool CountFits(TcpStream& stream, std::uint64_t count, std::size_t minimumSize, const char* record, const char* field)
    {
        return count * minimumSize <= stream.Buffered() || CountFitsSlow(stream, count, minimumSize, record, field);
    }

    // List readers: count of the given width, then the elements through the element reader.
    // The container is sized only for elements whose minimum bytes have arrived.
    template <typename Count, typename T, typename ReadElement>
    void ReadList(TcpStream& stream, std::vector<T>& values, std::size_t minimumElementSize, ReadElement readElement)
    {
        Count count = 0;
        if constexpr (sizeof(Count) == 1)
            ReadU8(stream, count);
        else if constexpr (sizeof(Count) == 2)
            ReadU16(stream, count);
        else
            ReadU32(stream, count);
        if (stream.IsUnderflow() || !CountFits(stream, count, minimumElementSize))
            return;
        values.clear();
        values.resize(count);
        for (T& value : values)
        {
            readElement(stream, value);
            if (stream.IsUnderflow())
                return;
        }
    }

    template <typename Count, typename T, typename WriteElement>
    void WriteList(TcpStream& stream, const std::vector<T>& values, WriteElement writeElement)
    {
        const auto count = static_cast<Count>(values.size());
        if constexpr (sizeof(Count) == 1)
            WriteU8(stream, count);
        else if constexpr (sizeof(Count) == 2)
            WriteU16(stream, count);
        else
            WriteU32(stream, count);
        for (std::size_t i = 0; i < count; ++i)
            writeElement(stream, values[i]);
    }

    // A message's fields as one list that both directions walk: the message gives
    // `template <class M, class Visit> static void Fields(M& message, Visit&& visit)`, which hands each
    // field to `visit` in wire order, and FieldMessage writes and reads by it, so that what a message
    // writes and what it reads cannot drift apart. A field is a byte, a 32-bit number, a wide string,
    // a byte array of fixed size or a counted list of records (Counted).
    template <typename Count, typename Values>
    struct CountedList
    {
        Values& values;
        std::size_t minimumElementSize;
    };
    // A list of records after a count of the given width; see ReadList for the minimum size.
    template <typename Count, typename Values>
    CountedList<Count, Values> Counted(Values& values, std::size_t minimumElementSize)
    {
        return {values, minimumElementSize};
    }

    inline void WriteField(TcpStream& stream, std::uint8_t value) { WriteU8(stream, value); }
    inline void WriteField(TcpStream& stream, std::uint32_t value) { WriteU32(stream, value); }
    inline void WriteField(TcpStream& stream, const std::wstring& value) { WriteWideString(stream, value); }
    template <std::size_t N>
    void WriteField(TcpStream& stream, const std::array<std::uint8_t, N>& bytes)
    {
        WriteRaw(stream, bytes.data(), N);
    }
    template <typename Count, typename Values>
    void WriteField(TcpStream& stream, const CountedList<Count, Values>& list)
    {
        WriteList<Count>(stream, list.values, [](TcpStream& out, const auto& record) { Write(out, record); });
    }

    inline void ReadField(TcpStream& stream, std::uint8_t& value) { ReadU8(stream, value); }
    inline void ReadField(TcpStream& stream, std::uint32_t& value) { ReadU32(stream, value); }
    inline void ReadField(TcpStream& stream, std::wstring& value) { ReadWideString(stream, value); }
    template <std::size_t N>
    void ReadField(TcpStream& stream, std::array<std::uint8_t, N>& bytes)
    {
        ReadRaw(stream, bytes.data(), N);
    }
    template <typename Count, typename T>
    void ReadField(TcpStream& stream, const CountedList<Count, std::vector<T>>& list)
    {
        ReadList<Count>(stream, list.values, list.minimumElementSize, [](TcpStream& in, T& record) { Read(in, record); });
    }

    template <typename Self>
    class FieldMessage : public Packet
    {
    public:
        using Packet::Packet;
        void Write(TcpStream& stream) const override
        {
            Packet::Write(stream);
            Self::Fields(static_cast<const Self&>(*this), [&stream](const auto& field) { WriteField(stream, field); });
        }
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<Self>(static_cast<const Self&>(*this)); }
        static std::unique_ptr<Self> Read(TcpStream& stream) { return ReadInto(std::make_unique<Self>(), stream); }
        // Reads the fields into a message already made (one that takes its id from the factory).
        static std::unique_ptr<Self> ReadInto(std::unique_ptr<Self> message, TcpStream& stream)
        {
            Self::Fields(*message, [&stream](auto&& field) { ReadField(stream, field); });
            return message;
        }
    };

    // Messages that carry one value after the id; each protocol shares them between its ids.
    class ByteMessage : public Packet
    {
    public:
        ByteMessage(std::uint8_t id, std::uint8_t value = 0) : Packet(id), value(value) {}
        void Write(TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<ByteMessage>(*this); }
        static std::unique_ptr<ByteMessage> Read(std::uint8_t id, TcpStream& stream);
        std::uint8_t value;
    };

    class U32Message : public Packet
    {
    public:
        U32Message(std::uint8_t id, std::uint32_t value = 0) : Packet(id), value(value) {}
        void Write(TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<U32Message>(*this); }
        static std::unique_ptr<U32Message> Read(std::uint8_t id, TcpStream& stream);
        std::uint32_t value;
    };
}
