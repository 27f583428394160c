#pragma once
// A small world for game tests: metadata files in memory, the "ot"/"otc" kinds with a few test
// component types, a tile map and a registry.

#include <bit>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "utility/string_conversion.h"
#include "data/sample_data.h"
#include "object_model/component.h"
#include "game/game_object.h"
#include "game/components/world_component_factories.h"
#include "game/game_object_register.h"
#include "game/object_registry.h"
#include "network/stream_pair.h"
#include "network/tcp_stream.h"
#include "resource/manager.h"
#include "tile_map/client_tile_map.h"

namespace GameTest
{
    class MemoryFiles : public Game::MetadataFiles
    {
    public:
        bool Exists(const std::wstring& path) override { return files.contains(path); }
        std::unique_ptr<std::wistream> Open(const std::wstring& path) override
        {
            auto it = files.find(path);
            if (it == files.end())
                return nullptr;
            return std::make_unique<std::wistringstream>(it->second);
        }
        std::map<std::wstring, std::wstring> files;
    };

    // A component type with one parameter of each kind, recording the data rows it was completed from.
    class TestType : public Game::ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override
        {
            if (name != "flag")
                return false;
            flag = value;
            return true;
        }
        bool SetFloat(const std::string& name, float value) override
        {
            if (name != "speed")
                return false;
            speed = value;
            return true;
        }
        bool SetInt(const std::string& name, std::int32_t value) override
        {
            if (name != "count")
                return false;
            count = value;
            return true;
        }
        bool SetString(const std::string& name, const std::wstring& value) override
        {
            if (name != "text")
                return false;
            text = value;
            return true;
        }
        void AddRequiredComponents(std::vector<std::string>& names) const override
        {
            for (const std::string& name : required)
                names.push_back(name);
        }

        bool flag = false;
        float speed = 0.0f;
        std::int32_t count = 0;
        std::wstring text;
        std::vector<std::string> required;
        std::vector<std::wstring> dataRows;
    };

    // Counts what the registry does to it.
    class TestComponent : public Game::NetworkedComponent
    {
    public:
        TestComponent(Game::Object& owner, const TestType& type) : NetworkedComponent(owner), type(&type) {}
        void OnWake() override { ++wakes; }
        void OnSleep() override { ++sleeps; }
        void Update(float dt) override
        {
            ++updates;
            if (onUpdate)
                onUpdate(GetGameObject(), dt);
        }
        void ReadChanges(Network::TcpStream& stream) override;

        const TestType* type;
        int wakes = 0;
        int sleeps = 0;
        int updates = 0;
        std::uint32_t lastChange = 0;
        std::function<void(Game::GameObject&, float)> onUpdate;
    };

    class TestFactory : public Game::ComponentTypeFactory
    {
    public:
        TestFactory(Game::ComponentRegistry& registry, const char* name, std::vector<std::string> required = {})
            : ComponentTypeFactory(registry, name), requires_(std::move(required))
        {
        }
        Game::ComponentType* CreateType(Game::ObjectType& owner) const override
        {
            auto* type = new TestType(owner);
            type->required = requires_;
            return type;
        }
        void ApplyDataRow(Game::ComponentType& type, const std::wstring& path) const override
        {
            static_cast<TestType&>(type).dataRows.push_back(path);
        }

    private:
        std::vector<std::string> requires_;
    };

    // Installs the files and kinds; everything cached is dropped again at the end.
    // The object core's client kind "otc" for these tests: "BaseEvents" and the core's client
    // components (ObjectSpawner, ProximityTrigger, the Targetable flags), without the client
    // object library above the core.
    template <typename Type>
    class GenericFactory : public Game::ComponentTypeFactory
    {
    public:
        GenericFactory(Game::ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
        Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new Type(owner); }
    };

    class ClientObjectKind
    {
    public:
        ClientObjectKind();
        ~ClientObjectKind();
        ClientObjectKind(const ClientObjectKind&) = delete;
        ClientObjectKind& operator=(const ClientObjectKind&) = delete;

        Game::ComponentRegistry& GetRegistry() { return *registry_; }

    private:
        Game::GameObjectRegisterHandle register_;
        std::unique_ptr<Game::ComponentRegistry> registry_;
        Game::ComponentFactoryList factories_;
    };

    class TypeEnvironment
    {
    public:
        TypeEnvironment();
        // With these game-data tables in place of the sample ones.
        explicit TypeEnvironment(const Data::Testing::DataFiles& tables);
        ~TypeEnvironment();

        void AddFile(const std::wstring& path, const std::wstring& text) { files.files[path] = text; }
        // A type's "ot" file: version, extends and the sections given.
        void AddType(const std::wstring& path, const std::wstring& body, const std::wstring& base = L"nothing", const std::wstring& kind = L"ot")
        {
            AddFile(path + L"." + kind, L"version 2\nextends \"" + base + L"\"\n" + body);
        }
        Game::GameObjectTypeHandle Load(const std::wstring& path) { return Game::GetObjectType(path); }

        // The game-data tables of the sample content, from a pack that is current meanwhile.
        Data::Testing::DataPack data;
        MemoryFiles files;
        std::unique_ptr<Game::RegisterObjectKind> objectKind;
        std::unique_ptr<ClientObjectKind> clientKind;
        std::vector<std::unique_ptr<TestFactory>> factories;
    };

    class TestWorld : public Game::World
    {
    public:
        explicit TestWorld(std::uint32_t width = 4, std::uint32_t height = 4);
        ~TestWorld() override;
        Terrain::TileMap& GetTileMap() override { return map; }
        Game::ObjectRegistry& GetRegistry() override { return registry; }
        const AreaDescription* GetArea() const override { return area ? &*area : nullptr; }
        Game::GameObject* GetLocalPlayer() const override { return localPlayer; }

        Terrain::ClientTileMap map;
        Game::ObjectRegistry registry;
        std::optional<AreaDescription> area;
        Game::GameObject* localPlayer = nullptr;
    };
}

namespace GameTest
{
    // A stream over one end of a socket pair: bytes fed at the other end arrive on Receive, and
    // what the stream sends can be collected there.
    using StreamPair = Fixtures::StreamPair;

    // Big-endian record builder.
    struct Bytes
    {
        Bytes& u8(std::uint8_t v) { data.push_back(v); return *this; }
        Bytes& u16(std::uint16_t v)
        {
            data.push_back(static_cast<std::uint8_t>(v >> 8));
            data.push_back(static_cast<std::uint8_t>(v));
            return *this;
        }
        Bytes& u32(std::uint32_t v)
        {
            for (int s = 24; s >= 0; s -= 8)
                data.push_back(static_cast<std::uint8_t>(v >> s));
            return *this;
        }
        Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
        Bytes& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
        // Flag words travel least significant byte first.
        Bytes& le32(std::uint32_t v)
        {
            for (int s = 0; s < 32; s += 8)
                data.push_back(static_cast<std::uint8_t>(v >> s));
            return *this;
        }
        std::vector<std::uint8_t> data;
    };

    // An object of the server, built from its creation record as the replication handler builds
    // one: the id, no links, the Positioned state at the cell, then `rest` (the states of the type's
    // other networked components, in type order).
    Game::GameObject* ServerObject(Game::World& world, Game::GameObjectTypeHandle type, std::uint32_t id, Utility::Point cell, const Bytes& rest = {});
}
