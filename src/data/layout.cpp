/*
 * Answers questions about row layouts at run time: the name of a table, the name and file width of
 * a field kind, a table's path, a field by name, and the tables a row type refers to. The answers
 * come from the constant name list here and from the field lists that the row types declare.
 * ReferencedTables combines the two, collecting ids from the fields and ordering them by their
 * names.
 */
#include "data/layout.h"

#include <algorithm>
#include <array>
#include <cwctype>

namespace Data
{
    namespace
    {
        // Indexed by the numeric value of TableId, so the names must stand in the order of the
        // enumerators. A new table needs its name at the matching place, or the tables after it
        // get wrong names and paths.
        constexpr std::array<std::wstring_view, kTableCount> kTableNames = {
            L"ActiveSkills", L"BackendErrors", L"BaseItemTypes", L"BloodTypes", L"BuffDefinitions",
            L"CharacterAudioEvents", L"Characters", L"Chests", L"ComponentArmour", L"ComponentAttributeRequirements",
            L"ComponentCharges", L"CurrencyItems", L"DefaultMonsterStats", L"Difficulties", L"DropPool",
            L"Environments", L"ExperienceLevels", L"Flasks", L"FlavourText", L"GameConstants", L"GemTags",
            L"GrantedEffects", L"GrantedEffectsPerLevel", L"ItemExperiencePerLevel", L"ItemVisualEffect",
            L"ItemVisualIdentity", L"ItemisedVisualEffect", L"MapConnections", L"MapPins", L"Maps", L"MiscAnimated",
            L"MiscObjects", L"Mods", L"MonsterTypes", L"MonsterVarieties", L"Music", L"NPCTalk", L"NPCTextAudio",
            L"NPCs", L"PassiveSkills", L"Pet", L"Projectiles", L"Quest", L"QuestStates", L"QuestStaticRewards",
            L"Realms", L"ShieldTypes", L"Shrines", L"SkillGems", L"SoundEffects", L"Stats", L"Tags", L"Topologies",
            L"VoteState", L"VoteType", L"WeaponTypes", L"Words", L"WorldAreas",
        };

        bool LessIgnoringCase(std::wstring_view a, std::wstring_view b)
        {
            // Compares one wchar_t at a time, and a name that is a prefix of another comes first,
            // as Quest does before QuestStates.
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
                return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
            });
        }
    }

    std::wstring_view TableName(TableId id)
    {
        const auto index = static_cast<std::size_t>(id);
        // An id outside the list gives an empty name instead of a read past the array.
        return index < kTableCount ? kTableNames[index] : std::wstring_view{};
    }

    std::wstring_view FieldKindName(FieldKind kind)
    {
        switch (kind)
        {
        case FieldKind::Bool: return L"bool";
        case FieldKind::Int8: return L"int8";
        case FieldKind::UInt8: return L"uint8";
        case FieldKind::Int16: return L"int16";
        case FieldKind::UInt16: return L"uint16";
        case FieldKind::Int32: return L"int32";
        case FieldKind::UInt32: return L"uint32";
        case FieldKind::Int64: return L"int64";
        case FieldKind::UInt64: return L"uint64";
        case FieldKind::Float: return L"float";
        case FieldKind::String: return L"string";
        case FieldKind::List: return L"list";
        case FieldKind::SelfReference: return L"self reference";
        case FieldKind::Reference: return L"reference";
        case FieldKind::Opaque: return L"opaque";
        }
        // Reached only by a value that is no enumerator, such as one cast from a number.
        return L"?";
    }

    // These widths must agree with those of the types in namespace Kind. For strings, lists and
    // references they measure the slot in the row, not the text, elements or row it leads to.
    std::uint32_t FieldKindWidth(FieldKind kind)
    {
        switch (kind)
        {
        case FieldKind::Bool:
        case FieldKind::Int8:
        case FieldKind::UInt8: return 1;
        case FieldKind::Int16:
        case FieldKind::UInt16: return 2;
        case FieldKind::Int32:
        case FieldKind::UInt32:
        case FieldKind::Float:
        case FieldKind::String:
        case FieldKind::SelfReference: return 4;
        case FieldKind::Int64:
        case FieldKind::UInt64:
        case FieldKind::List:
        case FieldKind::Reference: return 8;
        case FieldKind::Opaque: return 0;
        }
        return 0;
    }

    std::wstring RowLayout::Path() const
    {
        std::wstring path = L"Data/";
        path += tableName;
        path += L".dat";
        return path;
    }

    const FieldLayout* RowLayout::FindField(std::wstring_view name) const
    {
        // The name must match exactly, case included. The result points into the row type's own
        // field array, so it is not the caller's to free.
        for (const FieldLayout& field : fields)
            if (field.name == name)
                return &field;
        return nullptr;
    }

    std::vector<TableId> RowLayout::ReferencedTables() const
    {
        std::vector<TableId> tables;
        for (const FieldLayout& field : fields)
        {
            // A list counts through its element kind, so a list of opaque elements adds nothing.
            const bool reference = field.kind == FieldKind::Reference ||
                                   (field.kind == FieldKind::List && field.element == FieldKind::Reference);
            // References back to the own table are left out, and the search keeps each target
            // once. ItemisedVisualEffect has two references each to BaseItemTypes and
            // ItemVisualIdentity, yet yields four tables: BaseItemTypes, ItemVisualEffect,
            // ItemVisualIdentity and Stats.
            if (reference && field.target != table &&
                std::find(tables.begin(), tables.end(), field.target) == tables.end())
                tables.push_back(field.target);
        }
        // Enumerator order would not do: ItemVisualEffect stands before ItemisedVisualEffect
        // there, but ignoring case the latter comes first.
        std::stable_sort(tables.begin(), tables.end(),
                         [](TableId a, TableId b) { return LessIgnoringCase(TableName(a), TableName(b)); });
        return tables;
    }
}
