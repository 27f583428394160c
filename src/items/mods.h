#pragma once
// Item mods: one rolled modifier (a Data/Mods.dat row and its values), the rolled state of an item
// (rarity, identified, implicit and explicit mods, name words, summed stats, cached texts), the
// "Mods" component that carries it on the wire, and the names built from it.

#include <cstdint>
#include <string>
#include <vector>

#include "data/mod_tables.h"
#include "data/row_reference.h"
#include "items/item.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_index.h"
#include "stats/stat_descriptions.h"
#include "utility/inline_vector.h"

namespace Items
{
    class Flask;
    class LocalStats;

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
    using ModValues = Utility::InlineVector<std::int32_t, 4>;

    class ItemMod
    {
    public:
        // Provided, so that the lists' new records are not zeroed before they are made.
        ItemMod() noexcept {}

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

    // A name word as it came on the wire: its Data/Words.dat row (null when the table lacks the
    // key) and the key itself, written back as received.
    struct NameWord
    {
        Data::RowReference row;
        std::uint32_t key = 0;
    };

    // The rolled state of an item. Its fields change only through the operations below, and each
    // of them first settles what was deferred on the state (the stat sums of the last whole record,
    // and the local stats of the item that are to be built from it), so that nothing deferred is
    // ever built from a state that changed under it.
    class ModState
    {
    public:
        ModState() = default;
        explicit ModState(Stats::StatDescriptionSetHandle descriptions) : statDescriptions_(std::move(descriptions)) {}
        // Copies the whole state, settled; local stats deferred on the source stay with the source.
        ModState(const ModState& other);
        ModState& operator=(const ModState& other);
        ~ModState();

        // Reads rarity, identified, the implicit mods and, when identified, the name words and the
        // explicit mods; when the record was whole, the stat sums are to be rebuilt and the cached
        // texts are dropped. Stops at the first short read (the caller tests the stream's
        // underflow flag); the sums then stay those of the mods held before.
        void Read(Network::TcpStream& stream);
        // The same after the rarity byte and the identified word (HeadSize bytes) were read.
        static constexpr std::size_t HeadSize = 5;
        void ReadAfterHead(Network::TcpStream& stream, const std::uint8_t* head);
        // Written in two parts, so that a writer stores the head with its own fields: rarity and
        // identified (HeadSize bytes) stored at `at`, then the rest.
        void StoreHead(std::uint8_t* at) const;
        void WriteAfterHead(RecordWriter& out) const;

        bool IsIdentified() const { return identified_; }
        Rarity GetRarity() const { return rarity_; }
        // Held in place for the usual counts (an item has a few implicit mods, up to six explicit
        // ones and a few name words), so that reading a record allocates nothing for them.
        using NameWords = Utility::InlineVector<NameWord, 4>;
        using ImplicitMods = Utility::InlineVector<ItemMod, 2>;
        using ExplicitMods = Utility::InlineVector<ItemMod, 6>;
        const NameWords& GetNameWords() const { return nameWords_; }
        const ImplicitMods& GetImplicitMods() const { return implicitMods_; }
        const ExplicitMods& GetExplicitMods() const { return explicitMods_; }
        const Stats::StatDescriptionSetHandle& GetStatDescriptions() const { return statDescriptions_; }
        const ModTables* GetTables() const { return tables_; }

        void SetIdentified(bool identified);
        // Tables to read with; the global cache's when null.
        void SetTables(const ModTables* tables) { tables_ = tables; }
        // Sets one stat of the implicit or the explicit sums in place; the next whole record
        // replaces it.
        void SetStatSum(bool isExplicit, int stat, std::int32_t value);

        // The sums of the mods' values per stat; a mod whose row names a buff adds nothing. A read
        // only marks them for rebuilding: they are made when first asked for, so that records
        // that nobody looks at cost no summing (one thread at a time, as for the rest of the state;
        // ask again after a read, as a lookup is brought up to date on asking).
        void RebuildStats();
        const Stats::SortedStatLookup& GetImplicitStats() const
        {
            SettleStats();
            return implicitStats_;
        }
        const Stats::SortedStatLookup& GetExplicitStats() const
        {
            SettleStats();
            return explicitStats_;
        }
        // Calls add(isExplicit, stat, value) for each (stat, value) that the implicit or the
        // explicit sums above take in (each sum wraps in 32 bits, so the order does not change
        // it), without summing: a reader of one or two stats right after a record sums only those.
        template <typename Add>
        void ForEachStatValue(Add&& add) const
        {
            if (!statsPending_)
            {
                for (const Stats::StatPair& pair : implicitStats_.Pairs())
                    add(false, pair.stat, pair.value);
                for (const Stats::StatPair& pair : explicitStats_.Pairs())
                    add(true, pair.stat, pair.value);
                return;
            }
            ForEachModValue(implicitMods_, [&add](int stat, std::int32_t value) { add(false, stat, value); });
            ForEachModValue(explicitMods_, [&add](int stat, std::int32_t value) { add(true, stat, value); });
        }
        // Cached text lines of the stats, built through the stat descriptions when the cache is empty.
        const std::vector<std::wstring>& GetImplicitStatTexts();
        const std::vector<std::wstring>& GetExplicitStatTexts();

    private:
        friend class LocalStats;

        // The (stat, value) pairs of the mods as the sums take them: none from a mod whose row
        // names a buff, none past the row's four stats or for a null stat.
        template <typename List, typename Add>
        static void ForEachModValue(const List& mods, Add&& add)
        {
            for (const ItemMod& mod : mods)
            {
                const auto* row = mod.mod.Get<Data::Mods_Row>();
                if (row == nullptr || !row->Buff().IsNull())
                    continue;
                const std::size_t count = mod.values.size() < 4 ? mod.values.size() : 4;
                for (std::size_t i = 0; i < count; ++i)
                {
                    const int stat = Stats::GetStatIndex(row->Stat(i));
                    if (Stats::IsStatIndex(stat))
                        add(stat, mod.values[i]);
                }
            }
        }
        void SettleStats() const
        {
            if (statsPending_)
                BuildStats();
        }
        void BuildStats() const;
        // Settles everything deferred on the state; every operation that changes it calls this first.
        void BeforeChange();
        void CopyFields(const ModState& other);

        NameWords nameWords_;
        bool identified_ = false;
        Rarity rarity_ = Rarity::Normal;
        ImplicitMods implicitMods_;
        ExplicitMods explicitMods_;
        std::vector<std::wstring> implicitTexts_;
        std::vector<std::wstring> explicitTexts_;
        Stats::StatDescriptionSetHandle statDescriptions_;
        const ModTables* tables_ = nullptr;

        mutable Stats::SortedStatLookup implicitStats_;
        mutable Stats::SortedStatLookup explicitStats_;
        mutable bool statsPending_ = false;
        // The local stats that are to be built from this state when next read (set by LocalStats).
        mutable const LocalStats* deferredLocal_ = nullptr;
    };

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
        Mods(Item& owner, const ModsType& type);

        void CopyStateTo(ItemComponent& other) const override;
        void WriteState(RecordWriter& out) const override;
        // After a whole record, the item's local stats are rebuilt (when next read) and then its
        // flask bonus is chosen.
        void ReadState(Network::TcpStream& stream) override;

        const std::vector<std::wstring>& GetImplicitStatTexts() { return state.GetImplicitStatTexts(); }
        const std::vector<std::wstring>& GetExplicitStatTexts() { return state.GetExplicitStatTexts(); }
        const ModsType& GetType() const { return *type_; }

        // The magic name: each prefix in front of the name so far, each suffix behind it.
        static std::wstring BuildAffixedName(const std::wstring& baseName, const ModState& state);
        // The words' texts joined with nothing between them; unknown words are skipped.
        static std::wstring BuildNameFromWords(const ModState& state);

    private:
        // The item's LocalStats and Flask components, or null.
        LocalStats* GetLocalStats() const;
        Flask* GetFlask() const;

        const ModsType* type_;

    public:
        ModState state;
        bool statsIgnored = false;
        bool mirrored = false;
        std::uint32_t itemLevel = 0;
        std::uint32_t requiredLevel = 0;
    };
}
