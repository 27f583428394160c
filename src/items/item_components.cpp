/*
 * Turns item parameters into the figures an item shows, such as defences, damage, flask recovery
 * and map quantity. Type objects are filled by name through SetInt and SetString and from data
 * rows through Fill. Component objects keep a pointer to their type and work out results on
 * request from it, the item's quality and its local stats. LocalStats is the state they share: it
 * is built from a ModState, often as late as the first read, so a getter here can set off that
 * rebuild. A flask's bonus buff is the exception, being stored by UpdateBonus and staying as
 * chosen until UpdateBonus runs again.
 */
#include "items/item_components.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "data/level_tables.h"
#include "data/stats_tables.h"
#include "items/base.h"
#include "items/item_vocabulary.h"
#include "items/component_factory.h"
#include "items/mods.h"
#include "network/packet.h"
#include "resource/exception.h"
#include "stats/stat_index.h"
#include "utility/string_conversion.h"

namespace Items
{
    // Reads through LocalStats::GetStatValue, which first settles a rebuild that is still owed.
    // The answer therefore follows the newest mod state, and the call can cost a full rebuild
    // although the item is const.
    int GetLocalStat(const Item& item, int stat)
    {
        const auto* local = item.GetComponent<LocalStats>();
        return local != nullptr ? local->GetStatValue(stat) : 0;
    }

    // An item without the component counts as quality 0, which gives a neutral factor of 1.0 in
    // the formulas below.
    std::uint32_t GetQuality(const Item& item)
    {
        const auto* quality = item.GetComponent<Quality>();
        return quality != nullptr ? quality->value : 0;
    }

    namespace
    {
        void WriteValue(RecordWriter& out, std::uint32_t value) { out.U32(value); }

        // Truncation toward zero of a value computed in extended precision; values past the 32-bit
        // range saturate instead of being undefined.
        std::int32_t TruncateToInt32(long double value)
        {
            // The bound lies one below INT32_MIN because truncation still brings -2147483648.9
            // into range. The comparison is written negated so that NaN, which fails every
            // ordering test, is caught here and gives INT32_MIN instead of reaching the cast.
            if (!(value > -2147483649.0L))
                return INT32_MIN;
            // In the same way 2147483647.9 is let through and truncates to INT32_MAX; from
            // 2147483648 upward the value saturates.
            if (!(value < 2147483648.0L))
                return INT32_MAX;
            return static_cast<std::int32_t>(value);
        }

        // Widening a float is exact, so the limits above hold unchanged.
        std::int32_t TruncateToInt32(float value) { return TruncateToInt32(static_cast<long double>(value)); }
    }

    // ---- Armour ----

    ComponentLayout ArmourType::GetComponentLayout() const { return ComponentLayout::Of<Armour, ArmourType>(); }

    // The type file's name for the armour field is "reduction_rating". An unknown name changes
    // nothing and gives false, which tells the caller that the parameter was not taken.
    bool ArmourType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name == "evasion_rating")
            evasionRating = value;
        else if (name == "reduction_rating")
            armour = value;
        else if (name == "energy_shield")
            energyShield = value;
        else
            return false;
        return true;
    }

    // A path without a row leaves the fields as they were, so defaults and values from SetInt
    // stay. A row that is found overwrites all four, including extraValue, which has no name in
    // SetInt.
    void ArmourType::Fill(const std::wstring& path, const Data::TableHandle<Data::ComponentArmour_Row>& table)
    {
        const auto row = Data::FindRowById(table, path).Get<Data::ComponentArmour_Row>();
        if (row == nullptr)
            return;
        armour = row->Armour();
        evasionRating = row->EvasionRating();
        energyShield = row->EnergyShield();
        extraValue = row->Value16();
    }

    // A missing row is only noted here; the exception for it comes from Armour::Initialise, when
    // an item of this type is built.
    void ArmourType::OnLoaded(const std::wstring& path)
    {
        hasArmourRow = !Data::FindRowById(Data::GetComponentArmourTable(), path).IsNull();
        // Only a component of the Quality type is taken for the item's quality, checked here once
        // so that building an item needs no cast check.
        qualityIndex = GetOwnerType().FindComponent(Quality::kName);
        // The sign test has to come first, since a negative index cast to size_t would become a
        // huge one. The pointer form of dynamic_cast gives null for a component type of another
        // class, and the index then goes back to -1, which Initialise reads as "no quality".
        if (qualityIndex >= 0 && dynamic_cast<const QualityType*>(&GetOwnerType().GetComponentType(static_cast<std::size_t>(qualityIndex))) == nullptr)
            qualityIndex = -1;
        Validate();
    }

    // Uses the index that OnLoaded found in the item type to reach the same component in the item,
    // so OnLoaded must have run on the type before. The pointer is borrowed from the owner item,
    // and the value behind it is read afresh on each calculation.
    void Armour::Initialise()
    {
        if (type_->qualityIndex >= 0)
            quality_ = static_cast<const Quality*>(&GetOwner().GetComponent(static_cast<std::size_t>(type_->qualityIndex)));
        if (!type_->hasArmourRow)
            throw std::runtime_error("Unable to find armour row for item");
    }

    // Computes (base + flat) * quality factor * percent factor, rounded by adding one half and
    // truncating. Quality and percentage multiply each other, unlike in Weapon::Damage, where they
    // are added first. Example: base 100, flat 20, percent 50 and quality 20 give 120 * 1.2 * 1.5
    // = 216.
    std::int32_t Armour::Effective(std::int32_t base, int flat, int percent) const
    {
        const float p = static_cast<float>(percent) * 0.01f + 1.0f;
        const std::uint32_t qualityValue = quality_ != nullptr ? static_cast<const Quality*>(quality_)->value : 0;
        const float q = static_cast<float>(qualityValue) * 0.01f + 1.0f;
        // Added as unsigned so that an overflow wraps; the same sum in signed arithmetic would be
        // undefined.
        const auto f = static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(flat));
        // The product is formed in long double because a float cannot hold every integer above
        // 16777216, and the lost digits would show after truncation.
        return TruncateToInt32(static_cast<long double>(p) * (static_cast<long double>(q) * f) + 0.5L);
    }

    // The flat amounts join the base before the factors apply, so quality and percentages raise
    // them as well.
    int Armour::GetLocalFlatEvasion() const { return GetLocalStat(GetOwner(), 370); }
    int Armour::GetLocalFlatArmour() const { return GetLocalStat(GetOwner(), 371); }
    int Armour::GetLocalFlatEnergyShield() const { return GetLocalStat(GetOwner(), 136); }

    namespace
    {
        // Adds in unsigned arithmetic, so that large stat values wrap where a signed sum would be
        // undefined.
        int SumStats(const Item& item, std::initializer_list<int> stats)
        {
            std::uint32_t sum = 0;
            for (int stat : stats)
                sum += static_cast<std::uint32_t>(GetLocalStat(item, stat));
            return static_cast<int>(sum);
        }
    }

    // Several stats count for more than one defence: 753 for evasion and armour, 754 for evasion
    // and energy shield, 752 for armour and energy shield, and 755 for all three. A change to one
    // list usually has to be matched in another.
    int Armour::GetLocalEvasionPercent() const { return SumStats(GetOwner(), {122, 754, 753, 755}); }
    int Armour::GetLocalArmourPercent() const { return SumStats(GetOwner(), {119, 752, 753, 755}); }
    int Armour::GetLocalEnergyShieldPercent() const { return SumStats(GetOwner(), {137, 752, 754, 755}); }

    // None of the three defences is cached. Each call reads the stats again, so a new mod state or
    // quality shows without a refresh.
    std::int32_t Armour::GetEvasionRating() const { return Effective(type_->evasionRating, GetLocalFlatEvasion(), GetLocalEvasionPercent()); }
    std::int32_t Armour::GetArmour() const { return Effective(type_->armour, GetLocalFlatArmour(), GetLocalArmourPercent()); }
    std::int32_t Armour::GetEnergyShield() const
    {
        return Effective(type_->energyShield, GetLocalFlatEnergyShield(), GetLocalEnergyShieldPercent());
    }

    // ---- AttributeRequirements ----

    ComponentLayout AttributeRequirementsType::GetComponentLayout() const { return ComponentLayout::Of<AttributeRequirements, AttributeRequirementsType>(); }

    // The slots 0, 1 and 2 chosen here are the indices that GetRequirement takes, and Fill writes
    // the row's columns in the same order.
    bool AttributeRequirementsType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name == "strength_requirement")
            requirements[0] = value;
        else if (name == "dexterity_requirement")
            requirements[1] = value;
        else if (name == "intelligence_requirement")
            requirements[2] = value;
        else
            return false;
        return true;
    }

    void AttributeRequirementsType::Fill(const std::wstring& path, const Data::TableHandle<Data::ComponentAttributeRequirements_Row>& table)
    {
        const auto row = Data::FindRowById(table, path).Get<Data::ComponentAttributeRequirements_Row>();
        if (row == nullptr)
            return;
        requirements = {row->Strength(), row->Dexterity(), row->Intelligence()};
    }

    // Scales the base by 100 plus the local percentage and drops the fraction: base 33 with a stat
    // of 10 gives 110 * 33 = 3630, then 36. The index must be 0, 1 or 2, as it goes straight into
    // the array. Without a LocalStats component the base is returned unscaled.
    std::uint32_t AttributeRequirements::GetRequirement(int index) const
    {
        const std::int32_t base = type_->requirements[static_cast<std::size_t>(index)];
        const auto* local = GetOwner().GetComponent<LocalStats>();
        if (local == nullptr)
            return static_cast<std::uint32_t>(base);
        // The percentage stats lie next to each other in the order of the requirements: 1118, 1119
        // and 1120.
        const int p = local->GetStatValue(1118 + index);
        // The 32-bit product of the original, without signed overflow.
        const auto v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p) + 100u) * static_cast<std::uint32_t>(base));
        const std::int32_t result = v / 100;
        // A percentage below -100 makes the product negative. With base 50 and a stat of -120 it
        // is -1000, then -10, which would read as a huge number in the unsigned return type, so it
        // becomes 0.
        return result < 0 ? 0u : static_cast<std::uint32_t>(result);
    }

    // ---- Charges ----

    ComponentLayout ChargesType::GetComponentLayout() const { return ComponentLayout::Of<Charges, ChargesType>(); }

    bool ChargesType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name == "max_charges")
            maximumCharges = static_cast<std::uint32_t>(value);
        else if (name == "charges_per_use")
            chargesPerUse = value;
        else
            return false;
        return true;
    }

    // Without a row the type keeps its values, by default 0 maximum charges and 1 charge per use.
    void ChargesType::Fill(const std::wstring& path, const Data::TableHandle<Data::ComponentCharges_Row>& table)
    {
        const auto row = Data::FindRowById(table, path).Get<Data::ComponentCharges_Row>();
        if (row == nullptr)
            return;
        maximumCharges = static_cast<std::uint32_t>(row->MaxCharges());
        chargesPerUse = row->ChargesPerUse();
    }

    // The state is the single 32-bit count. ReadState takes the same width, and the two must
    // change together or the fields that follow would be read out of step.
    void Charges::WriteState(RecordWriter& out) const { WriteValue(out, currentCharges); }
    void Charges::ReadState(Network::TcpStream& stream) { Network::ReadU32(stream, currentCharges); }

    // The percentage scales the type's maximum, and the flat amount is added afterwards, so it is
    // not scaled. Example: maximum 50, percentage 25 and flat 10 give 62.5 + 10 = 72.5, truncated
    // to 72. Results below 1, including that of a type with maximum 0 and no bonus, become 1.
    std::int32_t Charges::GetMaximumCharges() const
    {
        const int pct = GetLocalStat(GetOwner(), 397);
        const int flat = GetLocalStat(GetOwner(), 19);
        // Widened to 64 bits so that adding 100 cannot overflow for a very large stat.
        const float f = static_cast<float>(static_cast<std::int64_t>(pct) + 100) * 0.01f;
        const std::int32_t m = TruncateToInt32(static_cast<long double>(flat) + static_cast<long double>(f) * type_->maximumCharges);
        return m < 1 ? 1 : m;
    }

    // ---- Stack ----

    ComponentLayout StackType::GetComponentLayout() const { return ComponentLayout::Of<Stack, StackType>(); }

    bool StackType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name != "max_stack_size")
            return false;
        maximumStackSize = static_cast<std::uint32_t>(value);
        return true;
    }

    // The row is found through the base item type rather than by the path in the currency table
    // itself. If there is none, the maximum, reference and text stay as they are.
    void StackType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                         const Data::TableHandle<Data::CurrencyItems_Row>& currencyItems)
    {
        const auto* row = FindRowThroughBaseItemType(baseItemTypes, currencyItems, path);
        if (row == nullptr)
            return;
        maximumStackSize = static_cast<std::uint32_t>(row->MaxStackSize());
        currencyReference = row->BaseItemType24();
        currencyText = std::wstring(row->ExtraText());
    }

    // The cast is unchecked: the caller must pass another Stack.
    void Stack::CopyStateTo(ItemComponent& other) const { static_cast<Stack&>(other).stackSize = stackSize; }
    // The clamp applies to what is written, while the member keeps its value: a stack of 25 with a
    // maximum of 20 writes 20 and still holds 25. A type whose maximum was left at 0 writes 0 for
    // any count.
    void Stack::WriteState(RecordWriter& out) const { WriteValue(out, std::min(stackSize, type_->maximumStackSize)); }
    void Stack::ReadState(Network::TcpStream& stream) { Network::ReadU32(stream, stackSize); }

    // ---- Usable ----

    ComponentLayout UsableType::GetComponentLayout() const { return ComponentLayout::Of<Usable, UsableType>(); }

    // For "use_type" just the two exact words are accepted; another word gives false and leaves
    // the flag as it was. "action" takes any text.
    bool UsableType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name == "use_type")
        {
            if (value == L"Appliable")
                appliable = true;
            else if (value == L"Usable")
                appliable = false;
            else
                return false;
            return true;
        }
        if (name == "action")
        {
            action = value;
            return true;
        }
        return false;
    }

    // Besides its own fields, this sets the description on the owner's Base type. That component
    // type must already be in the owner type when Fill runs; otherwise the index is negative and
    // the description is not stored.
    void UsableType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                          const Data::TableHandle<Data::CurrencyItems_Row>& currencyItems)
    {
        const auto* row = FindRowThroughBaseItemType(baseItemTypes, currencyItems, path);
        if (row == nullptr)
            return;
        appliable = row->IsAppliable();
        action = std::wstring(row->Action());
        const int base = GetOwnerType().FindComponent(BaseType::kName);
        if (base >= 0)
            if (auto* baseType = dynamic_cast<BaseType*>(&GetOwnerType().GetComponentType(static_cast<std::size_t>(base))))
                baseType->descriptionText = std::wstring(row->Description());
    }

    // ---- Weapon ----

    namespace
    {
        // Indexed by weapon class, with classes 2, 4, 8, 9 and 11 set. The positions must stay in
        // step with WeaponClassIds, since SetString uses the index in that list as the class.
        constexpr bool kTwoHanded[kWeaponClassCount] = {false, false, true, false, true, false, false, false,
                                                        true, true, false, true, false, false, false, false};
    }

    // The range tests come before the lookup, so a class outside 0 to 15 gives false without
    // touching the array. kNoWeaponClass is in range and also gives false.
    bool IsTwoHandedWeaponClass(int weaponClass)
    {
        return weaponClass >= 0 && weaponClass < kWeaponClassCount && kTwoHanded[weaponClass];
    }

    ComponentLayout WeaponType::GetComponentLayout() const { return ComponentLayout::Of<Weapon, WeaponType>(); }

    bool WeaponType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name == "minimum_damage")
            minimumDamage = value;
        else if (name == "maximum_damage")
            maximumDamage = value;
        else if (name == "weapon_speed")
            weaponSpeed = value;
        else if (name == "critical_chance")
            criticalChance = value;
        else if (name == "accuracy_rating")
            accuracyRating = value;
        else if (name == "minimum_attack_distance")
            minimumAttackDistance = value;
        else if (name == "maximum_attack_distance")
            maximumAttackDistance = value;
        else
            return false;
        return true;
    }

    // The class is reset before the search, so an unknown id both returns false and leaves the
    // type with kNoWeaponClass instead of an earlier class. Only positions 0 to 14 are searched,
    // 15 being the "none" value.
    bool WeaponType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "weapon_class")
            return false;
        weaponClass = kNoWeaponClass;
        for (int i = 0; i < kNoWeaponClass; ++i)
            if (value == WeaponClassIds[i])
            {
                weaponClass = i;
                return true;
            }
        return false;
    }

    // The weapon formulas read LocalStats through GetLocalStat, which gives 0 when the component
    // is absent, so leaving out that name would drop local bonuses without any error.
    void WeaponType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back("AttributeRequirements");
        names.push_back("Mods");
        names.push_back("LocalStats");
    }

    // weaponClass and minimumAttackDistance are not touched here; they keep their defaults or what
    // SetString and SetInt gave them.
    void WeaponType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                          const Data::TableHandle<Data::WeaponTypes_Row>& weaponTypes)
    {
        const auto* row = FindRowThroughBaseItemType(baseItemTypes, weaponTypes, path);
        if (row == nullptr)
            return;
        minimumDamage = row->MinimumDamage();
        maximumDamage = row->MaximumDamage();
        weaponSpeed = row->Speed();
        criticalChance = row->CriticalChance();
        maximumAttackDistance = row->MaximumAttackDistance();
        accuracyRating = row->AccuracyRating();
        extraValue = row->Value28();
    }

    // The namespace is spelled out because this member hides the free function of the same name.
    std::uint32_t Weapon::GetQuality() const { return Items::GetQuality(GetOwner()); }

    // Stat 28 and quality are summed into one factor, and the flat stat is added to the base
    // before it applies. Example: base 11, flat 5, stat 28 at 30 and quality 20 give 16 * 1.5 =
    // 24.
    std::int32_t Weapon::Damage(std::int32_t base, int flatStat) const
    {
        // Quality is unsigned, so adding it to a plain int would turn a negative total into a huge
        // one: -30 + 20 would become 4294967286. In 64 bits it stays -10.
        const float m = static_cast<float>(static_cast<std::int64_t>(GetLocalStat(GetOwner(), 28)) + GetQuality()) * 0.01f + 1.0f;
        const float flat = static_cast<float>(static_cast<std::int64_t>(base) + GetLocalStat(GetOwner(), flatStat));
        return TruncateToInt32(flat * m + 0.5f);
    }

    std::int32_t Weapon::GetMinimumDamage() const { return Damage(type_->minimumDamage, 33); }
    std::int32_t Weapon::GetMaximumDamage() const { return Damage(type_->maximumDamage, 34); }

    // The stat divides, so a higher one gives a smaller result: 1500 with a stat of 50 gives 1500
    // / 1.5 = 1000. The fraction is dropped, not rounded. At -100 the divisor is 0, and a positive
    // speed then becomes infinity, which TruncateToInt32 turns into INT32_MAX.
    std::int32_t Weapon::GetSpeed() const
    {
        const float divisor = static_cast<float>(GetLocalStat(GetOwner(), 72)) * 0.01f + 1.0f;
        return TruncateToInt32(static_cast<float>(type_->weaponSpeed) / divisor);
    }

    // Integer scaling with a wrapping product: 500 with a stat of 30 gives 130 * 500 = 65000, then
    // 650. The division drops the remainder.
    std::int32_t Weapon::GetCriticalChance() const
    {
        const auto product = static_cast<std::int32_t>((static_cast<std::uint32_t>(GetLocalStat(GetOwner(), 569)) + 100u) *
                                                       static_cast<std::uint32_t>(type_->criticalChance));
        return product / 100;
    }

    // A non-zero stat 971 makes the weapon count as two-handed whatever its class.
    bool Weapon::IsTwoHanded() const
    {
        return IsTwoHandedWeaponClass(type_->weaponClass) || GetLocalStat(GetOwner(), 971) != 0;
    }

    // An item with no Base component, or whose Base type refers to no row, gives false for every
    // class asked about.
    bool IsItemClass(const Item& item, std::int32_t itemClass)
    {
        const auto* base = item.GetComponent<Base>();
        if (base == nullptr)
            return false;
        const auto* row = base->GetType().baseItemType.Get<Data::BaseItemTypes_Row>();
        return row != nullptr && row->ItemClass() == itemClass;
    }

    // ---- LocalStats ----

    LocalStatsType::LocalStatsType(Game::ObjectType& owner) : ItemComponentType(owner), stats(Data::GetStatsTable()) {}

    ComponentLayout LocalStatsType::GetComponentLayout() const { return ComponentLayout::Of<LocalStats, LocalStatsType>(); }

    // While a rebuild is owed, the two objects point at each other. The state's pointer must be
    // cleared here, or it would later settle a rebuild on a destroyed object.
    LocalStats::~LocalStats()
    {
        if (pending_ != nullptr)
            pending_->deferredLocal_ = nullptr;
    }

    // Builds at once. Build also releases a rebuild that was still owed, whichever state it was
    // owed to.
    void LocalStats::Rebuild(const ModState& mods) { Build(mods); }

    // Records the state and leaves the work to Settle, so several new states between two reads
    // cost less. Asking again for the state already recorded does nothing, because the build reads
    // that state's stats when it finally runs.
    void LocalStats::RebuildOnUse(const ModState& mods)
    {
        if (pending_ == &mods)
            return;
        // A rebuild owed to another state is made first: that state no longer reaches this one.
        Settle();
        // Settle has left pending_ null and cleared the earlier state's pointer, so both ends of
        // the link can be set without leaving a stale one behind.
        pending_ = &mods;
        mods.deferredLocal_ = this;
    }

    // Const because reading the stats can trigger it through Settle; the members it changes are
    // mutable for that reason.
    void LocalStats::Build(const ModState& mods) const
    {
        // Made aside and then moved in, so that a failure leaves the old stats.
        Stats::SortedStatLookup local;
        const Data::Table<Data::Stats_Row>& stats = *type_->stats;
        auto take = [&](const Stats::SortedStatLookup& lookup) {
            for (const Stats::StatPair& pair : lookup.Pairs())
            {
                // Stat numbers start at 1 and rows at 0, so stat 370 is row 369. Numbers outside
                // the table are skipped before they are used as an index.
                if (pair.stat < 1 || static_cast<std::uint32_t>(pair.stat) > stats.RowCount())
                    continue;
                if (stats[static_cast<std::uint32_t>(pair.stat - 1)].IsLocal())
                    local.SetStatValue(pair.stat, pair.value);
            }
        };
        // The order matters, because SetStatValue replaces and does not add: a stat with 10
        // implicit and 5 explicit ends as 5. Explicit stats of an unidentified item are left out.
        take(mods.GetImplicitStats());
        if (mods.IsIdentified())
            take(mods.GetExplicitStats());
        stats_ = std::move(local);
        // The link is dropped last. If building throws, the rebuild stays owed and the next read
        // tries again.
        if (pending_ != nullptr)
        {
            pending_->deferredLocal_ = nullptr;
            pending_ = nullptr;
        }
    }

    // Repeats for a single stat the rules of Build, and must change together with it. With an
    // implicit sum of 10, an explicit sum of 5 gives 5 when identified and 10 when not. An
    // explicit sum of 0 also gives 10, since it has no entry that could replace the implicit one.
    std::int32_t LocalStats::RebuiltValue(int stat, bool identified, std::int32_t implicitSum, std::int32_t explicitSum) const
    {
        const Data::Table<Data::Stats_Row>& stats = *type_->stats;
        if (stat < 1 || static_cast<std::uint32_t>(stat) > stats.RowCount() || !stats[static_cast<std::uint32_t>(stat - 1)].IsLocal())
            return 0;
        return identified && explicitSum != 0 ? explicitSum : implicitSum;
    }

    // ---- Flask ----

    ComponentLayout FlaskType::GetComponentLayout() const { return ComponentLayout::Of<Flask, FlaskType>(); }

    // The three fixed names go to stats 13, 15 and 18, the numbers that Fill writes and the
    // recovery and duration getters read. Other names are looked up as stat ids, and false is
    // returned when no row has that id.
    bool FlaskType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name == "local_flask_life_to_recover")
            flaskStats.SetStatValue(13, value);
        else if (name == "local_flask_mana_to_recover")
            flaskStats.SetStatValue(15, value);
        else if (name == "local_flask_deciseconds_to_recover")
            flaskStats.SetStatValue(18, value);
        else
        {
            const auto stats = Data::GetStatsTable();
            const Data::RowReference row = Data::FindRowById(stats, Utility::ToWideString(name));
            if (row.IsNull())
                return false;
            flaskStats.SetStatValue(Stats::GetStatIndex(row), value);
        }
        return true;
    }

    // The buff values are appended, so the list is expected to be empty beforehand. The flask
    // stats are overwritten instead.
    void FlaskType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                         const Data::TableHandle<Data::Flasks_Row>& flasks)
    {
        const auto* row = FindRowThroughBaseItemType(baseItemTypes, flasks, path);
        if (row == nullptr)
            return;
        flaskStats.SetStatValue(13, row->LifeToRecover());
        flaskStats.SetStatValue(15, row->ManaToRecover());
        flaskStats.SetStatValue(18, row->RecoveryDeciseconds());
        buff = row->Buff();
        for (std::int32_t value : row->BuffValues())
            buffValues.push_back(value);
    }

    // Fills the per-type cache from a const method. The flag is kept apart from the row, so an id
    // without a row is remembered as well and not searched for again. It is set last, so a lookup
    // that throws is repeated next time.
    void FlaskType::FindBonusBuff(std::size_t choice, const wchar_t* id) const
    {
        bonusBuffs_[choice] = Data::FindRowById(Data::GetBuffDefinitionsTable(), id);
        bonusBuffsFound_[choice] = true;
    }

    // Passes null when the item has no LocalStats, which clears the bonus.
    void Flask::UpdateBonus() { UpdateBonus(GetOwner().GetComponent<LocalStats>()); }

    namespace
    {
        // One possible flask bonus: the local stat that selects it and the id of its buff row.
        // With valueIsOne the buff gets the value 1 instead of the stat's own value.
        struct BonusChoice
        {
            int stat;
            const wchar_t* id;
            bool valueIsOne;
        };
        // In ascending stat order, so that the first choice the local stats hold (none holds 0)
        // is also the first in this list that is not 0.
        constexpr BonusChoice kBonusChoices[] = {
            {380, L"flask_bonus_armour", false},          {381, L"flask_bonus_evasion", false},
            {382, L"flask_bonus_energy_shield", false},   {383, L"flask_bonus_movement_speed", false},
            {384, L"flask_bonus_stun_recovery", false},   {385, L"flask_bonus_resistances", false},
            {386, L"flask_bonus_life_leech", false},      {387, L"flask_bonus_mana_leech", false},
            {388, L"flask_bonus_knockback", true},        {405, L"flask_bonus_prevents_death", true},
            {1186, L"flask_bonus_curse_immunity", true}};
        // Ties the list to the size of the cache arrays in FlaskType, which are indexed by
        // position in it.
        static_assert(std::size(kBonusChoices) == FlaskType::BonusChoiceCount);
        // Both UpdateBonus versions rely on this order to find the lowest stat first.
        static_assert(std::is_sorted(std::begin(kBonusChoices), std::end(kBonusChoices),
                                     [](const BonusChoice& a, const BonusChoice& b) { return a.stat < b.stat; }));
        // The position of a stat in the choices, or -1.
        constexpr int BonusChoiceOf(int stat)
        {
            // Stats 380 to 388 have no gaps, so they map to positions 0 to 8 by subtraction: 383
            // gives 3.
            if (stat >= 380 && stat <= 388)
                return stat - 380;
            return stat == 405 ? 9 : stat == 1186 ? 10 : -1;
        }
        // Checks at compile time that BonusChoiceOf and the list agree, so a choice added to the
        // list alone stops the build.
        static_assert([] {
            for (std::size_t i = 0; i < std::size(kBonusChoices); ++i)
                if (BonusChoiceOf(kBonusChoices[i].stat) != static_cast<int>(i))
                    return false;
            return true;
        }());
    }

    // Appends its value, so the callers clear bonus_ first. The choice is a position in
    // kBonusChoices.
    void Flask::SetBonus(std::size_t choice, std::int32_t value)
    {
        bonus_.buff = type_->GetBonusBuff(choice, kBonusChoices[choice].id);
        bonus_.values.push_back(kBonusChoices[choice].valueIsOne ? 1 : value);
    }

    // Walks the item's stats and the choices side by side, both in ascending stat order, and takes
    // the first match. With stats 14, 383 and 405, 14 matches nothing, 383 moves i to 3 and is
    // chosen, and 405 is not looked at.
    void Flask::UpdateBonus(const LocalStats* local)
    {
        // Cleared before any return, so a flask that no longer has a matching stat also loses its
        // old bonus.
        bonus_.buff = {};
        bonus_.values.clear();
        if (local == nullptr)
            return;
        std::size_t i = 0;
        for (const Stats::StatPair& pair : local->GetStats().Pairs())
        {
            while (i < std::size(kBonusChoices) && kBonusChoices[i].stat < pair.stat)
                ++i;
            // The remaining stats are higher still, so no later one can match.
            if (i == std::size(kBonusChoices))
                return;
            if (kBonusChoices[i].stat != pair.stat)
                continue;
            SetBonus(i, pair.value);
            return;
        }
    }

    // Reaches the same choice straight from the state's values. The LocalStats object is used just
    // for RebuiltValue, which reads the stat table and not the stored lookup, so a rebuild that is
    // owed stays owed.
    void Flask::UpdateBonus(const LocalStats* local, const ModState& rebuiltFrom)
    {
        bonus_.buff = {};
        bonus_.values.clear();
        if (local == nullptr)
            return;
        // The sums of the choices' stats alone, each wrapping in 32 bits as the sums do.
        std::uint32_t implicitSums[FlaskType::BonusChoiceCount] = {};
        std::uint32_t explicitSums[FlaskType::BonusChoiceCount] = {};
        // Bit n is set once choice n has received a value; the 11 choices fit easily into 32 bits.
        std::uint32_t summed = 0;
        rebuiltFrom.ForEachStatValue([&](bool isExplicit, int stat, std::int32_t value) {
            const int choice = BonusChoiceOf(stat);
            if (choice < 0)
                return;
            (isExplicit ? explicitSums : implicitSums)[choice] += static_cast<std::uint32_t>(value);
            summed |= 1u << choice;
        });
        // The first choice whose rebuilt local stat is not 0.
        for (; summed != 0; summed &= summed - 1)
        {
            // The lowest set bit is the choice with the lowest stat, and the loop step clears that
            // bit. Stats 383 and 405 set bits 3 and 9, so summed is 520; choice 3 is tried first,
            // then 512 remains and gives choice 9.
            const auto choice = static_cast<std::size_t>(std::countr_zero(summed));
            const std::int32_t value = local->RebuiltValue(kBonusChoices[choice].stat, rebuiltFrom.IsIdentified(),
                                                           static_cast<std::int32_t>(implicitSums[choice]),
                                                           static_cast<std::int32_t>(explicitSums[choice]));
            // Values can cancel out, such as 10 and -10, or belong to a stat that is not local.
            // Either gives 0, and the search goes on to the next choice.
            if (value != 0)
            {
                SetBonus(choice, value);
                return;
            }
        }
    }

    // Comes from the type alone and is put together on each call, unlike the stored bonus that
    // GetBonus returns.
    FlaskBuff Flask::GetBuff() const { return FlaskBuff{type_->buff, type_->buffValues}; }

    // Quality, the given percentage and stat 399 are three separate factors, and 399 serves life
    // and mana alike. Example: base 200, quality 20, percentage 50 and stat 399 at 50 give 200 *
    // 1.2 * 1.5 * 1.5 = 540.
    std::int32_t Flask::Recovery(int baseStat, int percentStat) const
    {
        const int base = type_->flaskStats.GetStatValue(baseStat);
        const float a = static_cast<float>(GetLocalStat(GetOwner(), percentStat)) * 0.01f + 1.0f;
        const float b = static_cast<float>(GetLocalStat(GetOwner(), 399)) * 0.01f + 1.0f;
        const float q = static_cast<float>(Items::GetQuality(GetOwner())) * 0.01f + 1.0f;
        return TruncateToInt32(static_cast<long double>(b) *
                                   (static_cast<long double>(a) * (static_cast<long double>(q) * base)) + 0.5L);
    }

    std::int32_t Flask::GetLifeRecovery() const { return Recovery(13, 14); }
    std::int32_t Flask::GetManaRecovery() const { return Recovery(15, 16); }

    // Without a buff, stat 17 divides the time: 60 with a stat of 50 gives 40. With a buff, that
    // stat is ignored and quality lengthens the time: 50 at quality 20 gives 60.
    std::int32_t Flask::GetDuration() const
    {
        const float base = static_cast<float>(type_->flaskStats.GetStatValue(18));
        float divisor = 1.0f;
        float factor = 1.0f;
        if (type_->buff.IsNull())
            divisor = static_cast<float>(GetLocalStat(GetOwner(), 17)) * 0.01f + 1.0f;
        else
            factor = static_cast<float>(Items::GetQuality(GetOwner())) * 0.01f + 1.0f;
        return TruncateToInt32(base * factor / divisor + 0.5f);
    }

    // Quality counts here just for a flask without a buff; a non-zero stat 14 or 399 counts for
    // either kind.
    bool Flask::IsLifeAugmented() const
    {
        return (Items::GetQuality(GetOwner()) > 0 && type_->buff.IsNull()) || GetLocalStat(GetOwner(), 14) != 0 ||
               GetLocalStat(GetOwner(), 399) != 0;
    }

    bool Flask::IsManaAugmented() const
    {
        return (Items::GetQuality(GetOwner()) > 0 && type_->buff.IsNull()) || GetLocalStat(GetOwner(), 16) != 0 ||
               GetLocalStat(GetOwner(), 399) != 0;
    }

    // Stat 400 counts at any non-zero value, stat 394 only from 100 upward.
    bool Flask::IsDurationAugmented() const { return GetLocalStat(GetOwner(), 400) != 0 || GetLocalStat(GetOwner(), 394) >= 100; }

    // ---- Shield ----

    ComponentLayout ShieldType::GetComponentLayout() const { return ComponentLayout::Of<Shield, ShieldType>(); }

    bool ShieldType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name != "block_percentage")
            return false;
        blockPercentage = value;
        return true;
    }

    void ShieldType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                          const Data::TableHandle<Data::ShieldTypes_Row>& shieldTypes)
    {
        if (const auto* row = FindRowThroughBaseItemType(baseItemTypes, shieldTypes, path))
            blockPercentage = row->BlockPercentage();
    }

    // The local stat is added as points and does not scale the base: 24 with a stat of 5 gives 29.
    std::int32_t Shield::GetBlockChance() const
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLocalStat(GetOwner(), 880)) +
                                         static_cast<std::uint32_t>(type_->blockPercentage));
    }

    bool Shield::HasLocalBlock() const { return GetLocalStat(GetOwner(), 880) != 0; }

    // ---- Map ----

    ComponentLayout MapType::GetComponentLayout() const { return ComponentLayout::Of<Map, MapType>(); }

    void MapType::Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                       const Data::TableHandle<Data::Maps_Row>& maps)
    {
        const auto* row = FindRowThroughBaseItemType(baseItemTypes, maps, path);
        if (row == nullptr)
            return;
        area = row->Area();
        uniqueArea = row->UniqueArea();
        baseItem = row->BaseItemType24();
    }

    // An item without a Mods component is treated as not unique and gets the ordinary area.
    Data::RowReference Map::GetArea() const
    {
        const auto* mods = GetOwner().GetComponent<Mods>();
        if (mods != nullptr && mods->state.GetRarity() == Rarity::Unique)
            return type_->uniqueArea;
        return type_->area;
    }

    // Until the map is identified, stat 1065 is left out altogether, even where an implicit stat
    // supplies it. With the stat at 12 and quality 10 the result is 22 once identified and 10
    // before. A negative stat still adds correctly through unsigned wrapping: -5 and 20 give 15.
    std::uint32_t Map::GetItemQuantity() const
    {
        const auto* mods = GetOwner().GetComponent<Mods>();
        const std::uint32_t local = mods != nullptr && mods->state.IsIdentified() ? static_cast<std::uint32_t>(GetLocalStat(GetOwner(), 1065)) : 0u;
        return local + Items::GetQuality(GetOwner());
    }

    // ---- Quality and Quest ----

    void SingleValueComponent::CopyStateTo(ItemComponent& other) const { static_cast<SingleValueComponent&>(other).value = value; }
    // Quality and Quest share this state of one 32-bit value, so a change to the format here
    // affects both.
    void SingleValueComponent::WriteState(RecordWriter& out) const { WriteValue(out, value); }
    void SingleValueComponent::ReadState(Network::TcpStream& stream) { Network::ReadU32(stream, value); }

    ComponentLayout QualityType::GetComponentLayout() const { return ComponentLayout::Of<Quality, QualityType>(); }

    bool QualityType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name != "max_quality")
            return false;
        maxQuality = value;
        return true;
    }

    ComponentLayout QuestType::GetComponentLayout() const { return ComponentLayout::Of<Quest, QuestType>(); }

    // The field is chosen first, so an unknown name returns false without looking up the value. A
    // known name with a bad flag throws instead.
    bool QuestType::SetString(const std::string& name, const std::wstring& value)
    {
        std::int32_t* field = nullptr;
        if (name == "remove_flag")
            field = &removeFlag;
        else if (name == "grant_flag")
            field = &grantFlag;
        else if (name == "extra_flag")
            field = &extraFlag;
        else
            return false;
        const int flag = Data::FindQuestFlag(value);
        // kNoFlag is also the fields' default, so it cannot be set by name. The throw comes before
        // the assignment, which leaves the field with its earlier value.
        if (flag == kNoFlag)
            throw ::Resource::Exception(L"Quest") << L"Quest item has invalid quest flag specified: " << value;
        *field = flag;
        return true;
    }
}
