#pragma once
// The connection to a testing master: a program that starts clients with "--testing-master
// host:port", receives their status reports and drives them with key presses and mouse clicks,
// which reach the client window's input queue like real input.

#include <cstdint>
#include <memory>
#include <string>

#include "network/packet.h"

namespace Platform
{
    class InputQueue;
}

namespace Utility
{
    class CommandLine;
}

namespace Client
{
    class TestingMasterConnection : public Network::PacketHandler
    {
    public:
        // Without a connection: statuses go nowhere.
        TestingMasterConnection();
        ~TestingMasterConnection() override;
        TestingMasterConnection(const TestingMasterConnection&) = delete;
        TestingMasterConnection& operator=(const TestingMasterConnection&) = delete;

        // Connects to the master named by "--testing-master" (host:port), blocking until connected or
        // failed; sends the hello. A master that cannot be reached is reported once in a message box.
        void Connect(const Utility::CommandLine& commandLine);
        bool IsConnected() const { return m_stream != nullptr; }

        void SendStatus(const std::wstring& name, const std::wstring& value);

        // Once per frame: one receive, then every complete message from the master is handled; its
        // input goes to the given window's queue. A message not yet complete waits for a later frame.
        void Poll(Platform::InputQueue& window);

        void HandlePacket(Network::TcpStream& stream, std::unique_ptr<Network::Packet> packet) override;

        std::uint32_t GetProcessId() const { return m_processId; }

    private:
        class Receiver;

        Platform::InputQueue* m_window;
        std::unique_ptr<Network::TcpStream> m_stream;
        Network::PacketReceiverList m_receivers;
        std::unique_ptr<Receiver> m_receiver;
        std::uint32_t m_processId = 0;
    };

    // Null before start-up creates it, then never null.
    extern std::unique_ptr<TestingMasterConnection> g_testingMaster;

    // Makes a new connection object from the command line the global one, replacing any previous one.
    void CreateTestingMasterConnection(const Utility::CommandLine& commandLine);
    void DestroyTestingMasterConnection();
}
