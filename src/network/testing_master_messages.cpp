/*
 * Writes and reads the testing-master messages field by field. Write queues the base Packet part
 * before the fields, while Read creates a new message and takes the fields alone, so its caller
 * must already have consumed that first part. A short read still returns an object, and only the
 * stream's underflow flag tells that it is incomplete.
 */
#include "network/testing_master_messages.h"

namespace Network
{
    void TestingMasterStatus::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteWideString(stream, name);
        WriteWideString(stream, value);
    }

    std::unique_ptr<TestingMasterStatus> TestingMasterStatus::Read(TcpStream& stream)
    {
        auto message = std::make_unique<TestingMasterStatus>();
        ReadWideString(stream, message->name);
        ReadWideString(stream, message->value);
        return message;
    }

    void TestingMasterKey::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteU8(stream, shift);
        WriteU8(stream, down);
        WriteU8(stream, virtualKey);
    }

    std::unique_ptr<TestingMasterKey> TestingMasterKey::Read(TcpStream& stream)
    {
        auto message = std::make_unique<TestingMasterKey>();
        ReadU8(stream, message->shift);
        ReadU8(stream, message->down);
        ReadU8(stream, message->virtualKey);
        return message;
    }

    void TestingMasterClick::Write(TcpStream& stream) const
    {
        Packet::Write(stream);
        WriteU32(stream, x);
        WriteU32(stream, y);
        // Sent although unused, so that the fields keep the 12 bytes the reader takes.
        WriteU32(stream, unused);
    }

    std::unique_ptr<TestingMasterClick> TestingMasterClick::Read(TcpStream& stream)
    {
        auto message = std::make_unique<TestingMasterClick>();
        ReadU32(stream, message->x);
        ReadU32(stream, message->y);
        ReadU32(stream, message->unused);
        return message;
    }
}
