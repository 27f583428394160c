/*
 * Reads a ground type's name, its flags and an optional quoted surface kind from text, and holds
 * the rules for comparing ground types. Only the name is required; reading stops at the first part
 * that is absent, and the defaults stand from there on. The comparison functions accept empty
 * handles and treat them as open, wildcard ground.
 */
#include "tile_map/ground_type.h"

#include "file/load_or_replacement.h"
#include "utility/stream_readers.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"

namespace Terrain
{
    GroundType::GroundType(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        File::InputFileStream stream(Path(), File::CurrentPack);
        if (!(stream >> name))
            throw ::Resource::Exception(Path()) << L"Unable to read ground type name";
        // A flag that does not read leaves the stream failed: it and every later one keep their
        // defaults. A flag that ends the file leaves the stream not good and is not kept either.
        for (bool& flag : flags)
        {
            bool value = false;
            Utility::ReadFlag(stream, value);
            if (!stream.good())
                break;
            flag = value;
        }
        if (!stream.good())
            return;
        stream >> std::ws;
        // At the end of the file get returns the end marker, which is no quote either, so the kind
        // stays 0.
        if (stream.get() != L'"')
            return;
        std::wstring kindName;
        std::getline(stream, kindName, L'"');
        // Without a closing quote getline runs into the end of the file and the name is dropped.
        // With one, it stops at the quote and the stream stays good.
        if (!stream.good() || stream.eof())
            return;
        const auto& names = GroundKindNames();
        const auto found = names.find(kindName);
        // Mud gives 10; a name not in the table gives 0.
        kind = found == names.end() ? 0 : found->second;
    }

    GroundType::GroundType(std::wstring path, ::Resource::Manager& owner, std::wstring name, std::array<bool, 5> flags, std::int32_t kind)
        : Resource(std::move(path), owner), name(std::move(name)), kind(kind), flags(flags)
    {
    }

    const std::map<std::wstring, std::int32_t, std::less<>>& GroundKindNames()
    {
        static const std::map<std::wstring, std::int32_t, std::less<>> names{
            {L"HideRoof", 1}, {L"ShallowWater", 2}, {L"DeepWater", 3}, {L"Dirt", 4},   {L"DirtGrass", 5}, {L"Grass", 6},
            {L"TallGrass", 7}, {L"DrySand", 8},     {L"WetSand", 9},   {L"Mud", 10},   {L"Wood", 11},     {L"Gravel", 12},
            {L"Stone", 13},    {L"StonyPath", 14},  {L"Carpet", 15},   {L"Metal", 16}};
        return names;
    }

    GroundTypeHandle GetGroundType(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<GroundType>(path, manager);
    }

    bool GroundTypeHasFlag0(const GroundTypeHandle& groundType)
    {
        return !groundType || groundType->flags[0];
    }

    bool GroundTypesConflict(const GroundTypeHandle& a, const GroundTypeHandle& b)
    {
        if (a == b)
            return false;
        // Both must fit: an empty handle against a wildcard passes, but either of them against a
        // type without the flag conflicts.
        const bool aFits = !a || a->IsWildcard();
        const bool bFits = !b || b->IsWildcard();
        return !(aFits && bFits);
    }
}
