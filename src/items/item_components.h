#pragma once
// The smaller item components: armour, attribute requirements, charges, stack, usable, weapon,
// local stats, flask, shield, map, quality and quest. Each type takes its parameters from the item
// type files and, where it has one, from its game-data row; the components derive what the
// description shows from the type, the item's quality and its local stats.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/base_item_types.h"
#include "data/item_component_tables.h"
#include "data/row_reference.h"
#include "data/stats_tables.h"
#include "items/item.h"
#include "stats/sorted_stat_lookup.h"
#include "utility/inline_vector.h"

namespace Items
{
    class ModState;

    // The value of a local stat of an item; 0 when it has no LocalStats component.
    int GetLocalStat(const Item& item, int stat);
    // The item's quality; 0 when it has no Quality component.
    std::uint32_t GetQuality(const Item& item);

    // The component with no fields and no state (AttributeRequirements, Usable, Shield, Map).
    class StatelessComponent : public ItemComponent
    {
    public:
        using ItemComponent::ItemComponent;
    };

    // ---- Armour ----
    class ArmourType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Armour";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::ComponentArmour_Row>& table);
        // Notes whether the finished item type has its ComponentArmour row.
        void OnLoaded(const std::wstring& path) override;

        bool hasArmourRow = false;
        int qualityIndex = -1;
        std::int32_t evasionRating = 0;
        std::int32_t armour = 0;
        std::int32_t energyShield = 0;
        std::int32_t extraValue = 8;
    };

    class Armour : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Armour";
        Armour(Item& owner, const ArmourType& type) : ItemComponent(owner), type_(&type) {}
        // Throws std::runtime_error "Unable to find armour row for item" when the item type's path
        // has no ComponentArmour row.
        void Initialise() override;

        std::int32_t GetEvasionRating() const;
        std::int32_t GetArmour() const;
        std::int32_t GetEnergyShield() const;
        int GetLocalFlatEvasion() const;
        int GetLocalFlatArmour() const;
        int GetLocalFlatEnergyShield() const;
        int GetLocalEvasionPercent() const;
        int GetLocalArmourPercent() const;
        int GetLocalEnergyShieldPercent() const;
        const ArmourType& GetType() const { return *type_; }

    private:
        std::int32_t Effective(std::int32_t base, int flat, int percent) const;
        const ArmourType* type_;
        const ItemComponent* quality_ = nullptr;
    };

    // ---- AttributeRequirements ----
    class AttributeRequirementsType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "AttributeRequirements";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::ComponentAttributeRequirements_Row>& table);

        std::array<std::int32_t, 3> requirements{};
    };

    class AttributeRequirements : public StatelessComponent
    {
    public:
        static constexpr const char* kName = "AttributeRequirements";
        AttributeRequirements(Item& owner, const AttributeRequirementsType& type) : StatelessComponent(owner), type_(&type) {}
        // Requirement 0 strength, 1 dexterity, 2 intelligence, changed by the local percentage.
        std::uint32_t GetRequirement(int index) const;

    private:
        const AttributeRequirementsType* type_;
    };

    // ---- Charges ----
    class ChargesType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Charges";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::ComponentCharges_Row>& table);

        std::uint32_t maximumCharges = 0;
        std::int32_t chargesPerUse = 1;
    };

    class Charges : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Charges";
        Charges(Item& owner, const ChargesType& type) : ItemComponent(owner), type_(&type) {}
        void WriteState(RecordWriter& out) const override;
        void ReadState(Network::TcpStream& stream) override;
        // The maximum raised by the local stats; at least 1.
        std::int32_t GetMaximumCharges() const;
        const ChargesType& GetType() const { return *type_; }

        std::uint32_t currentCharges = 0;

    private:
        const ChargesType* type_;
    };

    // ---- Stack ----
    class StackType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Stack";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                  const Data::TableHandle<Data::CurrencyItems_Row>& currencyItems);

        std::uint32_t maximumStackSize = 0;
        std::wstring currencyText;
        Data::RowReference currencyReference;
    };

    class Stack : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Stack";
        Stack(Item& owner, const StackType& type) : ItemComponent(owner), type_(&type) {}
        void CopyStateTo(ItemComponent& other) const override;
        // Written clamped to the type's maximum; read as sent.
        void WriteState(RecordWriter& out) const override;
        void ReadState(Network::TcpStream& stream) override;
        const StackType& GetType() const { return *type_; }

        std::uint32_t stackSize = 0;

    private:
        const StackType* type_;
    };

    // ---- Usable ----
    class UsableType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Usable";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetString(const std::string& name, const std::wstring& value) override;
        // Also gives the item type's Base type the currency row's description text.
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                  const Data::TableHandle<Data::CurrencyItems_Row>& currencyItems);

        bool appliable = false;
        std::wstring action;
    };

    class Usable : public StatelessComponent
    {
    public:
        static constexpr const char* kName = "Usable";
        using StatelessComponent::StatelessComponent;
    };

    // ---- Weapon ----
    inline constexpr int kWeaponClassCount = 16;
    inline constexpr int kNoWeaponClass = 15;
    inline constexpr int kWandWeaponClass = 6;
    bool IsTwoHandedWeaponClass(int weaponClass);

    class WeaponType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Weapon";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        bool SetString(const std::string& name, const std::wstring& value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                  const Data::TableHandle<Data::WeaponTypes_Row>& weaponTypes);

        std::int32_t weaponClass = 0;
        std::int32_t minimumDamage = 0;
        std::int32_t maximumDamage = 0;
        std::int32_t weaponSpeed = 0;
        std::int32_t criticalChance = 0;
        std::int32_t minimumAttackDistance = 0;
        std::int32_t maximumAttackDistance = 0;
        std::int32_t accuracyRating = 0;
        std::int32_t extraValue = 6;
    };

    class Weapon : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Weapon";
        Weapon(Item& owner, const WeaponType& type) : ItemComponent(owner), type_(&type) {}

        std::uint32_t GetQuality() const;
        std::int32_t GetMinimumDamage() const;
        std::int32_t GetMaximumDamage() const;
        std::int32_t GetSpeed() const;
        std::int32_t GetCriticalChance() const;
        bool IsTwoHanded() const;
        int GetWeaponClass() const { return type_->weaponClass; }
        const WeaponType& GetType() const { return *type_; }

    private:
        std::int32_t Damage(std::int32_t base, int flatStat) const;
        const WeaponType* type_;
    };

    // True when the item's Base type refers to a BaseItemTypes row of that item class.
    bool IsItemClass(const Item& item, std::int32_t itemClass);
    inline bool IsItemClass14(const Item& item) { return IsItemClass(item, 14); }

    // ---- LocalStats ----
    class LocalStatsType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "LocalStats";
        explicit LocalStatsType(Game::ObjectType& owner);
        ComponentLayout GetComponentLayout() const override;

        // Held for the flags that say which stats are local.
        Data::TableHandle<Data::Stats_Row> stats;
    };

    class LocalStats : public ItemComponent
    {
    public:
        static constexpr const char* kName = "LocalStats";
        LocalStats(Item& owner, const LocalStatsType& type) : ItemComponent(owner), type_(&type) {}
        ~LocalStats();
        LocalStats(const LocalStats&) = delete;
        LocalStats& operator=(const LocalStats&) = delete;
        // From the implicit stats and, when identified, the explicit stats; only stats whose row is
        // flagged local, later values replacing earlier ones.
        void Rebuild(const ModState& mods);
        // The same, made when the stats are next read: the item's Mods component hands over each
        // new state this way. The state settles the rebuild before it changes, and drops it when it
        // goes first.
        void RebuildOnUse(const ModState& mods);
        void Settle() const
        {
            if (pending_ != nullptr)
                Build(*pending_);
        }
        // Ask again after the item read a new state: the lookup is brought up to date on asking.
        const Stats::SortedStatLookup& GetStats() const
        {
            Settle();
            return stats_;
        }
        int GetStatValue(int stat) const { return GetStats().GetStatValue(stat); }
        // What Build makes of one stat from its sums: the stat of a local row takes the explicit
        // sum (when the item is identified and that sum is not 0), else the implicit sum; any
        // other stat is 0. For readers of one or two stats right after a new state, which then
        // need no rebuild.
        std::int32_t RebuiltValue(int stat, bool identified, std::int32_t implicitSum, std::int32_t explicitSum) const;

    private:
        friend class ModState;
        void Build(const ModState& mods) const;

        const LocalStatsType* type_;
        // Read on the item's thread only, as the rest of the item.
        mutable const ModState* pending_ = nullptr;
        mutable Stats::SortedStatLookup stats_;
    };

    // ---- Flask ----
    struct FlaskBuff
    {
        Data::RowReference buff;
        // A buff takes a few values: held in place, so that choosing a flask's bonus allocates nothing.
        Utility::InlineVector<std::int32_t, 4> values;
    };

    class FlaskType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Flask";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        // The three recovery names, or any stat id of Data/Stats.dat.
        bool SetInt(const std::string& name, std::int32_t value) override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                  const Data::TableHandle<Data::Flasks_Row>& flasks);

        Stats::SortedStatLookup flaskStats;
        Data::RowReference buff;
        std::vector<std::int32_t> buffValues;

        // The buff row of a bonus choice (see Flask::UpdateBonus), looked up once per type.
        static constexpr std::size_t BonusChoiceCount = 11;
        const Data::RowReference& GetBonusBuff(std::size_t choice, const wchar_t* id) const
        {
            if (!bonusBuffsFound_[choice])
                FindBonusBuff(choice, id);
            return bonusBuffs_[choice];
        }

    private:
        void FindBonusBuff(std::size_t choice, const wchar_t* id) const;
        mutable std::array<Data::RowReference, BonusChoiceCount> bonusBuffs_;
        mutable std::array<bool, BonusChoiceCount> bonusBuffsFound_{};
    };

    class Flask : public ItemComponent
    {
    public:
        static constexpr const char* kName = "Flask";
        Flask(Item& owner, const FlaskType& type) : ItemComponent(owner), type_(&type) {}

        // Chooses the bonus buff from the local stats: the item's, or those given (null for none).
        void UpdateBonus();
        void UpdateBonus(const LocalStats* local);
        // The same from the local stats that the state gives once they are rebuilt from it (null
        // for none), without rebuilding them.
        void UpdateBonus(const LocalStats* local, const ModState& rebuiltFrom);
        FlaskBuff GetBuff() const;
        const FlaskBuff& GetBonus() const { return bonus_; }
        std::int32_t GetLifeRecovery() const;
        std::int32_t GetManaRecovery() const;
        std::int32_t GetDuration() const;
        bool IsLifeAugmented() const;
        bool IsManaAugmented() const;
        bool IsDurationAugmented() const;
        const FlaskType& GetType() const { return *type_; }

    private:
        // Bonus choice `choice` with its stat's value.
        void SetBonus(std::size_t choice, std::int32_t value);
        std::int32_t Recovery(int baseStat, int percentStat) const;
        FlaskBuff bonus_;
        const FlaskType* type_;
    };

    // ---- Shield ----
    class ShieldType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Shield";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                  const Data::TableHandle<Data::ShieldTypes_Row>& shieldTypes);

        std::int32_t blockPercentage = 0;
    };

    class Shield : public StatelessComponent
    {
    public:
        static constexpr const char* kName = "Shield";
        Shield(Item& owner, const ShieldType& type) : StatelessComponent(owner), type_(&type) {}
        std::int32_t GetBlockChance() const;
        bool HasLocalBlock() const;

    private:
        const ShieldType* type_;
    };

    // ---- Map ----
    class MapType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Map";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        void Fill(const std::wstring& path, const Data::TableHandle<Data::BaseItemTypes_Row>& baseItemTypes,
                  const Data::TableHandle<Data::Maps_Row>& maps);

        Data::RowReference area;
        Data::RowReference uniqueArea;
        Data::RowReference baseItem;
    };

    class Map : public StatelessComponent
    {
    public:
        static constexpr const char* kName = "Map";
        Map(Item& owner, const MapType& type) : StatelessComponent(owner), type_(&type) {}
        // The unique area for a unique map, else the area.
        Data::RowReference GetArea() const;
        std::uint32_t GetItemQuantity() const;

    private:
        const MapType* type_;
    };

    // ---- Quality and Quest ----
    class SingleValueComponent : public ItemComponent
    {
    public:
        using ItemComponent::ItemComponent;
        void CopyStateTo(ItemComponent& other) const override;
        void WriteState(RecordWriter& out) const override;
        void ReadState(Network::TcpStream& stream) override;

        std::uint32_t value = 0;
    };

    class QualityType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Quality";
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        bool SetInt(const std::string& name, std::int32_t value) override;

        std::int32_t maxQuality = 0;
    };

    class Quality : public SingleValueComponent
    {
    public:
        static constexpr const char* kName = "Quality";
        using SingleValueComponent::SingleValueComponent;
    };

    class QuestType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "Quest";
        static constexpr std::int32_t kNoFlag = 485;
        using ItemComponentType::ItemComponentType;
        ComponentLayout GetComponentLayout() const override;
        // Throws Resource::Exception "Quest item has invalid quest flag specified: " for a name
        // that is not a quest flag.
        bool SetString(const std::string& name, const std::wstring& value) override;

        std::int32_t removeFlag = kNoFlag;
        std::int32_t grantFlag = kNoFlag;
        std::int32_t extraFlag = kNoFlag;
    };

    class Quest : public SingleValueComponent
    {
    public:
        static constexpr const char* kName = "Quest";
        using SingleValueComponent::SingleValueComponent;
    };
}
