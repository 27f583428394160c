/*
 * Links the client to a controlling program over TCP: status reports go out, while key and click
 * messages come in and are posted to an input queue as window messages. Connect opens the stream
 * and lists the receiver; after that each Poll reads what has arrived, the receiver builds packets
 * from it and HandlePacket posts the input. A null m_stream is the unconnected state, in which
 * SendStatus and Poll return at once.
 */
#include "app/testing_master.h"

#include <unistd.h>

#include "app/command_line.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "network/testing_master_messages.h"
#include "platform/input/input_queue.h"
#include "platform/window/window.h"

namespace Client
{
    std::unique_ptr<TestingMasterConnection> g_testingMaster;

    // Builds the two messages the master sends.
    class TestingMasterConnection::Receiver : public Network::PacketReceiver
    {
    public:
        using Network::PacketReceiver::PacketReceiver;
        std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
        {
            switch (id)
            {
            case Network::TestingMasterKeyId:
                return Network::TestingMasterKey::Read(stream);
            case Network::TestingMasterClickId:
                return Network::TestingMasterClick::Read(stream);
            default:
                return nullptr;
            }
        }
    };

    // The window pointer starts at the platform's own queue, so it is valid even before the first
    // Poll replaces it.
    TestingMasterConnection::TestingMasterConnection() : m_window(&Platform::GetInputQueue()), m_receiver(std::make_unique<Receiver>(this))
    {
    }

    // Defined here because destroying m_receiver needs the complete Receiver type, which the
    // header only declares.
    TestingMasterConnection::~TestingMasterConnection() = default;

    void TestingMasterConnection::Connect(const Utility::CommandLine& commandLine)
    {
        // The old connection goes first, so every early return below leaves the object
        // unconnected, and the receiver is not listed twice after a second Connect.
        m_stream.reset();
        m_receivers.receivers.clear();
        if (!commandLine.IsSet(L"--testing-master"))
            return;
        const std::string address = Utility::ToNarrowString(commandLine.GetValue(L"--testing-master"));
        // Split at the first colon: "localhost:4000" gives host "localhost" and port "4000".
        // Without a colon nothing is tried and no message box appears.
        const std::size_t colon = address.find(':');
        if (colon == std::string::npos)
            return;
        const std::string host = address.substr(0, colon);
        const std::string port = address.substr(colon + 1);
        m_processId = static_cast<std::uint32_t>(::getpid());

        // Held in a local until it is known to be connected, since IsConnected only checks that
        // m_stream is set.
        auto stream = std::make_unique<Network::TcpStream>(host, port, false);
        if (!stream->IsConnected())
        {
            Platform::ShowMessageBox("Error", "Unable to connect");
            return;
        }
        m_stream = std::move(stream);
        Network::AddPacketReceiver(m_receiver.get(), m_receivers);
        Network::U32Message(Network::TestingMasterProcessId, m_processId).Write(*m_stream);
        m_stream->Flush(false);
    }

    void TestingMasterConnection::SendStatus(const std::wstring& name, const std::wstring& value)
    {
        if (!m_stream)
            return;
        Network::TestingMasterStatus(name, value).Write(*m_stream);
        m_stream->Flush(false);
    }

    void TestingMasterConnection::Poll(Platform::InputQueue& window)
    {
        if (!m_stream)
            return;
        // Stored before the packets are processed, because HandlePacket is not passed a queue and
        // posts to this one.
        m_window = &window;
        m_stream->Receive();
        try
        {
            Network::ReceivePackets(*m_stream, m_receivers);
        }
        catch (const Network::DeserialisationFailure& failure)
        {
            // Bytes we cannot frame: nothing after them can be read either.
            LOG_WARN(L"Testing master sent a message that cannot be read (" << Utility::ToWideString(failure.what())
                                                                              << L"); closing the connection");
            // With the stream gone as well, later calls of Poll and SendStatus do nothing until
            // Connect succeeds again.
            m_receivers.receivers.clear();
            m_stream.reset();
        }
    }

    void TestingMasterConnection::HandlePacket(Network::TcpStream&, std::unique_ptr<Network::Packet> packet)
    {
        if (!packet)
            return; // the master closed the connection; later statuses simply go nowhere
        Platform::InputQueue& window = *m_window;
        if (packet->id == Network::TestingMasterKeyId)
        {
            const auto& key = static_cast<const Network::TestingMasterKey&>(*packet);
            // A shifted key holds Shift from its press to its release; the keys go with the
            // messages, so a key and its release waiting for the same pass still read Shift held.
            Platform::KeyboardState::Keys keys = window.PostedKeys();
            // The generic Shift and both sided keys change together, so code asking for any of
            // them gets the same answer. An unshifted key leaves them as the queue last had them.
            if (key.shift != 0)
                keys[Platform::Key::kShift] = keys[Platform::Key::kLeftShift] = keys[Platform::Key::kRightShift] = key.down != 0 ? 0x80 : 0;
            if (key.down != 0)
                window.PostKey(Platform::Message::kKeyDown, key.virtualKey, 0, keys);
            else
                window.PostKey(Platform::Message::kKeyUp, key.virtualKey, static_cast<Platform::LParam>(0xC0000001u), keys);
        }
        else if (packet->id == Network::TestingMasterClickId)
        {
            const auto& click = static_cast<const Network::TestingMasterClick&>(*packet);
            // Packs y above the low 16 bits and x into them: x = 100, y = 50 gives 50 * 65536 +
            // 100 = 3276900.
            const auto point = static_cast<Platform::LParam>(static_cast<std::uint32_t>((click.y << 16) | click.x));
            // Set before posting, so that code reading the cursor state instead of the message
            // finds the same point.
            Platform::GetCursorState().Set(std::int16_t(click.x), std::int16_t(click.y));
            window.Post(Platform::Message::kMouseMove, 0, point);
            window.Post(Platform::Message::kLeftButtonDown, Platform::kMouseLeftButton, point);
            window.Post(Platform::Message::kLeftButtonUp, 0, point);
        }
    }

    void CreateTestingMasterConnection(const Utility::CommandLine& commandLine)
    {
        // Connected before the old object is destroyed, so the global stays usable while Connect
        // blocks. It is installed even when unconnected.
        auto connection = std::make_unique<TestingMasterConnection>();
        connection->Connect(commandLine);
        DestroyTestingMasterConnection();
        g_testingMaster = std::move(connection);
    }

    void DestroyTestingMasterConnection()
    {
        // Leaves the pointer null; the frame callbacks test it before use.
        g_testingMaster.reset();
    }
}
