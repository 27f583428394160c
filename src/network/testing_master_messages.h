#pragma once
// Messages of the testing-master connection: the client reports its process id (155, a U32Message)
// and status pairs (154); the master sends key presses (156) and mouse clicks (157).

#include <memory>
#include <string>

#include "network/packet.h"

namespace Network
{
    enum TestingMasterMessageId : std::uint8_t
    {
        TestingMasterStatusId = 154,
        TestingMasterProcessId = 155,
        TestingMasterKeyId = 156,
        TestingMasterClickId = 157,
    };

    class TestingMasterStatus : public Packet
    {
    public:
        TestingMasterStatus(std::wstring name = {}, std::wstring value = {})
            : Packet(TestingMasterStatusId), name(std::move(name)), value(std::move(value)) {}
        void Write(TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<TestingMasterStatus>(*this); }
        static std::unique_ptr<TestingMasterStatus> Read(TcpStream& stream);
        std::wstring name;
        std::wstring value;
    };

    class TestingMasterKey : public Packet
    {
    public:
        TestingMasterKey() : Packet(TestingMasterKeyId) {}
        void Write(TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<TestingMasterKey>(*this); }
        static std::unique_ptr<TestingMasterKey> Read(TcpStream& stream);
        std::uint8_t shift = 0;
        std::uint8_t down = 0;
        std::uint8_t virtualKey = 0;
    };

    class TestingMasterClick : public Packet
    {
    public:
        TestingMasterClick() : Packet(TestingMasterClickId) {}
        void Write(TcpStream& stream) const override;
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<TestingMasterClick>(*this); }
        static std::unique_ptr<TestingMasterClick> Read(TcpStream& stream);
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t unused = 0;
    };
}
