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

        void U8(std::uint8_t value)
        {
            Reserve(1);
            buffer_[fill_++] = value;
        }
        void U16(std::uint16_t value)
        {
            Reserve(2);
            Utility::WriteBE16(buffer_ + fill_, value);
            fill_ += 2;
        }
        void U32(std::uint32_t value)
        {
            Reserve(4);
            Utility::WriteBE32(buffer_ + fill_, value);
            fill_ += 4;
        }
        void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }

        // Hands what is buffered to the stream. The owner calls it once the record is written; what
        // is still buffered when an exception abandons the writer never reaches the stream.
        void Flush();

    private:
        void Reserve(std::size_t length)
        {
            if (fill_ + length > sizeof buffer_)
                Flush();
        }

        Network::TcpStream* stream_;
        std::size_t fill_ = 0;
        std::uint8_t buffer_[1024];
    };
}
