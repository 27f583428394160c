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
        // Network::CountFits for an item record's count, without its call when the bytes can be
        // taken whole from the stream's ring.
        bool RecordCountFits(Network::TcpStream& stream, std::uint64_t count, std::size_t size, const char* field)
        {
            return count * size <= stream.Takeable() || Network::CountFits(stream, count, size, "Item record", field);
        }

        // One mod, as ItemMod::Serialise and ItemMod::Deserialise give it, stored in one run;
        // inline in the lists' loops.
        [[gnu::always_inline]] inline void WriteMod(RecordWriter& out, const ItemMod& item)
        {
            const auto* row = item.mod.Get<Data::Mods_Row>();
            const std::size_t count = std::min<std::size_t>(item.values.size(), 255);
            std::uint8_t* at = out.Reserve(5 + 4 * count);
            Utility::WriteBE32(at, row != nullptr ? row->Number() : 0);
            at[4] = static_cast<std::uint8_t>(count);
            at += 5;
            for (std::size_t i = 0; i < count; ++i, at += 4)
                Utility::WriteBE32(at, static_cast<std::uint32_t>(item.values[i]));
        }

        // False when the stream ran short.
        [[gnu::always_inline]] inline bool ReadMod(Network::TcpStream& stream, ItemMod& item, const Data::TableHandle<Data::Mods_Row>& mods)
        {
            std::uint8_t scratch[5];
            const std::uint8_t* head = stream.ReadView(sizeof scratch, scratch);
            if (head == nullptr)
                return false;
            const std::uint32_t key = Utility::ReadBE32(head);
            const std::uint8_t count = head[4];
            const Data::Mods_Row* row = Data::GetIndex<Data::IndexTag::Numeric>(*mods).Find(key);
            if (row == nullptr)
                throw std::runtime_error("Deserialised a mod that we don't recognise");
            item.mod.Assign(mods.Get(), row);
            if (!RecordCountFits(stream, count, 4, "mod value"))
                return false;
            // Turned straight from the ring when the values lie in one piece; otherwise read into
            // place and turned there. A short read copies nothing (new values are then 0).
            const std::uint8_t* bytes = stream.Take(4u * count);
            if (bytes != nullptr)
                item.values.resize_for_overwrite(count);
            else
            {
                item.values.resize(count);
                if (count == 0)
                    return true;
                stream.Read(item.values.data(), 4u * count);
                if (stream.IsUnderflow())
                    return false;
                bytes = reinterpret_cast<const std::uint8_t*>(item.values.data());
            }
            std::int32_t* const values = item.values.data();
            for (std::size_t i = 0; i < count; ++i)
                values[i] = static_cast<std::int32_t>(Utility::ReadBE32(bytes + 4 * i));
            return true;
        }

        // False when the stream ran short.
        template <typename List>
        bool ReadMods(Network::TcpStream& stream, List& mods, const char* field, const Data::TableHandle<Data::Mods_Row>& table)
        {
            std::uint8_t scratch[4];
            const std::uint8_t* countBytes = stream.ReadView(sizeof scratch, scratch);
            if (countBytes == nullptr)
                return false;
            const std::uint32_t count = Utility::ReadBE32(countBytes);
            if (!RecordCountFits(stream, count, 5, field))
                return false;
            mods.resize(count);
            for (ItemMod& mod : mods)
                if (!ReadMod(stream, mod, table))
                    return false;
            return true;
        }

        template <typename List>
        void WriteMods(RecordWriter& out, const List& mods)
        {
            out.U32(static_cast<std::uint32_t>(mods.size()));
            for (const ItemMod& mod : mods)
                WriteMod(out, mod);
        }
    }

    ModTables::ModTables() : mods(Data::GetModsTable()), words(Data::GetWordsTable()) {}

    // ---- ItemMod ----

    void ItemMod::Serialise(RecordWriter& out) const { WriteMod(out, *this); }

    void ItemMod::Deserialise(Network::TcpStream& stream, const Data::TableHandle<Data::Mods_Row>* mods)
    {
        if (mods != nullptr)
            ReadMod(stream, *this, *mods);
        else
            ReadMod(stream, *this, Data::GetModsTable());
    }

    int ItemMod::GetStatIndex(std::size_t i) const
    {
        const auto* row = mod.Get<Data::Mods_Row>();
        if (row == nullptr || i > 3)
            return Stats::kNoStatIndex;
        return Stats::GetStatIndex(row->Stat(i));
    }

    // ---- ModState ----

    ModState::ModState(const ModState& other) { CopyFields(other); }

    ModState& ModState::operator=(const ModState& other)
    {
        if (this != &other)
        {
            BeforeChange();
            CopyFields(other);
        }
        return *this;
    }

    ModState::~ModState()
    {
        // Local stats still waiting on this state keep what they were last built from.
        if (deferredLocal_ != nullptr)
            deferredLocal_->pending_ = nullptr;
    }

    void ModState::CopyFields(const ModState& other)
    {
        other.SettleStats();
        nameWords_ = other.nameWords_;
        identified_ = other.identified_;
        rarity_ = other.rarity_;
        implicitMods_ = other.implicitMods_;
        explicitMods_ = other.explicitMods_;
        implicitTexts_ = other.implicitTexts_;
        explicitTexts_ = other.explicitTexts_;
        statDescriptions_ = other.statDescriptions_;
        tables_ = other.tables_;
        implicitStats_ = other.implicitStats_;
        explicitStats_ = other.explicitStats_;
        statsPending_ = false;
    }

    void ModState::BeforeChange()
    {
        // The local stats first: they take the sums, which are then settled as well.
        if (deferredLocal_ != nullptr)
            deferredLocal_->Settle();
        SettleStats();
    }

    void ModState::SetIdentified(bool identified)
    {
        BeforeChange();
        identified_ = identified;
    }

    void ModState::SetStatSum(bool isExplicit, int stat, std::int32_t value)
    {
        BeforeChange();
        (isExplicit ? explicitStats_ : implicitStats_).SetStatValue(stat, value);
        (isExplicit ? explicitTexts_ : implicitTexts_).clear();
    }

    void ModState::Read(Network::TcpStream& stream)
    {
        std::uint8_t scratch[HeadSize];
        if (const std::uint8_t* head = stream.ReadView(sizeof scratch, scratch))
            ReadAfterHead(stream, head);
    }

    void ModState::ReadAfterHead(Network::TcpStream& stream, const std::uint8_t* head)
    {
        // What is still owed to the state read before is made now: a short read below changes
        // mods but keeps their sums, and the local stats waiting on them.
        BeforeChange();
        rarity_ = static_cast<Rarity>(head[0]);
        identified_ = Utility::ReadBE32(head + 1) != 0;
        // The global cache's tables, when the state has none of its own, are looked up once a record.
        Data::TableHandle<Data::Mods_Row> globalMods;
        if (tables_ == nullptr)
            globalMods = Data::GetModsTable();
        const Data::TableHandle<Data::Mods_Row>& modsTable = tables_ != nullptr ? tables_->mods : globalMods;
        if (!ReadMods(stream, implicitMods_, "implicit mod", modsTable))
            return;
        if (identified_)
        {
            std::uint8_t countScratch;
            const std::uint8_t* countByte = stream.ReadView(1, &countScratch);
            if (countByte == nullptr)
                return;
            const std::uint8_t wordCount = *countByte;
            if (!RecordCountFits(stream, wordCount, 4, "name word"))
                return;
            nameWords_.resize(wordCount);
            std::uint8_t scratch[4 * 255];
            const std::uint8_t* keys = stream.ReadView(4u * wordCount, scratch);
            if (keys == nullptr)
                return;
            Data::TableHandle<Data::Words_Row> globalWords;
            if (tables_ == nullptr)
                globalWords = Data::GetWordsTable();
            const Data::TableHandle<Data::Words_Row>& words = tables_ != nullptr ? tables_->words : globalWords;
            const auto& byNumber = Data::GetIndex<Data::IndexTag::Numeric>(*words);
            for (std::size_t i = 0; i < wordCount; ++i)
            {
                // The key is kept as received, so that a word the table lacks is written back unchanged.
                NameWord& word = nameWords_[i];
                word.key = Utility::ReadBE32(keys + 4 * i);
                word.row.Assign(words.Get(), byNumber.Find(word.key));
            }
            if (!ReadMods(stream, explicitMods_, "explicit mod", modsTable))
                return;
        }
        statsPending_ = true;
        if (statDescriptions_)
        {
            implicitTexts_.clear();
            explicitTexts_.clear();
        }
    }

    void ModState::StoreHead(std::uint8_t* at) const
    {
        at[0] = static_cast<std::uint8_t>(rarity_);
        Utility::WriteBE32(at + 1, identified_ ? 1u : 0u);
    }

    void ModState::WriteAfterHead(RecordWriter& out) const
    {
        WriteMods(out, implicitMods_);
        if (!identified_)
            return;
        // The count and the words in one run.
        const std::size_t wordCount = std::min<std::size_t>(nameWords_.size(), 255);
        std::uint8_t* at = out.Reserve(1 + 4 * wordCount);
        *at++ = static_cast<std::uint8_t>(wordCount);
        for (std::size_t i = 0; i < wordCount; ++i, at += 4)
            Utility::WriteBE32(at, nameWords_[i].key);
        WriteMods(out, explicitMods_);
    }

    void ModState::RebuildStats()
    {
        BeforeChange();
        BuildStats();
    }

    void ModState::BuildStats() const
    {
        // Both sums are made aside and then moved in, so that a failure leaves the old ones.
        Stats::SortedStatLookup implicitSums;
        Stats::SortedStatLookup explicitSums;
        ForEachModValue(implicitMods_, [&implicitSums](int stat, std::int32_t value) { implicitSums.AddStatValue(stat, value); });
        ForEachModValue(explicitMods_, [&explicitSums](int stat, std::int32_t value) { explicitSums.AddStatValue(stat, value); });
        implicitStats_ = std::move(implicitSums);
        explicitStats_ = std::move(explicitSums);
        statsPending_ = false;
    }

    namespace
    {
        const std::vector<std::wstring>& Texts(const Stats::StatDescriptionSetHandle& descriptions, const Stats::SortedStatLookup& stats,
                                               std::vector<std::wstring>& cache)
        {
            if (cache.empty() && descriptions)
                descriptions->AppendDisplayText(stats, cache);
            return cache;
        }
    }

    const std::vector<std::wstring>& ModState::GetImplicitStatTexts() { return Texts(statDescriptions_, GetImplicitStats(), implicitTexts_); }
    const std::vector<std::wstring>& ModState::GetExplicitStatTexts() { return Texts(statDescriptions_, GetExplicitStats(), explicitTexts_); }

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

    Mods::Mods(Item& owner, const ModsType& type) : ItemComponent(owner), type_(&type), state(type.statDescriptions)
    {
        state.SetTables(&type.tables);
    }

    void Mods::CopyStateTo(ItemComponent& other) const
    {
        auto& target = static_cast<Mods&>(other);
        target.statsIgnored = statsIgnored;
        target.mirrored = mirrored;
        target.itemLevel = itemLevel;
        target.requiredLevel = requiredLevel;
        // The target's local stats stay those of the state it read: the assignment settles them.
        target.state = state;
        // The target reads with its own type's tables: the source's type may go first.
        target.state.SetTables(&target.type_->tables);
    }

    // Validate kept only positions that hold these component types.
    LocalStats* Mods::GetLocalStats() const
    {
        if (type_->localStatsIndex < 0)
            return nullptr;
        return &static_cast<LocalStats&>(GetOwner().GetComponent(static_cast<std::size_t>(type_->localStatsIndex)));
    }

    Flask* Mods::GetFlask() const
    {
        if (type_->flaskIndex < 0)
            return nullptr;
        return &static_cast<Flask&>(GetOwner().GetComponent(static_cast<std::size_t>(type_->flaskIndex)));
    }

    void Mods::WriteState(RecordWriter& out) const
    {
        // The component's four words and the state's rarity and identified word in one run.
        std::uint8_t* const at = out.Reserve(16 + ModState::HeadSize);
        Utility::WriteBE32(at, itemLevel);
        Utility::WriteBE32(at + 4, requiredLevel);
        Utility::WriteBE32(at + 8, statsIgnored ? 1u : 0u);
        Utility::WriteBE32(at + 12, mirrored ? 1u : 0u);
        state.StoreHead(at + 16);
        state.WriteAfterHead(out);
    }

    void Mods::ReadState(Network::TcpStream& stream)
    {
        // Local stats still owed to the state held are made by the state before it changes.
        LocalStats* const local = GetLocalStats();
        // The component's four words and the state's rarity and identified word in one read.
        std::uint8_t scratch[16 + ModState::HeadSize];
        const std::uint8_t* head = stream.ReadView(sizeof scratch, scratch);
        if (head == nullptr)
            return;
        itemLevel = Utility::ReadBE32(head);
        requiredLevel = Utility::ReadBE32(head + 4);
        statsIgnored = Utility::ReadBE32(head + 8) != 0;
        mirrored = Utility::ReadBE32(head + 12) != 0;
        state.ReadAfterHead(stream, head + 16);
        if (stream.IsUnderflow())
            return;
        if (local != nullptr)
            local->RebuildOnUse(state);
        // The flask bonus is chosen at once (a holder of the bonus sees the new one), from the
        // stats it reads alone: the local stats are still made when first read.
        if (Flask* flask = GetFlask())
            flask->UpdateBonus(local, state);
    }

    std::wstring Mods::BuildAffixedName(const std::wstring& baseName, const ModState& state)
    {
        std::wstring name = baseName;
        for (const ItemMod& mod : state.GetExplicitMods())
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
        for (const NameWord& word : state.GetNameWords())
            if (const auto* row = word.row.Get<Data::Words_Row>())
                name += row->Text();
        return name;
    }
}
