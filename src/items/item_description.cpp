/*
 * Builds an ItemDescription from an item's components and renders a finished description as plain
 * tooltip text. BuildItemDescription looks up each component once, fills the header fields and
 * stops there for the header form. Otherwise it goes on to the body, where the Describe helpers
 * append lines to the same description. The order of those calls is the order of display, because
 * BuildItemTooltip walks the lists from front to back. A line keeps its label apart from its
 * values, and flags on it record whether a value is altered or a requirement is not met.
 */
#include "items/item_description.h"

#include <iomanip>
#include <sstream>

#include "data/granted_effect_tables.h"
#include "data/item_presentation_tables.h"
#include "data/itemised_visual_effect.h"
#include "data/monster_world_tables.h"
#include "data/skill_gem_tables.h"
#include "data/stats_tables.h"
#include "items/base.h"
#include "items/item_components.h"
#include "items/item_strings.h"
#include "items/item_vocabulary.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "stats/skill_stat_list.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_index.h"

namespace Items
{
    namespace
    {
        // Takes 64 bits so that signed and unsigned 32-bit values both widen without changing
        // their value.
        std::wstring Number(std::int64_t value) { return std::to_wstring(value); }

        // The standard stream form: up to six significant digits, no trailing zeros.
        std::wstring Decimal(double value)
        {
            std::wostringstream out;
            out << value;
            return out.str();
        }

        // Keeps two decimals at all times, so 1.5 reads 1.50 here where Decimal gives 1.5.
        std::wstring Fixed2(double value)
        {
            std::wostringstream out;
            out << std::fixed << std::setprecision(2) << value;
            return out.str();
        }

        ItemTextLine Property(std::wstring name, std::wstring value, bool augmented = false, bool unmet = false)
        {
            return ItemTextLine(std::move(name), std::move(value), augmented, unmet);
        }

        // Borrowed pointers to the components of one item, null for a component the item lacks.
        // BuildItemDescription fills the struct by position, so a member added or moved here needs
        // the same change in that initialiser.
        struct ComponentSet
        {
            const Mods* mods;
            const Base* base;
            const Sockets* sockets;
            const Weapon* weapon;
            const Armour* armour;
            const Charges* charges;
            const Quality* quality;
            const SkillGem* gem;
            const AttributeRequirements* requirements;
            const Stack* stack;
            const Quest* quest;
            const LocalStats* local;
            const Shield* shield;
            const Map* map;
            const Flask* flask;
        };

        // Empty sockets and socketed items without a SkillGem component are skipped, and null
        // sockets give an empty list. The pointers refer into the socketed items, so the result
        // must not outlive them.
        std::vector<const SkillGem*> SocketedGems(const Sockets* sockets)
        {
            std::vector<const SkillGem*> gems;
            if (sockets == nullptr)
                return gems;
            for (const auto& item : sockets->items)
                if (item)
                    if (const auto* gem = item->GetComponent<SkillGem>())
                        gems.push_back(gem);
            return gems;
        }

        // The offset counts levels above the gem's current one: DescribeGem passes 0 for the
        // present level and 1 for the next. A requirement of zero adds no line. The unmet flag
        // needs the viewer to be strictly below, so level 20 meets a requirement of 20 and level
        // 19 does not.
        void GemRequirementLines(const SkillGem& gem, std::int32_t offset, const std::array<std::uint32_t, 3>& attributes, std::uint32_t level,
                                 std::vector<ItemTextLine>& lines)
        {
            const std::int32_t required = gem.GetLevelRequirement(offset);
            if (required != 0)
                lines.emplace_back(Strings::Level, Number(required), false, level < static_cast<std::uint32_t>(required));
            for (int i = 0; i < 3; ++i)
            {
                const std::int32_t need = gem.GetAttributeRequirement(i, offset);
                if (need != 0)
                    lines.emplace_back(AttributeShortNames[i], Number(need), false, attributes[static_cast<std::size_t>(i)] < static_cast<std::uint32_t>(need),
                                       ItemTextLine::AttributeRequirement);
            }
        }

        // Needs p.gem to be set. Level, experience and requirements come from the gem itself;
        // costs, times and stat texts come from its effective level row, which is why they sit
        // after the early return for a missing row.
        void DescribeGem(const ComponentSet& p, ItemDescription& d, const std::array<std::uint32_t, 3>& attributes, std::uint32_t level,
                         const Item* socketingItem)
        {
            const SkillGem& gem = *p.gem;
            const auto* gemRow = gem.GetType().skillGemRow.Get<Data::SkillGems_Row>();
            if (gemRow != nullptr)
            {
                const std::wstring tags = Data::GemTagLine(*gemRow);
                if (!tags.empty())
                    d.properties.emplace_back(ItemTextLine::Plain, tags);
            }
            // Shows the gem's own level. Levels gained from the socketing item are kept out of
            // this number and get the separate line below.
            d.properties.push_back(Property(Strings::Level, Number(gem.level) + (gem.HasNextLevel() ? L"" : Strings::Max)));
            const std::int32_t bonus = gem.GetLevelBonus(socketingItem);
            // A nameless line, so only the value is rendered. The wording turns plural from 2
            // upwards.
            if (bonus != 0)
                d.properties.push_back(Property(L"", L"+" + Number(bonus) + (bonus < 2 ? Strings::OneLevel : Strings::Levels) + Strings::FromSocket, true));
            if (gem.HasNextLevel())
            {
                // Both numbers are measured from the start of the current level, not from zero.
                // With a level starting at 1000 and the next at 1500, experience 1200 gives 200 of
                // 500.
                const std::uint32_t done = gem.experience - gem.levelExperience;
                const std::uint32_t span = gem.nextLevelExperience - gem.levelExperience;
                // The server holds a gem that is ready to level one point short of the next level:
                // that one shows full, every other the experience it has.
                const std::uint32_t shown = span != 0 && done + 1 == span ? span : done;
                // With a span of 500, a gem at 499 is shown as 500/500 with a fraction of 1, while
                // one at 200 stays 200/500 with 0.4. A span of zero gives a fraction of 0 instead
                // of dividing by it.
                const float fraction = span != 0 ? static_cast<float>(static_cast<double>(shown) / static_cast<double>(span)) : 0.0f;
                d.progress.emplace_back(Strings::Experience, Number(shown) + L"/" + Number(span), done >= span, fraction);
            }
            GemRequirementLines(gem, 0, attributes, level, d.requirements);
            // Next-level requirements appear only for a gem held one point short, the same state
            // that is shown as full above. If the next level starts at 1500, that means experience
            // of exactly 1499.
            if (gem.HasNextLevel() && gem.experience + 1 == gem.nextLevelExperience)
                GemRequirementLines(gem, 1, attributes, level, d.nextLevelRequirements);

            const Data::RowReference rowReference = gem.GetEffectiveLevelRow(socketingItem);
            const auto* row = rowReference.Get<Data::GrantedEffectsPerLevel_Row>();
            if (row == nullptr)
                return;
            const Data::RowReference activeReference = row->ActiveSkill();
            const auto* active = activeReference.Get<Data::ActiveSkills_Row>();
            // Without an active skill the row supplies a cost multiplier, and 100 percent is left
            // out because it changes nothing. With one, two independent type checks shape the cost
            // line: type 16 picks the reserved label and type 17 adds the percent sign.
            if (active == nullptr)
            {
                if (row->ManaCostMultiplier() != 100)
                    d.properties.push_back(Property(Strings::ManaCostMultiplier, Number(row->ManaCostMultiplier()) + L"%"));
            }
            else
                d.properties.push_back(Property(active->HasType(16) ? Strings::ManaReserved : Strings::ManaCost,
                                                Number(row->ManaCost()) + (active->HasType(17) ? L"%" : L"")));
            if (row->Cooldown() != 0)
            {
                // The cooldown is in milliseconds, so 2500 reads as 2.5. The number of uses is
                // added only from two upwards, since a single use is the plain case.
                std::wstring value = Decimal(row->Cooldown() * 0.001) + Strings::Seconds;
                if (row->StoredUses() >= 2)
                    value += L" (" + Number(row->StoredUses()) + L" uses)";
                d.properties.push_back(Property(Strings::CooldownTime, value));
            }
            if (active != nullptr && active->HasType(2))
            {
                // Milliseconds again. 1000 gives exactly 1.0, the one value that goes without the
                // plural ending; 750 reads as 0.75 and takes it.
                const double seconds = active->CastTime() * 0.001;
                d.properties.push_back(Property(Strings::CastTime, Decimal(seconds) + Strings::Seconds + (seconds == 1.0 ? L"" : L"s")));
            }
            // Stored in hundredths of a percent, so 550 reads as 5.5%. Zero means no line.
            if (row->CriticalStrikeChance() != 0)
                d.properties.push_back(Property(Strings::CriticalStrikeChance, Decimal(row->CriticalStrikeChance() * 0.01) + L"%"));
            // Stored as the difference from 100 percent: 20 is shown as 120%, and 0, which would
            // be a plain 100%, is left out.
            if (row->DamageEffectiveness() != 0)
                d.properties.push_back(Property(Strings::DamageEffectiveness, Number(100 + static_cast<std::int64_t>(row->DamageEffectiveness())) + L"%"));

            // Gathers the stats of the level row first and then adds quality on top. The texts are
            // made once from the totals, so a stat raised by quality gives one line with the sum
            // instead of two lines.
            Stats::SortedStatLookup stats;
            const auto values = row->StatValues();
            // Stats and values are parallel lists, and the loop stops at the shorter one so that
            // neither is read past its end.
            for (std::size_t i = 0; i < row->Stats().size() && i < values.size(); ++i)
                stats.SetStatValue(Stats::GetStatIndex(row->Stats()[i]), values[i]);
            // These stats come without a value list; being named in the row is enough, and each is
            // set to 1.
            for (const Data::RowReference& flag : row->ConstantStats())
                stats.SetStatValue(Stats::GetStatIndex(flag), 1);
            // A gem without a Quality component counts as quality 0, which makes every addition
            // below zero.
            const std::uint32_t quality = p.quality != nullptr ? p.quality->value : 0;
            for (std::size_t i = 0; i < row->QualityStats().size() && i < row->QualityValues().size(); ++i)
            {
                const int stat = Stats::GetStatIndex(row->QualityStats()[i]);
                // Quality values are thousandths per point of quality: 20 quality with a value of
                // 500 adds 10. The product is formed in 64 bits, and the division drops the
                // remainder, so 7 quality with 500 adds 3.
                const std::int64_t added = static_cast<std::int64_t>(quality) * row->QualityValues()[i] / 1000;
                // Reads back what the loops above stored and writes the sum, so this loop has to
                // run after them.
                stats.SetStatValue(stat, static_cast<std::int32_t>(stats.GetStatValue(stat) + added));
            }
            // An active skill selects a description set through its own id; a gem without one uses
            // the general gem set.
            const std::wstring path = active != nullptr ? Stats::GetSkillPopupStatFilter(std::wstring(active->Id())) : Strings::GemStatDescriptions;
            Stats::GetStatDescriptions(path)->AppendDisplayText(stats, d.explicitTexts);
            if (active != nullptr)
                d.skillDescription = std::wstring(active->Description());
        }

        // Needs p.flask to be set. A flask that recovers life, mana or both gets one line for
        // each, life first. The line with only a duration is used when there is no recovery but
        // the flask has a buff, and a flask with none of these adds nothing.
        void DescribeFlask(const ComponentSet& p, ItemDescription& d)
        {
            const Flask& flask = *p.flask;
            const std::int32_t life = flask.GetLifeRecovery();
            const std::int32_t mana = flask.GetManaRecovery();
            // The duration is in tenths of a second, so 35 becomes 3.5.
            const double seconds = flask.GetDuration() * 0.1;
            const bool hasBuff = !flask.GetType().buff.IsNull();
            const std::uint32_t quality = GetQuality(flask.GetOwner());
            // What counts as a changed duration depends on the flask: with a buff it is any
            // quality at all, without one it is local stat 17.
            const bool durationAugmented = hasBuff ? quality != 0 : GetLocalStat(flask.GetOwner(), 17) != 0;
            const std::wstring unit = seconds == 1.0 ? Strings::Second : Strings::SecondPlural;
            // The values fill the template in the order they are added, amount first and seconds
            // second, so the recovery texts must expect them in that order.
            auto recovery = [&](const wchar_t* text, std::int32_t amount, bool augmented) {
                ItemTextLine line(ItemTextLine::Template, text + unit);
                line.values.emplace_back(Number(amount), augmented, false);
                line.values.emplace_back(Decimal(seconds), durationAugmented, false);
                d.properties.push_back(std::move(line));
            };
            if (life != 0)
            {
                recovery(Strings::RecoversLife, life, flask.IsLifeAugmented());
                if (mana != 0)
                    recovery(Strings::RecoversMana, mana, flask.IsManaAugmented());
            }
            else if (mana != 0)
                recovery(Strings::RecoversMana, mana, flask.IsManaAugmented());
            else if (hasBuff)
            {
                ItemTextLine line(ItemTextLine::Template, Strings::Lasts + unit);
                line.values.emplace_back(Decimal(seconds), durationAugmented, false);
                d.properties.push_back(std::move(line));
            }
        }

        // Needs p.weapon to be set. Damage lines are left out when empty, but critical chance and
        // attack speed are written for every weapon.
        void DescribeWeapon(const ComponentSet& p, ItemDescription& d)
        {
            const Weapon& weapon = *p.weapon;
            const Item& item = weapon.GetOwner();
            const std::int32_t minimum = weapon.GetMinimumDamage();
            const std::int32_t maximum = weapon.GetMaximumDamage();
            // Both ends of the range must be non-zero. The line is marked as altered when either
            // end differs from the weapon type's base damage.
            if (minimum != 0 && maximum != 0)
                d.properties.push_back(Property(Strings::PhysicalDamage, Number(minimum) + L"-" + Number(maximum),
                                                minimum != weapon.GetType().minimumDamage || maximum != weapon.GetType().maximumDamage));
            // Local stat indices for the low and high end of each elemental range. The position of
            // a pair also sets its colour, 4 for the first up to 7 for the last, so reordering the
            // pairs changes the colours.
            static constexpr int kPairs[4][2] = {{48, 49}, {55, 56}, {62, 63}, {69, 70}};
            // All elemental ranges share this one line, which is added only if at least one pair
            // has both ends non-zero.
            ItemTextLine elemental(ItemTextLine::Plain, Strings::ElementalDamage);
            for (int i = 0; i < 4; ++i)
            {
                const int low = GetLocalStat(item, kPairs[i][0]);
                const int high = GetLocalStat(item, kPairs[i][1]);
                if (low != 0 && high != 0)
                    elemental.values.push_back(ItemTextValue::Coloured(Number(low) + L"-" + Number(high), 4 + i));
            }
            if (!elemental.values.empty())
                d.properties.push_back(std::move(elemental));
            d.properties.push_back(Property(Strings::CriticalStrikeChance, Decimal(weapon.GetCriticalChance() * 0.01) + L"%", GetLocalStat(item, 569) > 0));
            const std::int32_t speed = weapon.GetSpeed();
            // Speed is milliseconds per attack: 800 gives 1000 / 800, shown as 1.25. Zero is
            // caught first and reads 0.00 instead of dividing by it.
            d.properties.push_back(Property(Strings::AttacksPerSecond, speed != 0 ? Fixed2(1000.0 / speed) : Fixed2(0.0), GetLocalStat(item, 72) != 0));
        }

        // Needs p.armour to be set. A defence of zero gets no line. Any quality marks every shown
        // defence as altered, while a percent or flat modifier marks only its own.
        void DescribeArmour(const ComponentSet& p, ItemDescription& d)
        {
            const Armour& armour = *p.armour;
            const bool hasQuality = GetQuality(armour.GetOwner()) != 0;
            const struct
            {
                const wchar_t* name;
                std::int32_t value;
                int percent;
                int flat;
            } values[] = {{Strings::Armour, armour.GetArmour(), armour.GetLocalArmourPercent(), armour.GetLocalFlatArmour()},
                          {Strings::EvasionRating, armour.GetEvasionRating(), armour.GetLocalEvasionPercent(), armour.GetLocalFlatEvasion()},
                          {Strings::EnergyShield, armour.GetEnergyShield(), armour.GetLocalEnergyShieldPercent(), armour.GetLocalFlatEnergyShield()}};
            for (const auto& v : values)
                if (v.value != 0)
                    d.properties.push_back(Property(v.name, Number(v.value), hasQuality || v.percent != 0 || v.flat != 0));
        }

        // Merges the item's requirements with those of its socketed gems by taking the largest,
        // not the sum. The suffix marks a number that came from a gem. Lines are appended, so any
        // that DescribeGem wrote earlier stay in front.
        void DescribeRequirements(const ComponentSet& p, ItemDescription& d, const std::array<std::uint32_t, 3>& attributes, std::uint32_t level)
        {
            const std::vector<const SkillGem*> gems = SocketedGems(p.sockets);
            if (p.mods != nullptr && p.mods->state.IsIdentified())
            {
                std::uint32_t needed = std::max(p.mods->requiredLevel, p.mods->GetType().levelRequirementFloor);
                std::wstring suffix;
                for (const SkillGem* gem : gems)
                {
                    const auto gemLevel = static_cast<std::uint32_t>(gem->GetLevelRequirement(0));
                    // Strictly greater, so a tie stays with the item and gets no suffix. With an
                    // item level of 20 and gems needing 24 and 28, the result is 28 with the
                    // suffix; with a single gem needing 20 it is a plain 20.
                    if (gemLevel > needed)
                    {
                        needed = gemLevel;
                        suffix = Strings::GemSuffix;
                    }
                }
                // A requirement of 0 or 1 is met by everyone and gets no line.
                if (needed >= 2)
                    d.requirements.emplace_back(Strings::Level, Number(needed) + suffix, false, level < needed);
            }
            if (p.requirements == nullptr)
                return;
            // Decides between long and short attribute names before any is written. It counts the
            // lines already present plus the item's own non-zero attributes: a level line and one
            // attribute make 2 and give the short name, while one attribute alone keeps the full
            // name.
            std::size_t n = d.requirements.size();
            for (int i = 0; i < 3; ++i)
                if (p.requirements->GetRequirement(i) != 0)
                    ++n;
            for (int i = 0; i < 3; ++i)
            {
                std::uint32_t value = p.requirements->GetRequirement(i);
                std::wstring suffix;
                for (const SkillGem* gem : gems)
                {
                    const auto need = static_cast<std::uint32_t>(gem->GetAttributeRequirement(i, 0));
                    if (need > value)
                    {
                        value = need;
                        suffix = Strings::GemSuffix;
                    }
                }
                if (value == 0)
                    continue;
                // Local stats 1118 to 1120 belong to the three attributes in index order, so i
                // must run over the attributes in the same order here as in GetRequirement.
                const bool augmented = p.local != nullptr && p.local->GetStatValue(1118 + i) != 0;
                d.requirements.emplace_back(std::wstring(n > 1 ? AttributeShortNames[i] : AttributeNames[i]) + suffix, Number(value), augmented,
                                            attributes[static_cast<std::size_t>(i)] < value, ItemTextLine::AttributeRequirement);
            }
        }

        // Adds one sale cost for each entry in the item type's list. Without a base component or
        // its row there is nothing to list, and the description stays as it is.
        void DescribeCosts(const ComponentSet& p, ItemDescription& d)
        {
            if (p.base == nullptr)
                return;
            const auto* row = p.base->GetType().baseItemType.Get<Data::BaseItemTypes_Row>();
            if (row == nullptr)
                return;
            // Any rarity other than Normal takes the magic costs, not just Magic itself. An item
            // without mods counts as normal.
            const bool magic = p.mods != nullptr && p.mods->state.GetRarity() != Rarity::Normal;
            const std::size_t count = magic ? row->SelfReferences88().size() : row->SelfReferences72().size();
            for (std::uint32_t i = 0; i < count; ++i)
            {
                const Data::BaseItemTypes_Row* costItem = magic ? GetMagicCostItem(*row, i) : GetNormalCostItem(*row, i);
                const std::int32_t quantity = magic ? GetMagicCostQuantity(*row, i) : GetNormalCostQuantity(*row, i);
                // A cost whose item row is not found still gets an entry, with an empty type
                // handle and its quantity, so the entries keep the positions of the source list.
                d.saleCosts.push_back(SaleCost{costItem != nullptr ? GetItemType(costItem->Id()) : ItemTypeHandle{}, quantity});
            }
        }
    }

    Stats::StatDescriptionSetHandle GetItemStatDescriptions() { return Stats::GetStatDescriptions(Strings::ItemStatDescriptions); }

    // The builder runs in the constructor body, after the members have been initialised, so it
    // starts from their default values.
    ItemDescription::ItemDescription(const std::array<std::uint32_t, 3>& attributes, const Item& item, bool headerForm, std::uint32_t level,
                                     bool withCosts, const Item* socketingItem)
    {
        BuildItemDescription(item, *this, headerForm, attributes, level, withCosts, socketingItem);
    }

    // Most lists are appended to and not cleared first, so the description passed in should be
    // fresh; one used before would keep its old lines. The socketing item matters only for gems,
    // where it affects the level bonus and the effective level row.
    void BuildItemDescription(const Item& item, ItemDescription& d, bool headerForm, const std::array<std::uint32_t, 3>& attributes,
                              std::uint32_t level, bool withCosts, const Item* socketingItem)
    {
        const ComponentSet p{item.GetComponent<Mods>(),    item.GetComponent<Base>(),      item.GetComponent<Sockets>(),
                      item.GetComponent<Weapon>(),  item.GetComponent<Armour>(),    item.GetComponent<Charges>(),
                      item.GetComponent<Quality>(), item.GetComponent<SkillGem>(),  item.GetComponent<AttributeRequirements>(),
                      item.GetComponent<Stack>(),   item.GetComponent<Quest>(),     item.GetComponent<LocalStats>(),
                      item.GetComponent<Shield>(),  item.GetComponent<Map>(),       item.GetComponent<Flask>()};
        d.headerForm = headerForm;

        // Header.
        if (p.base != nullptr)
            d.typeLine = p.base->GetName();
        // Later assignments win: Currency is the fallback, then gem, then the rarity from the
        // mods, and quest overrides them all. Changing the order of these blocks changes the frame
        // of items that have several of these components.
        d.frameKind = ItemDescription::Currency;
        if (p.gem != nullptr)
            d.frameKind = ItemDescription::Gem;
        if (p.mods != nullptr)
        {
            const ModState& state = p.mods->state;
            // The rarity is cast straight to a frame kind, so the numbers of the two enumerations
            // have to agree.
            d.frameKind = static_cast<std::int32_t>(state.GetRarity());
            d.mirrored = p.mods->mirrored;
            d.statsIgnored = p.mods->statsIgnored;
            d.unidentified = !state.IsIdentified();
            if (state.IsIdentified() && !state.GetNameWords().empty())
                d.name = Mods::BuildNameFromWords(state);
            // Builds the affixed name around the current type line, so the base name must already
            // be there, and the stack, quality and level parts must be added only afterwards.
            if (state.GetRarity() == Rarity::Magic && state.IsIdentified())
                d.typeLine = Mods::BuildAffixedName(d.typeLine, state);
        }
        if (p.quest != nullptr)
            d.frameKind = ItemDescription::Quest;
        if (headerForm && p.stack != nullptr && p.stack->stackSize > 1)
            d.typeLine = Number(p.stack->stackSize) + Strings::StackPrefixSeparator + d.typeLine;
        // Identified items of other rarities go without the prefix even when they have quality.
        // The mods check also keeps it off items that have quality but no mods.
        if (p.quality != nullptr && p.mods != nullptr && p.quality->value > 0 &&
            (p.mods->state.GetRarity() == Rarity::Normal || !p.mods->state.IsIdentified()))
            d.typeLine = Strings::Superior + d.typeLine;
        if (headerForm && p.gem != nullptr)
            d.typeLine += Strings::LevelInTypeLine + Number(p.gem->level) + L")";
        d.isMap = p.map != nullptr;
        if (headerForm && p.sockets != nullptr)
        {
            // Counts sockets across all link groups. Groups of 3 and 2 fill sockets 0 to 4, where
            // 0, 1 and 3 are linked to the next one and 2 and 4 end their groups. The limit in the
            // loop condition keeps the index inside the socket arrays.
            std::uint32_t socket = 0;
            for (std::uint8_t size : p.sockets->linkGroups)
                for (std::uint8_t k = 0; k < size && socket < Sockets::MaxSockets; ++k, ++socket)
                {
                    d.sockets[socket].colour = static_cast<std::uint32_t>(p.sockets->colours[socket]);
                    d.sockets[socket].holdsGem = p.sockets->items[socket] != nullptr;
                    d.sockets[socket].linkedToNext = k + 1 < size;
                }
            d.socketCount = socket;
        }
        // Everything from here on is for the full form only. The socket layout above is the
        // reverse case, filled for the header form alone.
        if (headerForm)
            return;

        // Body.
        if (p.map != nullptr)
        {
            const Data::RowReference area = p.map->GetArea();
            const auto* row = area.Get<Data::WorldAreas_Row>();
            // The map level is the monster level of its area, or 0 when the area row is not found.
            d.properties.push_back(Property(Strings::MapLevel, Number(row != nullptr ? row->MonsterLevel() : 0)));
            const std::uint32_t quantity = p.map->GetItemQuantity();
            if (quantity != 0)
                d.properties.push_back(Property(Strings::ItemQuantity, L"+" + Number(quantity) + L"%", true));
        }
        if (p.gem != nullptr)
            DescribeGem(p, d, attributes, level, socketingItem);
        if (p.weapon != nullptr)
        {
            const int weaponClass = p.weapon->GetWeaponClass();
            // A class outside 0 to 15 gives an empty text instead of reading beyond the name
            // table.
            d.properties.emplace_back(ItemTextLine::Plain, weaponClass >= 0 && weaponClass < 16 ? WeaponClassDisplayNames[weaponClass] : L"");
        }
        if (p.quality != nullptr && p.quality->value != 0)
            d.properties.push_back(Property(Strings::Quality, L"+" + Number(p.quality->value) + L"%", true));
        if (p.flask != nullptr)
            DescribeFlask(p, d);
        if (p.charges != nullptr)
        {
            const std::int32_t perUse = p.charges->GetType().chargesPerUse;
            const std::int32_t maximum = p.charges->GetMaximumCharges();
            // The two values below fill this template in order: charges per use, then the maximum.
            // Only the maximum can be marked as altered, when it is above the type's base.
            ItemTextLine consumes(ItemTextLine::Template, std::wstring(Strings::Consumes) + (perUse > 1 ? Strings::ChargePlural : Strings::Charge) + Strings::OnUse);
            consumes.values.emplace_back(Number(perUse), false, false);
            consumes.values.emplace_back(Number(maximum), static_cast<std::int64_t>(maximum) > p.charges->GetType().maximumCharges, false);
            d.properties.push_back(std::move(consumes));
            // The plural starts at 2, so zero charges use the singular word as well.
            ItemTextLine current(ItemTextLine::Template, std::wstring(Strings::CurrentlyHas) + (p.charges->currentCharges > 1 ? Strings::ChargePlural : Strings::Charge));
            current.values.emplace_back(Number(p.charges->currentCharges), false, false);
            d.properties.push_back(std::move(current));
        }
        if (p.flask != nullptr && !p.flask->GetType().buff.IsNull())
        {
            const FlaskBuff buff = p.flask->GetBuff();
            // Pairs the buff's stats with its values, up to the shorter list, and turns them into
            // text with the item stat descriptions. Each text becomes a nameless, highlighted
            // property and not an explicit text, so it stays next to the charges.
            Stats::SortedStatLookup stats;
            if (const auto* definition = buff.buff.Get<Data::BuffDefinitions_Row>())
                for (std::size_t i = 0; i < definition->Stats().size() && i < buff.values.size(); ++i)
                    stats.SetStatValue(Stats::GetStatIndex(definition->Stats()[i]), buff.values[i]);
            std::vector<std::wstring> texts;
            GetItemStatDescriptions()->AppendDisplayText(stats, texts);
            for (std::wstring& text : texts)
                d.properties.push_back(Property(L"", std::move(text), true));
        }
        if (p.weapon != nullptr)
            DescribeWeapon(p, d);
        if (p.shield != nullptr && p.shield->GetBlockChance() != 0)
            d.properties.push_back(Property(Strings::ChanceToBlock, Number(p.shield->GetBlockChance()) + L"%", p.shield->HasLocalBlock()));
        if (p.armour != nullptr)
            DescribeArmour(p, d);
        DescribeRequirements(p, d, attributes, level);
        // Depends on the type's maximum and not the current count, so a single item of a type that
        // stacks to 20 still shows 1/20.
        if (p.stack != nullptr && p.stack->GetType().maximumStackSize >= 2)
            d.properties.push_back(Property(Strings::StackSize, Number(p.stack->stackSize) + L"/" + Number(p.stack->GetType().maximumStackSize)));
        if (p.mods != nullptr)
        {
            auto& mods = const_cast<Mods&>(*p.mods);
            // Implicit texts are shown whether or not the item is identified; explicit ones wait
            // for identification.
            d.implicitTexts = mods.GetImplicitStatTexts();
            if (mods.state.IsIdentified())
            {
                const std::vector<std::wstring>& texts = mods.GetExplicitStatTexts();
                // Added at the end, so stat texts that DescribeGem has already put in the list
                // stay in front, and the currency text follows after.
                d.explicitTexts.insert(d.explicitTexts.end(), texts.begin(), texts.end());
            }
        }
        if (p.stack != nullptr && !p.stack->GetType().currencyText.empty())
            d.explicitTexts.push_back(p.stack->GetType().currencyText);
        if (p.base != nullptr)
        {
            for (const Data::RowReference& effect : p.base->GetEffects())
            {
                const auto* row = effect.Get<Data::ItemisedVisualEffect_Row>();
                const Data::RowReference itemReference = row != nullptr ? row->BaseItemType() : Data::RowReference{};
                const auto* effectItem = itemReference.Get<Data::BaseItemTypes_Row>();
                // An effect whose row or item is not found still gets a line, with an empty name.
                d.effectLines.push_back(Strings::Has + std::wstring(effectItem != nullptr ? effectItem->Name() : L""));
            }
            // Flavour text is held back until the item is identified.
            if (!d.unidentified)
                if (const auto* flavour = p.base->GetFlavourText().Get<Data::FlavourText_Row>())
                    d.flavourText = std::wstring(flavour->Text());
            d.descriptionText = p.base->GetType().descriptionText;
        }
        // Has to follow the assignment from the base type above, which would otherwise overwrite
        // the hint.
        if (p.stack != nullptr && p.stack->stackSize >= 2)
            d.descriptionText += Strings::ShiftClickToUnstack;
        if (withCosts)
            DescribeCosts(p, d);
    }

    namespace
    {
        // Template lines have their values placed inside the text; other lines are name,
        // separator, values. The separator needs both sides, so a line with only a name, such as
        // the gem tags, or only a value, such as the socket bonus, gets none.
        void RenderLine(std::wstring& out, const ItemTextLine& line)
        {
            if (line.kind == ItemTextLine::Template)
                out += FillItemTextTemplate(line.name, line.values);
            else
            {
                out += line.name;
                if (!line.name.empty() && !line.values.empty())
                    out += Strings::NameValueSeparator;
                out += JoinItemTextValues(line.values);
            }
            out += L"\n";
        }
    }

    // Works from the description alone and never looks at the item. Each section writes its
    // separator only when it has content, so empty sections leave no trace, and every line ends in
    // a line break, the last one included.
    std::wstring BuildItemTooltip(const ItemDescription& d)
    {
        std::wstring out = Strings::RarityHeading;
        // Frame kinds outside 1 to 5 use the first word, which also keeps the index inside the
        // range the table is read with.
        out += d.frameKind >= 1 && d.frameKind <= 5 ? Strings::RarityWords[d.frameKind] : Strings::RarityWords[0];
        out += L"\n";
        if (d.statsIgnored)
        {
            out += Strings::StatsIgnored;
            out += L"\n";
            out += Strings::Separator;
        }
        if (!d.name.empty())
            out += d.name + L"\n";
        if (!d.typeLine.empty())
            out += d.typeLine + L"\n";
        // The header form ends after the names, so no separator or section follows, not even the
        // mirrored note.
        if (d.headerForm)
            return out;
        // Properties and progress share one section, so a gem's experience follows directly after
        // its properties.
        if (!d.properties.empty() || !d.progress.empty())
        {
            out += Strings::Separator;
            for (const ItemTextLine& line : d.properties)
                RenderLine(out, line);
            for (const ItemTextLine& line : d.progress)
                RenderLine(out, line);
        }
        if (!d.requirements.empty())
        {
            out += Strings::Separator;
            out += std::wstring(Strings::RequirementsHeading) + L"\n";
            for (const ItemTextLine& line : d.requirements)
                RenderLine(out, line);
        }
        if (!d.implicitTexts.empty())
        {
            out += Strings::Separator;
            for (const std::wstring& text : d.implicitTexts)
                out += text + L"\n";
        }
        // The unidentified note takes the place of the explicit texts. Anything in that list, such
        // as a currency text, is not printed for an unidentified item.
        if (d.unidentified || !d.explicitTexts.empty())
        {
            out += Strings::Separator;
            if (d.unidentified)
                out += std::wstring(Strings::Unidentified) + L"\n";
            else
                for (const std::wstring& text : d.explicitTexts)
                    out += text + L"\n";
        }
        // Filled only for a gem that is ready to level, and printed after the stat texts, away
        // from the current requirements.
        if (!d.nextLevelRequirements.empty())
        {
            out += Strings::Separator;
            out += std::wstring(Strings::NextLevelRequirementsHeading) + L"\n";
            for (const ItemTextLine& line : d.nextLevelRequirements)
                RenderLine(out, line);
        }
        if (!d.flavourText.empty())
        {
            out += Strings::Separator;
            out += d.flavourText + L"\n";
        }
        if (!d.descriptionText.empty())
        {
            out += Strings::Separator;
            out += d.descriptionText + L"\n";
        }
        if (d.mirrored)
        {
            out += Strings::Separator;
            out += std::wstring(Strings::Mirrored) + L"\n";
        }
        return out;
    }
}
