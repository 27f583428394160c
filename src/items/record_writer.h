#pragma once
// Writes an item record field by field into the stream's send buffer and queues it whole: no
// stream call per field. The bytes reach the stream in the same order and encoding as the field
// writers of the network layer give them.

#include <cstddef>
#include <cstdint>

#include "utility/byte_order.h"

namespace Network
{
    class TcpStream;
}

namespace Items
{
    // Fields go straight into the free end of the stream's send buffer when it has room (queued
    // there only by Finish or Flush), else into a small buffer of the writer's own that they hand
    // to the stream's Write.
    class RecordWriter
    {
    public:
        explicit RecordWriter(Network::TcpStream& stream) : stream_(&stream) { Open(); }
        RecordWriter(const RecordWriter&) = delete;
        RecordWriter& operator=(const RecordWriter&) = delete;

        void U8(std::uint8_t value) { *Reserve(1) = value; }
        void U16(std::uint16_t value) { Utility::WriteBE16(Reserve(2), value); }
        void U32(std::uint32_t value) { Utility::WriteBE32(Reserve(4), value); }
        void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }

        // The longest run Reserve gives: a whole mod (key, count and 255 values).
        static constexpr std::size_t MaxRun = 5 + 4 * 255;
        // Room for length bytes (at most MaxRun) in one piece, with the cursor already past them (a
        // byte store may alias the cursor, so moving it last would cost a reload per field): a run
        // of fields is stored without a check per field.
        std::uint8_t* Reserve(std::size_t length)
        {
            if (static_cast<std::size_t>(end_ - cursor_) < length)
                Flush();
            std::uint8_t* at = cursor_;
            cursor_ = at + length;
            return at;
        }

        // Queues what was written on the stream. The owner calls Finish once the record is
        // written; what is written when an exception abandons the writer never reaches the stream.
        void Finish();
        // Finish, then room for more.
        void Flush();

    private:
        // Points the cursor at the stream's send buffer when it has room, else at the own buffer.
        void Open();

        Network::TcpStream* stream_;
        std::uint8_t* begin_ = nullptr;
        std::uint8_t* cursor_ = nullptr;
        std::uint8_t* end_ = nullptr;
        bool direct_ = false;
        std::uint8_t buffer_[MaxRun];
    };
}
