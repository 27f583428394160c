/*
 * Sets up and tears down the process-wide state that game object tests need: the metadata files,
 * the object type register with its kinds and their component factories, and the hook for load
 * errors. TypeEnvironment installs the files before the kinds and the kinds before its own
 * factories, and takes the factories and kinds down in reverse, so one has to exist before a test
 * loads a type. TestWorld supplies the map and registry, and ServerObject makes an object in a
 * world from a hand-built creation record.
 */
#include "game_test_support.h"

#include "game/components/base_events.h"
#include "game/script/script_commands.h"
#include "game/script/zuro.h"
#include "network/packet.h"
#include "utility/string_conversion.h"

namespace GameTest
{
    ClientObjectKind::ClientObjectKind() : register_(Game::GetGameObjectRegister()), registry_(std::make_unique<Game::ComponentRegistry>())
    {
        factories_.push_back(std::make_unique<GenericFactory<Game::Components::BaseEventsType>>(*registry_, "BaseEvents"));
        Game::AddClientWorldComponentFactories(*registry_, factories_);
        Game::RegisterScriptCommands(Game::ClientScriptCommandsBegin(), Game::ClientScriptCommandsEnd());
        Game::ObjectTypeKinds& kinds = register_->GetKinds();
        kinds.secondKind = L"otc";
        kinds.secondRegistry = registry_.get();
    }

    ClientObjectKind::~ClientObjectKind()
    {
        // The register can live on through other handles and holds a raw pointer to the registry,
        // so that pointer is cleared first. The factories go next, while the registry they were
        // made with still exists.
        Game::ObjectTypeKinds& kinds = register_->GetKinds();
        kinds.secondKind.clear();
        kinds.secondRegistry = nullptr;
        factories_.clear();
        registry_.reset();
        register_.Release();
    }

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

    TypeEnvironment::TypeEnvironment() : TypeEnvironment(Data::Testing::SampleDataFiles()) {}

    TypeEnvironment::TypeEnvironment(const Data::Testing::DataFiles& tables) : data(tables)
    {
        // Load errors are what these tests look at; keep them out of the output.
        Resource::SetErrorReportHook([](const std::exception&) {});
        Game::SetMetadataFiles(&files);
        AddFile(Game::GameObjectRegister::ResourcePath, L"");
        // Object types that come with the content files (the sample area's critters) load as the
        // content's own do.
        for (const auto& [path, bytes] : tables)
            if ((path.ends_with(L".ot") || path.ends_with(L".otc")) && !bytes.empty())
            {
                // FF FE is the UTF-16 little-endian byte order mark. Its two bytes are skipped, so
                // a 10-byte file with a mark gives 4 characters.
                const bool mark = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
                AddFile(path, Utility::FromUtf16LE(bytes.data() + (mark ? 2 : 0), bytes.size() - (mark ? 2 : 0)));
            }
        objectKind = std::make_unique<Game::RegisterObjectKind>();
        clientKind = std::make_unique<ClientObjectKind>();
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
        // Destroying the objects in the destructor body means they still find a whole TestWorld,
        // with its map and its overrides, while they go.
        registry.DestroyAll();
    }

    Game::GameObject* ServerObject(Game::World& world, Game::GameObjectTypeHandle type, std::uint32_t id, Utility::Point cell, const Bytes& rest)
    {
        Bytes record;
        // The order must match what the creation reader expects. Numbers are big-endian except the
        // flag word, which goes least significant byte first.
        record.u32(id).u8(0).i32(cell.x).i32(cell.y).f32(0.0f).le32(0).f32(1.0f);
        record.data.insert(record.data.end(), rest.data.begin(), rest.data.end());
        StreamPair pair;
        pair.Feed(record.data);
        return world.CreateGameObjectFromStream(std::move(type), *pair.stream);
    }
}
