#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "actions/action_registry.h"
#include "utility/hash_name.h"
#include "actions/register_actions.h"
#include "animation/animated_object_register.h"
#include "game/client/client_actor.h"
#include "app/object_kinds.h"
#include "data/item_type_register.h"
#include "game/game_object_register.h"
#include "pack/pack_builder.h"
#include "renderer/light_kinds.h"
#include "renderer/mesh_light.h"
#include "resource/manager.h"
#include "sample_area.h"
#include "skills/camera_smoothing.h"
#include "skills/register_skills.h"
#include "client_world/client_world.h"
#include "utility/string_conversion.h"
#include "tests/fixtures/data/sample_data.h"

namespace
{
    // What main's step 18 registers: the client's action names, so that the server's actions find
    // their factories in the running client and not only in tests.
    TEST(ObjectKinds, MainsRegistrationFillsTheActionRegistry)
    {
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
        Skills::Testing::ResetSkillRegistrations();
        for (const char* name : {"Move", "DoNothing", "Interaction", "GroundSlam", "Vulnerability", "FireStorm"})
            ASSERT_EQ(Actions::FindActionFactory(Actions::HashName(name), 0), nullptr) << name;
        Client::RegisterObjectKinds();
        for (const char* name : {"Move", "DoNothing", "Interaction", "GroundSlam", "Vulnerability", "FireStorm"})
            EXPECT_NE(Actions::FindActionFactory(Actions::HashName(name), 0), nullptr) << name;
        // The action classes and the client skill classes, both registered.
        EXPECT_EQ(Actions::RegisteredFactoryCount(), 288u);
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
        Skills::Testing::ResetSkillRegistrations();
    }

    // Each skill of the sample content names an action that main's registration gives a factory: a
    // skill whose action has none is never used (the actor makes no action and no request goes out).
    TEST(ObjectKinds, EverySampleSkillNamesAnActionTheClientRegisters)
    {
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
        Skills::Testing::ResetSkillRegistrations();
        Client::RegisterObjectKinds();
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/tables/ActiveSkills.tsv");
        std::string line;
        ASSERT_TRUE(std::getline(in, line)) << "the table's name";
        ASSERT_TRUE(std::getline(in, line)) << "its columns";
        const auto fields = [](const std::string& row) {
            std::vector<std::string> out;
            std::istringstream cells(row);
            for (std::string cell; std::getline(cells, cell, '\t');)
                out.push_back(cell);
            return out;
        };
        const std::vector<std::string> columns = fields(line);
        const auto column = std::find(columns.begin(), columns.end(), "ActionName");
        ASSERT_NE(column, columns.end());
        const auto index = static_cast<std::size_t>(column - columns.begin());
        std::size_t skills = 0;
        while (std::getline(in, line))
        {
            const std::vector<std::string> row = fields(line);
            ASSERT_GT(row.size(), index) << line;
            const std::uint16_t key = Actions::HashName(row[index]);
            EXPECT_TRUE(Actions::FindActionFactory(key, 0) != nullptr || Actions::FindActionFactory(key, 1) != nullptr)
                << row.front() << " names the action " << row[index];
            ++skills;
        }
        EXPECT_GE(skills, 3u);
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
        Skills::Testing::ResetSkillRegistrations();
    }

    // Main's registration lets the skill classes reach the client world's smooth-camera flag, which
    // the in-game camera reads; a world that is not the client's takes nothing.
    TEST(ObjectKinds, MainsRegistrationHandsTheSkillsTheClientWorldsCameraFlag)
    {
        Skills::InstallCameraSmoothing({});
        Client::ClientWorld world;
        EXPECT_FALSE(Skills::SetCameraSmoothing(world, true)) << "nothing installed yet";
        EXPECT_FALSE(world.cameraSmoothing);
        Client::RegisterObjectKinds();
        EXPECT_TRUE(Skills::SetCameraSmoothing(world, true));
        EXPECT_TRUE(world.cameraSmoothing);
        EXPECT_TRUE(Skills::SetCameraSmoothing(world, false));
        EXPECT_FALSE(world.cameraSmoothing);
        struct ServerSide final : Game::World
        {
            Terrain::TileMap& GetTileMap() override { throw std::logic_error("no map"); }
            Game::ObjectRegistry& GetRegistry() override { throw std::logic_error("no registry"); }
        } other;
        EXPECT_FALSE(Skills::SetCameraSmoothing(other, true));
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
        Skills::Testing::ResetSkillRegistrations();
    }

    // The sample tables and a game-object register file, as the start-up packs hold them.
    Data::Testing::DataFiles StartUpFiles()
    {
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        files[Game::GameObjectRegister::ResourcePath] = Fixtures::Utf16Text(L"Metadata/Hero\r\nMetadata/Crate\r\n");
        return files;
    }

    const Game::ComponentRegistry* ItemKind(const Items::ItemTypeRegister& items, std::wstring_view name)
    {
        for (const Items::ItemTypeRegister::Kind& kind : items.Kinds())
            if (kind.name == name)
                return kind.registry;
        return nullptr;
    }

    class ObjectKindScopes : public ::testing::Test
    {
    protected:
        ObjectKindScopes() { Resource::SetErrorReportHook([this](const std::exception& e) { reported += e.what(); }); }
        ~ObjectKindScopes() override
        {
            Resource::SetErrorReportHook(nullptr);
            Data::Testing::CollectUnusedTables();
        }

        // Nothing of the scopes stays installed in the three registers (a register that cannot be
        // loaded from this pack holds nothing either).
        static void ExpectNothingInstalled()
        {
            try
            {
                EXPECT_EQ(ItemKind(*Data::GetItemTypeRegister(), L"ot"), nullptr);
                EXPECT_EQ(ItemKind(*Data::GetItemTypeRegister(), L"otc"), nullptr);
            }
            catch (const std::exception&)
            {
            }
            try
            {
                const Game::GameObjectRegisterHandle objects = Game::GetGameObjectRegister();
                EXPECT_EQ(objects->GetKinds().firstRegistry, nullptr);
                EXPECT_EQ(objects->GetKinds().secondRegistry, nullptr);
            }
            catch (const std::exception&)
            {
            }
            EXPECT_EQ(Animation::GetAnimatedObjectRegister()->serverKind.registry, nullptr);
            EXPECT_EQ(Animation::GetAnimatedObjectRegister()->clientKind.registry, nullptr);
        }

        std::string reported;
    };

    // Main's registration installs what the client animated-object kind draws with: its scope then
    // holds the drawing components, and mesh lights have a maker.
    TEST_F(ObjectKindScopes, MainsRegistrationFillsTheClientAnimatedKind)
    {
        Client::RegisterObjectKinds();
        // Mesh lights are the renderer's light kinds, placed where the record says.
        Renderer::MeshLightMaker* maker = Renderer::GetMeshLightMaker();
        ASSERT_NE(maker, nullptr);
        Renderer::PlacedMeshLight placed;
        placed.position = {1, 2, 3};
        placed.range = 7;
        auto point = maker->Create(placed);
        auto* pointLight = dynamic_cast<Renderer::PointLight*>(point.get());
        ASSERT_NE(pointLight, nullptr);
        EXPECT_EQ(pointLight->position, (Renderer::Vector3{1, 2, 3}));
        EXPECT_EQ(pointLight->radius, 7.0f);
        placed.position = {4, 5, 6};
        placed.range = 9;
        maker->Update(*point, placed);
        EXPECT_EQ(pointLight->position, (Renderer::Vector3{4, 5, 6}));
        EXPECT_EQ(pointLight->radius, 9.0f);
        placed.spot = true;
        placed.direction = {0, 0, -1};
        auto spot = maker->Create(placed);
        auto* spotLight = dynamic_cast<Renderer::SpotLight*>(spot.get());
        ASSERT_NE(spotLight, nullptr);
        EXPECT_EQ(spotLight->position, (Renderer::Vector3{4, 5, 6}));
        Data::Testing::DataPack pack(StartUpFiles());
        {
            Client::ObjectKindScopes scopes;
            const auto animated = Animation::GetAnimatedObjectRegister();
            ASSERT_EQ(animated->clientKind.registry, &scopes.GetClientAnimatedObjectKind().GetRegistry());
            for (const char* name : {"AnimatedRender", "ClientAnimationController", "SkinMesh", "FixedMesh", "BoneGroups", "Lights", "BoneGroupTrail"})
                EXPECT_NE(animated->clientKind.registry->Find(name), nullptr) << "client animated-object component " << name;
        }
        EXPECT_EQ(reported, "");
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
    }

    // The sample content's object types that only the register file names load through the
    // client's kinds, registered as main registers them, by the key the wire names them by, each
    // drawn; the objects the peer program places around the player also with the Targetable that
    // makes them clickable and labelled (a projectile the server makes is not).
    TEST_F(ObjectKindScopes, EveryTypeTheSampleRegisterNamesLoadsClickable)
    {
        Client::RegisterObjectKinds();
        auto content = [](const std::wstring& relative) {
            std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + std::string(relative.begin(), relative.end()), std::ios::binary);
            EXPECT_TRUE(in) << std::string(relative.begin(), relative.end());
            return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        };
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        const std::vector<std::uint8_t> registerFile = content(Game::GameObjectRegister::ResourcePath);
        files[Game::GameObjectRegister::ResourcePath] = registerFile;
        // The register's paths: UTF-16LE after the byte-order mark, one a line.
        std::wstring text;
        for (std::size_t i = 2; i + 1 < registerFile.size(); i += 2)
            text.push_back(static_cast<wchar_t>(registerFile[i] | registerFile[i + 1] << 8));
        std::wistringstream lines(text);
        std::vector<std::wstring> paths;
        for (std::wstring path; lines >> path;)
        {
            paths.push_back(path);
            for (const wchar_t* kind : {L".ot", L".otc"})
                files[path + kind] = content(path + kind);
        }
        ASSERT_GE(paths.size(), 5u);
        // A type the peer program places that the register lacks ends the client's connection.
        std::vector<std::wstring> placed{Peers::SampleRaider(Peers::SampleArea{}).type};
        for (const Peers::SampleObject& object : Peers::SampleArea{}.objects)
            placed.push_back(object.type);
        for (const std::wstring& type : placed)
            EXPECT_NE(std::find(paths.begin(), paths.end(), type), paths.end()) << "the register names " << std::string(type.begin(), type.end());
        // Their looks and what those name: the sample's animated objects, action sets and models.
        for (const char* folder : {"Metadata", "Art/Models"})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(KESTRUNE_CONTENT_DIR) / folder))
                if (entry.is_regular_file())
                {
                    const std::string relative = std::filesystem::relative(entry.path(), KESTRUNE_CONTENT_DIR).generic_string();
                    files[std::wstring(relative.begin(), relative.end())] = content(std::wstring(relative.begin(), relative.end()));
                }
        Data::Testing::DataPack pack(files);
        {
            Client::ObjectKindScopes scopes;
            const Game::GameObjectRegisterHandle objects = Game::GetGameObjectRegister();
            for (const std::wstring& path : paths)
            {
                SCOPED_TRACE(std::string(path.begin(), path.end()));
                Game::GameObjectTypeHandle type;
                ASSERT_NO_THROW(type = objects->FindTypeByHash(Game::HashTypePath(path)));
                ASSERT_TRUE(type) << "the wire's key finds the type";
                for (const char* name : {"Positioned", "Animated", "Render"})
                    EXPECT_GE(type->GetType().FindComponent(name), 0) << name;
                if (std::find(placed.begin(), placed.end(), path) != placed.end())
                {
                    EXPECT_GE(type->GetType().FindComponent("Targetable"), 0);
                }
            }
        }
        EXPECT_EQ(reported, "");
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
    }

    // While the scopes live, each register holds its kind with the component factories of that
    // kind; when they end, the kinds are gone.
    TEST_F(ObjectKindScopes, FillTheRegistriesWhileTheyLive)
    {
        Data::Testing::DataPack pack(StartUpFiles());
        {
            Client::ObjectKindScopes scopes;
            const Game::ComponentRegistry* items = ItemKind(*Data::GetItemTypeRegister(), L"ot");
            ASSERT_EQ(items, &scopes.GetItemKind().GetRegistry());
            for (const char* name : {"Base", "Mods", "Sockets", "SkillGem", "Weapon", "Stack"})
                EXPECT_NE(items->Find(name), nullptr) << "item component " << name;
            const Game::ComponentRegistry* clientItems = ItemKind(*Data::GetItemTypeRegister(), L"otc");
            ASSERT_EQ(clientItems, &scopes.GetClientItemKind().GetRegistry());
            EXPECT_NE(clientItems->Find("RenderItem"), nullptr);
            EXPECT_EQ(items->Find("RenderItem"), nullptr);

            const Game::GameObjectRegisterHandle objects = Game::GetGameObjectRegister();
            const Game::ObjectTypeKinds& kinds = objects->GetKinds();
            EXPECT_EQ(kinds.firstKind, L"ot");
            ASSERT_EQ(kinds.firstRegistry, &scopes.GetObjectKind().GetRegistry());
            for (const char* name : {"Positioned", "Life", "Monster", "Chest", "Stats", "Actor", "Portal", "ObjectMagicProperties", "Inventories"})
                EXPECT_NE(kinds.firstRegistry->Find(name), nullptr) << "game-object component " << name;
            EXPECT_EQ(kinds.secondKind, L"otc");
            ASSERT_EQ(kinds.secondRegistry, &scopes.GetClientObjectKind().GetRegistry());
            for (const char* name : {"Targetable", "Render", "ClientNPC", "ClientWorldItem", "ProximityTrigger", "BaseEvents", "ObjectSpawner", "SoundEmitter"})
                EXPECT_NE(kinds.secondRegistry->Find(name), nullptr) << "client game-object component " << name;
            // The client object kind, made after the world's components, replaces "Actor" and "Portal".
            Game::ObjectType owner(L"Metadata/Probe");
            std::unique_ptr<Game::ComponentType> actorType(kinds.firstRegistry->Find("Actor")->CreateType(owner));
            EXPECT_NE(dynamic_cast<Game::Components::ClientActorType*>(actorType.get()), nullptr);

            const auto animated = Animation::GetAnimatedObjectRegister();
            EXPECT_EQ(animated->serverKind.extension, L"ao");
            ASSERT_EQ(animated->serverKind.registry, &scopes.GetAnimatedObjectKind().GetRegistry());
            for (const char* name : {"AnimationController", "AttachedAnimatedObject", "Hull"})
                EXPECT_NE(animated->serverKind.registry->Find(name), nullptr) << "animated-object component " << name;
            EXPECT_EQ(animated->clientKind.extension, L"aoc");
            EXPECT_EQ(animated->clientKind.registry, &scopes.GetClientAnimatedObjectKind().GetRegistry());
        }
        ExpectNothingInstalled();
        EXPECT_EQ(reported, "");
    }

    // A start-up pack without a table or the register file: making the scopes throws what the
    // resource cache reported, and the scopes made before the failing one have ended.
    TEST_F(ObjectKindScopes, AMissingTableOrRegisterFileFailsAndLeavesNothingInstalled)
    {
        for (const wchar_t* missing : {L"Data/BaseItemTypes.dat", L"Data/WeaponTypes.dat", L"Metadata/GameObjectRegister",
                                       L"Data/MonsterVarieties.dat", L"Data/Chests.dat"})
        {
            SCOPED_TRACE(testing::Message() << "without " << std::string(missing, missing + std::wcslen(missing)));
            Data::Testing::DataFiles files = StartUpFiles();
            ASSERT_EQ(files.erase(missing), 1u);
            Data::Testing::DataPack pack(files);
            reported.clear();
            EXPECT_THROW(Client::ObjectKindScopes scopes, std::exception);
            EXPECT_NE(reported, "") << "the resource cache reports the failed load";
            ExpectNothingInstalled();
        }
    }
}

namespace
{
    namespace fs = std::filesystem;

    // The registry has no walk over its names, and the test takes them from the registries main
    // fills rather than from a list of its own: it reads the registry's map. An explicit
    // instantiation may name a private member, which hands its pointer to the tag's friend.
    using FactoryMap = std::unordered_map<std::string, Game::ComponentTypeFactory*>;
    struct RegistryMapTag
    {
        friend FactoryMap Game::ComponentRegistry::*RegistryMap(RegistryMapTag);
    };
    template <FactoryMap Game::ComponentRegistry::*Member>
    struct RegistryMapAccess
    {
        friend FactoryMap Game::ComponentRegistry::*RegistryMap(RegistryMapTag) { return Member; }
    };
    template struct RegistryMapAccess<&Game::ComponentRegistry::factories_>;

    std::vector<std::string> RegisteredNames(const Game::ComponentRegistry& registry)
    {
        std::vector<std::string> names;
        for (const auto& [name, factory] : registry.*RegistryMap(RegistryMapTag{}))
            names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // A UTF-16LE text file of the content after its byte-order mark; empty for any other file.
    std::wstring ContentText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::wstring text;
        if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
            return text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }

    // The blocks the sample's type files open, by kind (the file's extension: "ot", "otc", "ao",
    // "aoc"), each with a file that opens it. A block is a name followed by "{", as the type parser
    // reads them; a quoted value is one token. Item types are the item kinds' and are left out.
    std::map<std::string, std::map<std::string, std::string>> SampleSections()
    {
        std::map<std::string, std::map<std::string, std::string>> sections;
        const fs::path content = KESTRUNE_CONTENT_DIR;
        for (const auto& entry : fs::recursive_directory_iterator(content / "Metadata"))
        {
            const std::string kind = entry.path().extension().string();
            if (!entry.is_regular_file() || (kind != ".ot" && kind != ".otc" && kind != ".ao" && kind != ".aoc"))
                continue;
            const std::string relative = fs::relative(entry.path(), content).generic_string();
            if (relative.starts_with("Metadata/Items/"))
                continue;
            std::vector<std::wstring> tokens;
            const std::wstring text = ContentText(entry.path());
            for (std::size_t at = 0; at < text.size();)
            {
                if (std::iswspace(text[at]))
                {
                    ++at;
                    continue;
                }
                std::size_t end = at;
                if (text[at] == L'"')
                    end = std::min(text.find(L'"', at + 1), text.size() - 1) + 1;
                else
                    while (end < text.size() && !std::iswspace(text[end]))
                        ++end;
                tokens.push_back(text.substr(at, end - at));
                at = end;
            }
            for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
                if (tokens[i + 1] == L"{")
                    sections[kind.substr(1)].emplace(Utility::ToNarrowString(tokens[i]), relative);
        }
        return sections;
    }

    // Components that no sample type needs to name, by kind and name, with the reason.
    const std::map<std::string, std::string> kUnusedOnPurpose = {
        {"otc BaseEvents", "the object kind's own BaseEvents, registered again so that a type without one in its .ot may open it in its "
                           ".otc; the sample types that have events open it in their .ot, where the client reads the same component"},
    };

    // Every component the client's object kinds register (the game objects' "ot" and "otc", the
    // animated objects' "ao" and "aoc"), as main registers them, is used by a type file of the
    // sample content: a component no sample type uses is client code nothing in the sample acts on.
    TEST_F(ObjectKindScopes, EveryComponentTheClientRegistersIsUsedByASampleType)
    {
        Client::RegisterObjectKinds();
        const auto sections = SampleSections();
        ASSERT_FALSE(sections.empty()) << "the sample's type files were not found";
        std::vector<std::string> missing, stale;
        std::size_t registered = 0;
        {
            Data::Testing::DataPack pack(StartUpFiles());
            Client::ObjectKindScopes scopes;
            const Game::ObjectTypeKinds& objects = Game::GetGameObjectRegister()->GetKinds();
            const auto animated = Animation::GetAnimatedObjectRegister();
            const std::pair<std::string, const Game::ComponentRegistry*> kinds[] = {
                {"ot", objects.firstRegistry}, {"otc", objects.secondRegistry}, {"ao", animated->serverKind.registry}, {"aoc", animated->clientKind.registry}};
            for (const auto& [kind, registry] : kinds)
            {
                ASSERT_NE(registry, nullptr) << kind;
                const auto used = sections.find(kind);
                for (const std::string& name : RegisteredNames(*registry))
                {
                    ++registered;
                    const std::string key = kind + " " + name;
                    const bool found = used != sections.end() && used->second.contains(name);
                    if (kUnusedOnPurpose.contains(key))
                    {
                        if (found)
                            stale.push_back(key + " (" + used->second.at(name) + ")");
                    }
                    else if (!found)
                        missing.push_back(key);
                }
            }
        }
        EXPECT_GT(registered, 30u) << "the registries were not filled";
        std::string list;
        for (const std::string& key : missing)
            list += "\n  ." + key;
        EXPECT_TRUE(missing.empty()) << missing.size() << " components the client registers open no block in any sample type file (kind, name):" << list;
        list.clear();
        for (const std::string& key : stale)
            list += "\n  ." + key;
        EXPECT_TRUE(stale.empty()) << "named as unused on purpose, yet a sample type uses them:" << list;
        EXPECT_EQ(reported, "");
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
    }

    // Every object, animated-object or asset path a sample table cell names ("Metadata/..."; a cell
    // may list several, split by "|") is in the sample: a file of that path, a type with its own
    // files (path.ot), or a type the client builds from a row of that id. A row naming a base type or
    // a look the sample lacks is a type the client cannot make.
    TEST(ObjectKinds, EveryPathASampleTableNamesIsInTheSample)
    {
        const fs::path content = KESTRUNE_CONTENT_DIR;
        std::map<std::string, std::vector<std::vector<std::string>>> tables;
        for (const auto& entry : fs::directory_iterator(content / "tables"))
        {
            if (entry.path().extension() != ".tsv")
                continue;
            std::ifstream in(entry.path());
            std::string line;
            std::getline(in, line);
            std::getline(in, line);
            auto& rows = tables[entry.path().stem().string()];
            while (std::getline(in, line))
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::vector<std::string> cells;
                std::istringstream row(line);
                for (std::string cell; std::getline(row, cell, '\t');)
                    cells.push_back(cell);
                rows.push_back(std::move(cells));
            }
        }
        ASSERT_TRUE(tables.contains("Projectiles") && tables.contains("MonsterVarieties")) << "the sample tables were not found";
        std::set<std::string> rowIds;
        for (const auto& [name, rows] : tables)
            for (const auto& row : rows)
                if (!row.empty())
                    rowIds.insert(row.front());
        std::vector<std::string> missing;
        std::size_t named = 0;
        for (const auto& [name, rows] : tables)
            for (const auto& row : rows)
                for (const std::string& cell : row)
                {
                    std::istringstream parts(cell);
                    for (std::string path; std::getline(parts, path, '|');)
                    {
                        if (!path.starts_with("Metadata/"))
                            continue;
                        ++named;
                        if (!fs::is_regular_file(content / path) && !fs::is_regular_file(content / (path + ".ot")) && !rowIds.contains(path))
                            missing.push_back(name + " row " + row.front() + ": " + path);
                    }
                }
        EXPECT_GT(named, 40u);
        std::string list;
        for (const std::string& line : missing)
            list += "\n  " + line;
        EXPECT_TRUE(missing.empty()) << missing.size() << " paths the sample tables name are not in the sample:" << list;
    }
}
