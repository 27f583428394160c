// Arbitrary bytes as the UTF-16LE text of "Metadata/GameObjectRegister", read into a register of
// its own over the game-data tables of the sample content. What every register must hold is
// checked: entries sorted by key with no key twice, every key that of its path, every path from
// 1 to 254 characters. A breach is a finding; the register reader documents no failure for text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "data/sample_data.h"
#include "game/game_object_register.h"
#include "resource/manager.h"
#include "utility/string_conversion.h"

namespace
{
    class OneFile : public Game::MetadataFiles
    {
    public:
        bool Exists(const std::wstring& path) override { return path == Game::GameObjectRegister::ResourcePath; }
        std::unique_ptr<std::wistream> Open(const std::wstring& path) override
        {
            if (!Exists(path))
                return nullptr;
            return std::make_unique<std::wistringstream>(text);
        }
        std::wstring text;
    };

    struct RegisterEnvironment
    {
        RegisterEnvironment() { Game::SetMetadataFiles(&files); }
        Data::Testing::DataPack data;
        OneFile files;
        // Held, so that the tables are read once and not again for every input.
        decltype(Data::GetMonsterVarietiesTable()) varieties = Data::GetMonsterVarietiesTable();
        decltype(Data::GetChestsTable()) chests = Data::GetChestsTable();
        decltype(Data::GetNPCsTable()) npcs = Data::GetNPCsTable();
        decltype(Data::GetProjectilesTable()) projectiles = Data::GetProjectilesTable();
        decltype(Data::GetCharactersTable()) characters = Data::GetCharactersTable();
        decltype(Data::GetPetTable()) pets = Data::GetPetTable();
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static RegisterEnvironment environment;
    environment.files.text = Utility::FromUtf16LE(data, size);
    {
        // Outside the cache: every input reads its own register.
        Resource::Manager manager;
        Game::GameObjectRegister reg(Game::GameObjectRegister::ResourcePath, manager);
        const auto& entries = reg.GetIndex().Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const Game::ObjectTypeIndex::Entry& entry = entries[i];
            if (i > 0 && entries[i - 1].key >= entry.key)
                __builtin_trap();
            if (entry.path == nullptr || entry.path->empty() || entry.path->size() > 254 || Game::HashTypePath(*entry.path) != entry.key)
                __builtin_trap();
        }
    }
    Resource::Manager::CollectGarbage(0);
    return 0;
}
