#pragma once
// A small item world for the item tests: game-data tables with a handful of base item types, mods,
// words and visual identities, item type files in memory, a stat description file, and the item
// component registry installed while it lives. Plus a big-endian record builder and helpers that
// read and write items through a socket-pair stream.

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/sample_data.h"
#include "object_model/object_type.h"
#include "items/component_registry.h"
#include "items/item.h"
#include "network/stream_pair.h"

namespace ItemsTest
{
    // Item type paths of the fixture.
    inline constexpr const wchar_t* kPlain = L"Metadata/Items/Plain";
    inline constexpr const wchar_t* kBody = L"Metadata/Items/Armours/Body";
    inline constexpr const wchar_t* kSword = L"Metadata/Items/Weapons/Sword";
    inline constexpr const wchar_t* kSwordVirtual = L"Metadata/Items/Weapons/SwordVariant";
    inline constexpr const wchar_t* kBow = L"Metadata/Items/Weapons/Bow";
    inline constexpr const wchar_t* kWand = L"Metadata/Items/Weapons/Wand";
    inline constexpr const wchar_t* kAxe = L"Metadata/Items/Weapons/TwoHandAxe";
    inline constexpr const wchar_t* kQuiver = L"Metadata/Items/Quivers/Quiver";
    inline constexpr const wchar_t* kFlask = L"Metadata/Items/Flasks/Life";
    inline constexpr const wchar_t* kScroll = L"Metadata/Items/Currency/Scroll";
    inline constexpr const wchar_t* kGem = L"Metadata/Items/Gems/Fireball";
    inline constexpr const wchar_t* kKey = L"Metadata/Items/Quest/Key";
    inline constexpr const wchar_t* kMap = L"Metadata/Items/Maps/Map";
    inline constexpr const wchar_t* kBuckler = L"Metadata/Items/Shields/Buckler";
    inline constexpr const wchar_t* kRing = L"Metadata/Items/Rings/Ring";
    // A base whose row has an empty name.
    inline constexpr const wchar_t* kNameless = L"Metadata/Items/Nameless";
    inline constexpr const wchar_t* kUnlisted = L"Metadata/Items/NotARow";
    inline constexpr const wchar_t* kStatDescriptions = L"Metadata/item_stat_descriptions.txt";

    // Mod keys of the fixture's Data/Mods.dat.
    enum ModKey : std::uint32_t
    {
        ImplicitLife = 100,     // stat 10 (not local), neither prefix nor suffix
        SturdyPrefix = 101,     // prefix "Sturdy": stat 119 (local armour %)
        HeavyPrefix = 102,      // prefix "Heavy": stat 28 (local damage %)
        WhaleSuffix = 103,      // suffix "of the Whale": stat 10
        SkillSuffix = 104,      // suffix "of Skill": stat 72 (local speed %)
        BuffMod = 105,          // names a buff: adds nothing
        BubblingPrefix = 106,   // prefix "Bubbling": stat 14 (local life recovery %)
        ReflexesSuffix = 107,   // suffix "of Reflexes": stat 381 (flask evasion bonus)
        FurySuffix = 108,       // suffix "of Fury": stat 11 (not local)
        DurablePrefix = 109,    // prefix "Durable": stats 122 and 370 (local evasion % and flat)
        DeathlessSuffix = 110,  // suffix "of Life": stat 405 (flask prevents death)
        EvasivePrefix = 111,    // prefix "Evasive": stat 122
    };

    // The item type files of the fixture (path with extension -> text).
    std::map<std::wstring, std::wstring> ItemTypeFiles();
    Data::Testing::DataFiles ItemDataFiles();

    class MemoryFiles : public Game::MetadataFiles
    {
    public:
        bool Exists(const std::wstring& path) override { return files.contains(path); }
        std::unique_ptr<std::wistream> Open(const std::wstring& path) override
        {
            const auto it = files.find(path);
            if (it == files.end())
                return nullptr;
            return std::make_unique<std::wistringstream>(it->second);
        }
        std::map<std::wstring, std::wstring> files;
    };

    // The pack, the item type files and the item kind, for the object's life.
    class ItemWorld
    {
    public:
        explicit ItemWorld(const Data::Testing::DataFiles& data = ItemDataFiles());
        ~ItemWorld();
        ItemWorld(const ItemWorld&) = delete;
        ItemWorld& operator=(const ItemWorld&) = delete;

        // A new item of a fixture type, built without the wire.
        std::unique_ptr<Items::Item> Make(const wchar_t* path);

        MemoryFiles files;

    private:
        Data::Testing::DataPack pack_;
        std::unique_ptr<Items::RegisterItemKind> kind_;
    };

    // Big-endian record builder.
    struct Bytes
    {
        Bytes& u8(std::uint8_t v)
        {
            data.push_back(v);
            return *this;
        }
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
        Bytes& raw(const std::vector<std::uint8_t>& bytes)
        {
            data.insert(data.end(), bytes.begin(), bytes.end());
            return *this;
        }
        // A mod record: key, count, values.
        Bytes& mod(std::uint32_t key, std::vector<std::int32_t> values)
        {
            u32(key).u8(static_cast<std::uint8_t>(values.size()));
            for (std::int32_t v : values)
                i32(v);
            return *this;
        }
        std::vector<std::uint8_t> data;
    };

    std::uint32_t TypeId(const wchar_t* path);
    // Item record headers: the type id and the flag byte.
    Bytes ItemHeader(const wchar_t* path, std::uint8_t flags = 0);
    // Component records of the fixture's types.
    Bytes BaseRecord(std::uint16_t identity = 1, std::uint16_t flavour = 0, std::vector<std::uint32_t> effects = {});
    // The Mods record: item level, required level, ignored, mirrored, rarity, identified, implicit
    // mods; then, when identified, words and explicit mods.
    struct ModsRecord
    {
        std::uint32_t itemLevel = 10;
        std::uint32_t requiredLevel = 1;
        std::uint32_t ignored = 0;
        std::uint32_t mirrored = 0;
        std::uint8_t rarity = 0;
        std::uint32_t identified = 1;
        std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> implicits;
        std::vector<std::uint32_t> words;
        std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> explicits;
    };
    Bytes Encode(const ModsRecord& mods);
    Bytes NoSockets();

    // Whole fixture records of a few types.
    Bytes BodyRecord(const ModsRecord& mods, std::uint32_t quality = 0, const Bytes& sockets = NoSockets());
    Bytes SwordRecord(const ModsRecord& mods, std::uint32_t quality = 0);
    Bytes GemRecord(std::uint32_t experience, std::uint8_t flags = 0, std::uint32_t quality = 0);
    Bytes FlaskRecord(const ModsRecord& mods, std::uint32_t quality = 0, std::uint32_t charges = 3);
    Bytes ScrollRecord(std::uint32_t stack);

    // Reads one item from the bytes; `consumed` gets the bytes it took.
    std::unique_ptr<Items::Item> ReadItem(const std::vector<std::uint8_t>& bytes, std::size_t* consumed = nullptr);
    std::vector<std::uint8_t> WriteItem(const Items::Item& item);
}
