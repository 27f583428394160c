#pragma once
// Item mods: one rolled modifier (a Data/Mods.dat row and its values), the rolled state of an item
// (rarity, identified, implicit and explicit mods, name words, summed stats, cached texts), the
// "Mods" component that carries it on the wire, and the names built from it.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/mod_tables.h"
#include "data/row_reference.h"
#include "items/item.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_descriptions.h"

namespace Items
{
    enum class Rarity : std::int32_t
    {
        Normal = 0,
        Magic = 1,
        Rare = 2,
        Unique = 3,
    };

    // The tables a mod state reads, held by the Mods type so that reading a record looks nothing up
    // by path.
    struct ModTables
    {
        ModTables();
        Data::TableHandle<Data::Mods_Row> mods;
        Data::TableHandle<Data::Words_Row> words;
    };

    // The values of a mod: rows hold four stats, so four values are held in place and only a
    // longer list (the wire allows 255) takes memory of its own.
    class ModValues
    {
    public:
        static constexpr std::size_t InlineCount = 4;
        using value_type = std::int32_t;
        using iterator = std::int32_t*;
        using const_iterator = const std::int32_t*;

        ModValues() = default;
        ModValues(std::initializer_list<std::int32_t> values) { Assign(values.begin(), values.size()); }
        ModValues(const ModValues& other) { Assign(other.data(), other.size()); }
        ModValues(ModValues&& other) noexcept { Take(other); }
        ModValues& operator=(const ModValues& other)
        {
            if (this != &other)
                Assign(other.data(), other.size());
            return *this;
        }
        ModValues& operator=(ModValues&& other) noexcept
        {
            if (this != &other)
                Take(other);
            return *this;
        }

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        std::int32_t* data() { return heap_ ? heap_.get() : inline_; }
        const std::int32_t* data() const { return heap_ ? heap_.get() : inline_; }
        std::int32_t* begin() { return data(); }
        std::int32_t* end() { return data() + size_; }
        const std::int32_t* begin() const { return data(); }
        const std::int32_t* end() const { return data() + size_; }
        std::int32_t& operator[](std::size_t i) { return data()[i]; }
        std::int32_t operator[](std::size_t i) const { return data()[i]; }
        // New values are 0.
        void resize(std::size_t count);

        friend bool operator==(const ModValues& a, const ModValues& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
        friend bool operator==(const ModValues& a, const std::vector<std::int32_t>& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

    private:
        void Assign(const std::int32_t* values, std::size_t count);
        void Take(ModValues& other) noexcept;

        std::unique_ptr<std::int32_t[]> heap_;
        std::size_t capacity_ = InlineCount;
        std::size_t size_ = 0;
        std::int32_t inline_[InlineCount] = {};
    };

    class ItemMod
    {
    public:
        // Writes the row's key, the value count as a byte and the values.
        void Serialise(RecordWriter& out) const;
        // Reads one mod in place. Throws std::runtime_error "Deserialised a mod that we don't
        // recognise" for a key that Data/Mods.dat lacks; a short stream leaves the unread part as it was.
        void Deserialise(Network::TcpStream& stream, const Data::TableHandle<Data::Mods_Row>* mods = nullptr);
        // The stat of value i: rows hold four stat references; 1243 for any other i or a null one.
        int GetStatIndex(std::size_t i) const;

        ModValues values;
        Data::RowReference mod;
    };

    class ModState
    {
    public:
        ModState() = default;
        explicit ModState(Stats::StatDescriptionSetHandle descriptions) : statDescriptions(std::move(descriptions)) {}

        // Reads rarity, identified, the implicit mods and, when identified, the name words and the
        // explicit mods; when the record was whole, rebuilds both stat sums and drops the cached
        // texts. Stops at the first short read (the caller tests the stream's underflow flag).
        void Read(Network::TcpStream& stream);
        // The same after the rarity byte and the identified word (HeadSize bytes) were read.
        static constexpr std::size_t HeadSize = 5;
        void ReadAfterHead(Network::TcpStream& stream, const std::uint8_t* head);
        void Write(RecordWriter& out) const;
        // The sums of the mods' values per stat; a mod whose row names a buff adds nothing.
        void RebuildStats();
        // Cached text lines of the stats, built through the stat descriptions when the cache is empty.
        const std::vector<std::wstring>& GetImplicitStatTexts();
        const std::vector<std::wstring>& GetExplicitStatTexts();

        std::vector<Data::RowReference> nameWords;
        bool identified = false;
        Rarity rarity = Rarity::Normal;
        std::vector<ItemMod> implicitMods;
        std::vector<ItemMod> explicitMods;
        Stats::SortedStatLookup implicitStats;
        Stats::SortedStatLookup explicitStats;
        std::vector<std::wstring> implicitTexts;
        std::vector<std::wstring> explicitTexts;
        Stats::StatDescriptionSetHandle statDescriptions;
        // Tables to read with; the global cache's when null.
        const ModTables* tables = nullptr;
    };

    // A cleared list that keeps its storage, for summing stats before copying the sums into place
    // (one allocation per list instead of one per growth). For the calling thread only.
    Stats::SortedStatLookup& ClearedScratchStats();

    // The modifier state alone (monsters and other objects carry it in this form).
    void ReadModState(Network::TcpStream& stream, ModState& state);

    // Bit (1 << rarity) of the rarity mask.
    inline constexpr std::uint32_t RarityBit(Rarity rarity) { return 1u << static_cast<std::uint32_t>(rarity); }

    class ModsType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Mods";
        static constexpr std::int32_t kNoInventoryType = 14;
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetString(const std::string& name, const std::wstring& value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // The level requirement floor: the Base type's base level for armour and weapons when it
        // is above 4, else 0.
        void Validate() override;

        std::uint32_t rarityMask = 0;
        std::int32_t inventoryType = kNoInventoryType;
        Stats::StatDescriptionSetHandle statDescriptions;
        std::uint32_t levelRequirementFloor = 0;
        ModTables tables;
        // Positions of the sibling components that a new state refreshes; -1 when absent.
        int localStatsIndex = -1;
        int flaskIndex = -1;
    };

    class Mods : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Mods";
        // Takes list storage that earlier components of the thread gave back, and gives its own
        // back, so that reading records into fresh items does not allocate every list anew.
        Mods(Item& owner, const ModsType& type);
        ~Mods() override;

        void CopyStateTo(ItemComponent& other) const override;
        void WriteState(RecordWriter& out) const override;
        // After a whole record, the item's local stats are rebuilt and then its flask bonus.
        void ReadState(Network::TcpStream& stream) override;

        const std::vector<std::wstring>& GetImplicitStatTexts() { return state.GetImplicitStatTexts(); }
        const std::vector<std::wstring>& GetExplicitStatTexts() { return state.GetExplicitStatTexts(); }
        const ModsType& GetType() const { return *type_; }

        // The magic name: each prefix in front of the name so far, each suffix behind it.
        static std::wstring BuildAffixedName(const std::wstring& baseName, const ModState& state);
        // The words' texts joined with nothing between them; unknown words are skipped.
        static std::wstring BuildNameFromWords(const ModState& state);

    private:
        const ModsType* type_;

    public:
        ModState state;
        bool statsIgnored = false;
        bool mirrored = false;
        std::uint32_t itemLevel = 0;
        std::uint32_t requiredLevel = 0;
    };
}
