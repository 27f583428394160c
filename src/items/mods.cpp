#include "items/mods.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "data/mod_tables.h"
#include "items/base.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "network/packet.h"
#include "network/tcp_stream.h"
#include "stats/stat_index.h"
#include "utility/byte_order.h"
#include "utility/string_conversion.h"
#include "utility/text.h"

namespace Items
{
    namespace
    {
        void ReadMods(Network::TcpStream& stream, std::vector<ItemMod>& mods, const char* field, const Data::TableHandle<Data::Mods_Row>* table)
        {
            std::uint32_t count = 0;
            Network::ReadU32(stream, count);
            if (stream.IsUnderflow() || !Network::CountFits(stream, count, 5, "Item record", field))
                return;
            mods.resize(count);
            for (ItemMod& mod : mods)
            {
                mod.Deserialise(stream, table);
                if (stream.IsUnderflow())
                    return;
            }
        }

        void WriteMods(RecordWriter& out, const std::vector<ItemMod>& mods)
        {
            out.U32(static_cast<std::uint32_t>(mods.size()));
            for (const ItemMod& mod : mods)
                mod.Serialise(out);
        }

        void Accumulate(const ItemMod& mod, Stats::SortedStatLookup& lookup)
        {
            const auto* row = mod.mod.Get<Data::Mods_Row>();
            if (row == nullptr || !row->Buff().IsNull())
                return;
            for (std::size_t i = 0; i < mod.values.size(); ++i)
            {
                const int stat = mod.GetStatIndex(i);
                if (!Stats::IsStatIndex(stat))
                    continue;
                const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(lookup.GetStatValue(stat)) +
                                                           static_cast<std::uint32_t>(mod.values[i]));
                lookup.SetStatValue(stat, sum);
            }
        }
    }

    ModTables::ModTables() : mods(Data::GetModsTable()), words(Data::GetWordsTable()) {}

    // ---- ModValues ----

    void ModValues::resize(std::size_t count)
    {
        if (count > capacity_)
        {
            auto grown = std::make_unique<std::int32_t[]>(count);
            std::copy(begin(), end(), grown.get());
            heap_ = std::move(grown);
            capacity_ = count;
        }
        else if (count > size_)
            std::fill(data() + size_, data() + count, 0);
        size_ = count;
    }

    void ModValues::Assign(const std::int32_t* values, std::size_t count)
    {
        size_ = 0;
        resize(count);
        std::copy(values, values + count, data());
    }

    void ModValues::Take(ModValues& other) noexcept
    {
        heap_ = std::move(other.heap_);
        capacity_ = other.capacity_;
        size_ = other.size_;
        std::copy(other.inline_, other.inline_ + InlineCount, inline_);
        other.capacity_ = InlineCount;
        other.size_ = 0;
    }

    // ---- ItemMod ----

    void ItemMod::Serialise(RecordWriter& out) const
    {
        const auto* row = mod.Get<Data::Mods_Row>();
        out.U32(row != nullptr ? row->Number() : 0);
        const std::size_t count = std::min<std::size_t>(values.size(), 255);
        out.U8(static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i)
            out.I32(values[i]);
    }

    void ItemMod::Deserialise(Network::TcpStream& stream, const Data::TableHandle<Data::Mods_Row>* mods)
    {
        std::uint8_t head[5];
        stream.Read(head, sizeof head);
        if (stream.IsUnderflow())
            return;
        const std::uint32_t key = Utility::ReadBE32(head);
        const std::uint8_t count = head[4];
        Data::RowReference row = mods != nullptr ? Data::FindRowByNumericKey(*mods, key) : Data::FindRowByNumericKey(Data::GetModsTable(), key);
        if (row.IsNull())
            throw std::runtime_error("Deserialised a mod that we don't recognise");
        mod = std::move(row);
        if (!Network::CountFits(stream, count, 4, "Item record", "mod value"))
            return;
        std::uint8_t bytes[4 * 255];
        if (count != 0)
            stream.Read(bytes, 4u * count);
        values.resize(count);
        if (stream.IsUnderflow())
            return;
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<std::int32_t>(Utility::ReadBE32(bytes + 4 * i));
    }

    int ItemMod::GetStatIndex(std::size_t i) const
    {
        const auto* row = mod.Get<Data::Mods_Row>();
        if (row == nullptr || i > 3)
            return Stats::kNoStatIndex;
        return Stats::GetStatIndex(row->Stat(i));
    }

    // ---- ModState ----

    void ModState::Read(Network::TcpStream& stream)
    {
        std::uint8_t head[HeadSize];
        stream.Read(head, sizeof head);
        if (stream.IsUnderflow())
            return;
        ReadAfterHead(stream, head);
    }

    void ModState::ReadAfterHead(Network::TcpStream& stream, const std::uint8_t* head)
    {
        rarity = static_cast<Rarity>(head[0]);
        identified = Utility::ReadBE32(head + 1) != 0;
        const Data::TableHandle<Data::Mods_Row>* modsTable = tables != nullptr ? &tables->mods : nullptr;
        ReadMods(stream, implicitMods, "implicit mod", modsTable);
        if (stream.IsUnderflow())
            return;
        if (identified)
        {
            std::uint8_t wordCount = 0;
            Network::ReadU8(stream, wordCount);
            if (stream.IsUnderflow() || !Network::CountFits(stream, wordCount, 4, "Item record", "name word"))
                return;
            nameWords.resize(wordCount);
            std::uint8_t keys[4 * 255];
            if (wordCount != 0)
                stream.Read(keys, 4u * wordCount);
            if (stream.IsUnderflow())
                return;
            const Data::TableHandle<Data::Words_Row>& words = tables != nullptr ? tables->words : Data::TableHandle<Data::Words_Row>(Data::GetWordsTable());
            for (std::size_t i = 0; i < wordCount; ++i)
                nameWords[i] = Data::FindRowByNumericKey(words, Utility::ReadBE32(keys + 4 * i));
            ReadMods(stream, explicitMods, "explicit mod", modsTable);
            if (stream.IsUnderflow())
                return;
        }
        RebuildStats();
        if (statDescriptions)
        {
            implicitTexts.clear();
            explicitTexts.clear();
        }
    }

    void ModState::Write(RecordWriter& out) const
    {
        out.U8(static_cast<std::uint8_t>(rarity));
        out.U32(identified ? 1u : 0u);
        WriteMods(out, implicitMods);
        if (!identified)
            return;
        const std::size_t wordCount = std::min<std::size_t>(nameWords.size(), 255);
        out.U8(static_cast<std::uint8_t>(wordCount));
        for (std::size_t i = 0; i < wordCount; ++i)
        {
            const auto* row = nameWords[i].Get<Data::Words_Row>();
            out.U32(row != nullptr ? row->Number() : 0);
        }
        WriteMods(out, explicitMods);
    }

    Stats::SortedStatLookup& ClearedScratchStats()
    {
        thread_local Stats::SortedStatLookup scratch;
        scratch.Clear();
        return scratch;
    }

    void ModState::RebuildStats()
    {
        Stats::SortedStatLookup& sums = ClearedScratchStats();
        for (const ItemMod& mod : implicitMods)
            Accumulate(mod, sums);
        implicitStats = sums;
        sums.Clear();
        for (const ItemMod& mod : explicitMods)
            Accumulate(mod, sums);
        explicitStats = sums;
    }

    namespace
    {
        const std::vector<std::wstring>& Texts(const Stats::StatDescriptionSetHandle& descriptions, const Stats::SortedStatLookup& stats,
                                               std::vector<std::wstring>& cache)
        {
            if (cache.empty() && descriptions)
                descriptions->AppendText(stats, cache);
            return cache;
        }
    }

    const std::vector<std::wstring>& ModState::GetImplicitStatTexts() { return Texts(statDescriptions, implicitStats, implicitTexts); }
    const std::vector<std::wstring>& ModState::GetExplicitStatTexts() { return Texts(statDescriptions, explicitStats, explicitTexts); }

    void ReadModState(Network::TcpStream& stream, ModState& state) { state.Read(stream); }

    // ---- ModsType ----

    ComponentLayout ModsType::GetComponentLayout() const { return ComponentLayout::Of<Mods, ModsType>(); }

    bool ModsType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name == "stat_description_list")
        {
            statDescriptions = Stats::GetStatDescriptions(value);
            return true;
        }
        if (name == "enable_rarity" || name == "disable_rarity")
        {
            static constexpr const wchar_t* kRarities[] = {L"normal", L"magic", L"rare", L"unique"};
            const std::wstring lower = Utility::ToLower(value);
            for (std::uint32_t i = 0; i < 4; ++i)
                if (lower == kRarities[i])
                {
                    if (name == "enable_rarity")
                        rarityMask |= 1u << i;
                    else
                        rarityMask &= ~(1u << i);
                    return true;
                }
            return false;
        }
        if (name == "inventory_type")
        {
            inventoryType = FindInventoryType(Utility::ToNarrowString(Utility::ToLower(value)));
            return inventoryType != kNoInventoryType;
        }
        return false;
    }

    void ModsType::AddRequiredComponents(std::vector<std::string>& names) const { names.push_back("LocalStats"); }

    void ModsType::Validate()
    {
        const Game::ObjectType& owner = GetOwnerType();
        // Kept only where the component at that position is of the type named (a client kind could
        // register another under the same name), so that reading a record needs no type check.
        auto positionOf = [&owner]<typename Type>(const char* name, const Type*) {
            const int index = owner.FindComponent(name);
            return index >= 0 && dynamic_cast<const Type*>(&owner.GetComponentType(static_cast<std::size_t>(index))) != nullptr ? index : -1;
        };
        localStatsIndex = positionOf(LocalStats::kName, static_cast<const LocalStatsType*>(nullptr));
        flaskIndex = positionOf(Flask::kName, static_cast<const FlaskType*>(nullptr));
        if (owner.FindComponent("Armour") < 0 && owner.FindComponent("Weapon") < 0)
            return;
        const int base = owner.FindComponent(BaseType::kName);
        if (base < 0)
            return;
        const auto* baseType = dynamic_cast<const BaseType*>(&owner.GetComponentType(static_cast<std::size_t>(base)));
        if (baseType == nullptr)
            return;
        const auto level = static_cast<std::uint32_t>(baseType->baseLevel);
        levelRequirementFloor = level > 4 ? level : 0;
    }

    // ---- Mods ----

    namespace
    {
        // Emptied lists of the thread's mod components that went away, lent to the next ones. Only
        // empty lists are kept (they hold no table rows), only of a usual size (a list grown for an
        // odd record is not held), and only as many as were reserved up front, so that giving one
        // back never allocates or throws.
        struct SpareModLists
        {
            static constexpr std::size_t kCount = 64;
            static constexpr std::size_t kLargestKept = 16;
            SpareModLists()
            {
                mods.reserve(2 * kCount);
                words.reserve(kCount);
                stats.reserve(2 * kCount);
            }
            std::vector<std::vector<ItemMod>> mods;
            std::vector<std::vector<Data::RowReference>> words;
            std::vector<Stats::SortedStatLookup> stats;
        };
        thread_local SpareModLists* spareModLists = nullptr;
        thread_local bool spareModListsClosed = false;

        // Frees the spares when the thread ends; components destroyed later free their own lists.
        struct SpareModListsCloser
        {
            ~SpareModListsCloser()
            {
                spareModListsClosed = true;
                delete std::exchange(spareModLists, nullptr);
            }
        };

        SpareModLists* Spares()
        {
            if (spareModLists == nullptr && !spareModListsClosed)
            {
                thread_local SpareModListsCloser closer;
                spareModLists = new SpareModLists();
            }
            return spareModLists;
        }

        template <typename List>
        void Lend(std::vector<List>& spares, List& list)
        {
            if (spares.empty())
                return;
            list = std::move(spares.back());
            spares.pop_back();
        }

        template <typename T>
        void Keep(std::vector<std::vector<T>>& spares, std::vector<T>& list) noexcept
        {
            list.clear();
            if (list.capacity() != 0 && list.capacity() <= SpareModLists::kLargestKept && spares.size() < spares.capacity())
                spares.push_back(std::move(list));
        }

        void Keep(std::vector<Stats::SortedStatLookup>& spares, Stats::SortedStatLookup& lookup) noexcept
        {
            lookup.Clear();
            if (lookup.Pairs().capacity() != 0 && lookup.Pairs().capacity() <= SpareModLists::kLargestKept && spares.size() < spares.capacity())
                spares.push_back(std::move(lookup));
        }
    }

    Mods::Mods(Item& owner, const ModsType& type) : ItemComponent(owner), type_(&type), state(type.statDescriptions)
    {
        state.tables = &type.tables;
        if (SpareModLists* spares = Spares())
        {
            Lend(spares->mods, state.implicitMods);
            Lend(spares->mods, state.explicitMods);
            Lend(spares->words, state.nameWords);
            Lend(spares->stats, state.implicitStats);
            Lend(spares->stats, state.explicitStats);
        }
    }

    Mods::~Mods()
    {
        if (spareModListsClosed || spareModLists == nullptr)
            return;
        Keep(spareModLists->mods, state.implicitMods);
        Keep(spareModLists->mods, state.explicitMods);
        Keep(spareModLists->words, state.nameWords);
        Keep(spareModLists->stats, state.implicitStats);
        Keep(spareModLists->stats, state.explicitStats);
    }

    void Mods::CopyStateTo(ItemComponent& other) const
    {
        auto& target = static_cast<Mods&>(other);
        target.statsIgnored = statsIgnored;
        target.mirrored = mirrored;
        target.itemLevel = itemLevel;
        target.requiredLevel = requiredLevel;
        target.state = state;
    }

    void Mods::WriteState(RecordWriter& out) const
    {
        out.U32(itemLevel);
        out.U32(requiredLevel);
        out.U32(statsIgnored ? 1u : 0u);
        out.U32(mirrored ? 1u : 0u);
        state.Write(out);
    }

    void Mods::ReadState(Network::TcpStream& stream)
    {
        // The component's four words and the state's rarity and identified word in one read.
        std::uint8_t head[16 + ModState::HeadSize];
        stream.Read(head, sizeof head);
        if (stream.IsUnderflow())
            return;
        itemLevel = Utility::ReadBE32(head);
        requiredLevel = Utility::ReadBE32(head + 4);
        statsIgnored = Utility::ReadBE32(head + 8) != 0;
        mirrored = Utility::ReadBE32(head + 12) != 0;
        state.ReadAfterHead(stream, head + 16);
        if (stream.IsUnderflow())
            return;
        // Validate kept only positions that hold these component types.
        if (type_->localStatsIndex >= 0)
            static_cast<LocalStats&>(GetOwner().GetComponent(static_cast<std::size_t>(type_->localStatsIndex))).Rebuild(state);
        if (type_->flaskIndex >= 0)
            static_cast<Flask&>(GetOwner().GetComponent(static_cast<std::size_t>(type_->flaskIndex))).UpdateBonus();
    }

    std::wstring Mods::BuildAffixedName(const std::wstring& baseName, const ModState& state)
    {
        std::wstring name = baseName;
        for (const ItemMod& mod : state.explicitMods)
        {
            const auto* row = mod.mod.Get<Data::Mods_Row>();
            if (row == nullptr)
                continue;
            if (row->GenerationType() == 1)
                name = std::wstring(row->Name()) + L" " + name;
            else if (row->GenerationType() == 2)
                name = name + L" " + std::wstring(row->Name());
        }
        return name;
    }

    std::wstring Mods::BuildNameFromWords(const ModState& state)
    {
        std::wstring name;
        for (const Data::RowReference& word : state.nameWords)
            if (const auto* row = word.Get<Data::Words_Row>())
                name += row->Text();
        return name;
    }
}
