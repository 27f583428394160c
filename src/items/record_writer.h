#pragma once
// Writes an item record into a small buffer and hands it to the stream in whole stretches: one
// stream write per record (or per full buffer) instead of one per field. The bytes reach the
// stream in the same order and encoding as the field writers of the network layer give them.

#include <cstddef>
#include <cstdint>

#include "utility/byte_order.h"

namespace Network
{
    class TcpStream;
}

namespace Items
{
    class RecordWriter
    {
    public:
        explicit RecordWriter(Network::TcpStream& stream) : stream_(&stream) {}
        RecordWriter(const RecordWriter&) = delete;
        RecordWriter& operator=(const RecordWriter&) = delete;

        // Each writer moves the fill mark before it stores the bytes: a byte store may alias the
        // mark, so storing it last would cost a reload of the mark per field.
        void U8(std::uint8_t value) { *Take(1) = value; }
        void U16(std::uint16_t value) { Utility::WriteBE16(Take(2), value); }
        void U32(std::uint32_t value) { Utility::WriteBE32(Take(4), value); }
        void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }

        // Hands what is buffered to the stream. The owner calls it once the record is written; what
        // is still buffered when an exception abandons the writer never reaches the stream.
        void Flush();

    private:
        // Room for length bytes: the place to store them, with the fill mark already past them.
        std::uint8_t* Take(std::size_t length)
        {
            if (fill_ + length > sizeof buffer_)
                Flush();
            const std::size_t at = fill_;
            fill_ = at + length;
            return buffer_ + at;
        }

        Network::TcpStream* stream_;
        std::size_t fill_ = 0;
        std::uint8_t buffer_[1024];
    };
}
