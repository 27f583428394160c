#include "game_test_support.h"

#include "network/packet.h"

namespace GameTest
{
    Game::Component* TestType::CreateComponent(Game::Object& owner) const
    {
        return new TestComponent(owner, *this);
    }

    void TestComponent::ReadChanges(Network::TcpStream& stream)
    {
        std::uint32_t value = 0;
        Network::ReadU32(stream, value);
        if (!stream.IsUnderflow())
            lastChange = value;
    }

    TypeEnvironment::TypeEnvironment()
    {
        // Load errors are what these tests look at; keep them out of the output.
        Resource::SetErrorReportHook([](const std::exception&) {});
        Game::SetMetadataFiles(&files);
        AddFile(Game::GameObjectRegister::ResourcePath, L"");
        objectKind = std::make_unique<Game::RegisterObjectKind>();
        clientKind = std::make_unique<Game::RegisterClientObjectKind>();
        factories.push_back(std::make_unique<TestFactory>(objectKind->GetRegistry(), "Test"));
        factories.push_back(std::make_unique<TestFactory>(objectKind->GetRegistry(), "Other"));
        factories.push_back(std::make_unique<TestFactory>(objectKind->GetRegistry(), "Needy", std::vector<std::string>{"Test"}));
        factories.push_back(std::make_unique<TestFactory>(clientKind->GetRegistry(), "Client"));
    }

    TypeEnvironment::~TypeEnvironment()
    {
        factories.clear();
        clientKind.reset();
        objectKind.reset();
        Resource::Manager::CollectGarbage(0);
        Game::SetMetadataFiles(nullptr);
        Resource::SetErrorReportHook(nullptr);
        Game::TemporaryStrings().clear();
    }

    TestWorld::TestWorld(std::uint32_t width, std::uint32_t height) : map(this)
    {
        map.Resize(width, height);
        map.BuildPathing();
    }

    TestWorld::~TestWorld()
    {
        registry.DestroyAll();
    }
}

#include <sys/socket.h>
#include <unistd.h>

namespace GameTest
{
    StreamPair::StreamPair()
    {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            throw std::runtime_error("socketpair failed");
        stream = std::make_unique<Network::TcpStream>(fds[0]);
        peer_ = fds[1];
    }

    StreamPair::~StreamPair()
    {
        stream.reset();
        close(peer_);
    }

    void StreamPair::Feed(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size())
        {
            const ssize_t n = send(peer_, bytes.data() + sent, bytes.size() - sent, 0);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
        if (!bytes.empty())
            stream->Receive();
    }

    std::vector<std::uint8_t> StreamPair::Sent()
    {
        stream->Flush(true);
        std::vector<std::uint8_t> bytes(4096);
        const ssize_t n = recv(peer_, bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
}
