/*
 * Turns a row of the monster varieties table and the level in a type's name into the settings of
 * one monster type. MonsterFactory finds the row and ApplyVariety copies its values into the
 * sibling component types; OnLoaded then parses the level, picks a level row for each granted
 * effect and derives the base stats. The row has to be applied before OnLoaded runs, since without
 * it OnLoaded stops once the level is stored. The results live in the owner's Positioned,
 * Pathfinding, Actor and Stats types, and whichever of these is absent is skipped.
 */
#include "world/components/monster.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "data/constants_talk_tables.h"
#include "data/granted_effect_tables.h"
#include "data/level_tables.h"
#include "data/monster_type_tables.h"
#include "data/monster_world_tables.h"
#include "world/components/actor.h"
#include "game/components/animated.h"
#include "game/components/pathfinding.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "object_model/object_type.h"
#include "resource/exception.h"

namespace Game::Components
{
    // The new component keeps a pointer to this type, so the type has to outlive it.
    Component* MonsterType::CreateComponent(Object& owner) const { return new Monster(owner, *this); }

    void MonsterType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back("ObjectMagicProperties");
        names.push_back("Life");
        names.push_back("Actor");
    }

    namespace
    {
        // Null stands for an absent component. The dynamic_casts at the call sites pass null
        // through, so one test there covers both a missing component and one of another class.
        ComponentType* FindType(ObjectType& owner, std::string_view name)
        {
            const int index = owner.FindComponent(name);
            return index < 0 ? nullptr : &owner.GetComponentType(static_cast<std::size_t>(index));
        }
    }

    // The static_cast relies on the type having come from CreateType of this factory, which makes
    // MonsterType objects. When no row has the path as its id, variety stays null.
    void MonsterFactory::ApplyDataRow(ComponentType& type, const std::wstring& typePath) const
    {
        const auto table = Data::GetMonsterVarietiesTable();
        Data::RowReference row = Data::FindRowById(table, typePath);
        if (row)
            static_cast<MonsterType&>(type).ApplyVariety(std::move(row));
    }

    void MonsterType::ApplyVariety(Data::RowReference row)
    {
        variety = std::move(row);
        // Read through the member, because the parameter has just been moved from.
        const auto& v = *variety.Get<Data::MonsterVarieties_Row>();
        ObjectType& owner = GetOwnerType();
        if (auto* positioned = dynamic_cast<PositionedType*>(FindType(owner, "Positioned")))
        {
            positioned->SetInt("scale", v.ScalePercent());
            positioned->SetInt("object_size", v.ObjectSize());
        }
        if (auto* pathfinding = dynamic_cast<PathfindingType*>(FindType(owner, "Pathfinding")))
            pathfinding->baseSpeed = v.BaseSpeed();
        SetAnimatedObjectFromRow(owner, std::wstring(v.Text32()));
        if (auto* actor = dynamic_cast<ActorType*>(FindType(owner, "Actor")))
        {
            actor->actionSetPath = v.Text28();
            // The actor type holds one less than the table: a row with ActorSize 3 gives 2.
            actor->actorSize = v.ActorSize() - 1;
            actor->bloodType = Data::RowReference(v.BloodType());
            actor->mainHandImpact = v.MainHandImpact();
            actor->armourSurface = v.ArmourSurface();
        }
    }

    // Leading whitespace and one sign are accepted and reading stops at the first non-digit, so
    // "Zombie@12b" gives 12 and "Zombie@" throws std::invalid_argument. There is no range check on
    // levels here: "Zombie@-5" returns -5, which OnLoaded then rejects.
    std::int32_t ParseMonsterLevel(const std::wstring& typePath)
    {
        const auto at = typePath.rfind(L'@');
        if (at == std::wstring::npos)
            throw ::Resource::Exception(typePath) << L"Attempting to create a monster type without a level";
        // Narrowed character by character, then read as std::stoi reads it.
        std::string text;
        for (wchar_t c : typePath.substr(at + 1))
            text.push_back(static_cast<char>(c));
        std::size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            throw std::invalid_argument("invalid stoi argument");
        std::int64_t value = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        {
            value = value * 10 + (text[i] - '0');
            // The limit is one above INT32_MAX because the sign is not applied yet: "-2147483648"
            // must pass here, while "2147483648" is refused below once the sign is known. Throwing
            // inside the loop also keeps a long run of digits from overflowing the 64-bit value.
            if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
                throw std::out_of_range("stoi argument out of range");
        }
        value = negative ? -value : value;
        if (value > INT32_MAX)
            throw std::out_of_range("stoi argument out of range");
        return static_cast<std::int32_t>(value);
    }

    // For rows at monster levels 1, 10 and 20 and a level of 12 the distances are 11, 2 and 8, so
    // the third ends the search and the second is returned. A level of 15 is 5 away from both 10
    // and 20, and the tie keeps the earlier row. The early stop relies on the rows being in level
    // order: a nearer row behind a farther one is not reached.
    Data::RowReference FindNearestLevelRow(const Data::RowReference& effect, std::uint32_t level)
    {
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        Data::RowReference best;
        std::int64_t bestDistance = INT64_MAX;
        for (std::int32_t index = 1;; ++index)
        {
            Data::RowReference row = Data::FindGrantedEffectsPerLevelRow(table, effect, index);
            if (!row)
                break;
            // Both sides are widened to signed 64 bits first, so a row below the level gives a
            // negative difference rather than a wrapped one.
            const std::int64_t distance = std::llabs(static_cast<std::int64_t>(row.Get<Data::GrantedEffectsPerLevel_Row>()->DefaultMonsterStatsIndex()) -
                                                     static_cast<std::int64_t>(level));
            if (distance >= bestDistance)
                break;
            best = std::move(row);
            bestDistance = distance;
        }
        return best;
    }

    std::int32_t WeaponKindOfItemClass(std::int32_t itemClass)
    {
        switch (itemClass)
        {
        case 7: return 12;
        case 8: return 10;
        case 9: return 6;
        case 10: return 0;
        case 11: return 1;
        case 12: return 7;
        case 13: return 3;
        case 14: return 9;
        case 15: return 11;
        case 16: return 2;
        case 17: return 8;
        case 18: return 4;
        case 33: return 3;
        default: return 14;
        }
    }

    // With improvement 2 and level 5 (binary 101) the result takes 1.02, skips 1.0404 and takes
    // 1.08243216, giving 1.10408 and so 110. Level 0 gives 100, meaning no change.
    std::uint32_t LevelImprovementFactor(std::uint32_t improvement, std::uint32_t level)
    {
        double base = 1.0 + static_cast<double>(improvement) * 0.01;
        double result = 1.0;
        for (std::uint32_t e = level; e != 0; e >>= 1)
        {
            if (e & 1u)
                result *= base;
            base *= base;
        }
        const double value = std::trunc(100.0 * result);
        // Converting a double beyond the range of the integer type is undefined, so large values
        // stop at UINT32_MAX.
        return value >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(value);
    }

    void MonsterType::OnLoaded(const std::wstring& typePath)
    {
        const std::int32_t parsed = ParseMonsterLevel(typePath);
        if (parsed < 1 || parsed > 100)
            throw ::Resource::Exception(typePath) << L"Unable to spawn monster at level " << parsed;
        level = static_cast<std::uint32_t>(parsed);
        // A type without a variety row has nothing to take its skills and stats from.
        if (!variety)
            return;
        ObjectType& owner = GetOwnerType();
        const auto& v = *variety.Get<Data::MonsterVarieties_Row>();
        auto* actor = dynamic_cast<ActorType*>(FindType(owner, "Actor"));
        if (actor != nullptr)
            for (const Data::RowReference& effect : v.GrantedEffects())
                actor->grantedSkillRows.push_back(FindNearestLevelRow(effect, level));

        auto* statsType = dynamic_cast<StatsType*>(FindType(owner, "Stats"));
        const auto* type = v.MonsterType().Get<Data::MonsterTypes_Row>();
        const auto defaultsTable = Data::GetDefaultMonsterStatsTable();
        // The skills are already in place when this returns; just the stats are left out. Past
        // this test level - 1 is a valid row index, with level 1 reading row 0.
        if (statsType == nullptr || type == nullptr || level > defaultsTable->RowCount())
            return;
        const auto& d = (*defaultsTable)[level - 1];
        const Data::GameConstantValues& constants = Data::GetGameConstants();
        // Unsigned arithmetic: every "/ 100" is an unsigned division, as the server computes it.
        const auto u = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
        const std::uint32_t L = level;
        const std::uint32_t f = LevelImprovementFactor(u(constants.monsterLevelImprovement), L);
        const std::uint32_t life = u(type->UsesAlternativeLife() ? d.AlternativeLife() : d.Life()) * u(v.LifePercentage()) / 100u;
        const std::uint32_t rating = u(type->RatingPerLevel());
        // Without an Actor type the class 37 has no case of its own and falls to the default kind,
        // 14.
        const std::int32_t weapon = WeaponKindOfItemClass(actor != nullptr ? actor->mainHandUnarmed : 37);
        // Each product is formed before its division, and each division drops the fraction, so
        // regrouping a formula changes results. For stat 134, a life of 3 with ratio 50 and
        // percent 200 gives 1 and then 2, not 3. For stat 120, L 10, rating 20 and f 110 give 10 +
        // 50 + 30 = 90, then 99.
        const std::pair<int, std::uint32_t> values[] = {
            {329, u(v.Stat329Value())},
            {331, u(v.Stat331Value())},
            {333, u(v.Stat333Value())},
            {3, u(weapon)},
            {4, u(weapon)},
            {124, life},
            {134, (life * u(constants.energyShieldRatioOfLife) / 100u) * u(type->EnergyShieldPercent()) / 100u},
            {120, ((L * rating * 5u) / 100u + 5u * L + 30u) * f / 100u},
            {833, ((((rating * L) / 100u + L / 2u + 17u) * u(type->SecondRatingPercent())) / 100u) * f / 100u},
            {145, u(type->Damage1Percent()) * u(d.Damage()) / 100u},
            {147, u(type->Damage2Percent()) * u(d.Damage()) / 100u},
            {149, u(type->Damage3Percent()) * u(d.Damage()) / 100u},
            {151, u(type->Damage4Percent()) * u(d.Damage()) / 100u},
        };
        for (const auto& [stat, value] : values)
            statsType->GetStatSet().AddModifier(stat, {}, static_cast<std::int32_t>(value));
    }
}
