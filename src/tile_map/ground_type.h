#pragma once
// Ground types (.gt): the surface at a corner of the area grid. Tiles, edge types and generation
// refer to them by path through the resource cache; two ground types are the same resource when
// their paths are.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"

namespace Terrain
{
    class GroundType : public ::Resource::Resource
    {
    public:
        // Reads the file at the path from the content pack. Throws File::FileNotFound for a missing
        // file and Resource::Exception "Unable to read ground type name" for an empty one.
        GroundType(std::wstring path, ::Resource::Manager& owner);
        // A ground type made in memory (tools and tests); nothing is read.
        GroundType(std::wstring path, ::Resource::Manager& owner, std::wstring name, std::array<bool, 5> flags, std::int32_t kind = 0);

        // Flag 3: compatible with every other ground type in the corner rules.
        bool IsWildcard() const { return flags[3]; }

        std::wstring name;
        std::int32_t kind = 0;
        // Flags 0 to 4; generation gives them their meaning.
        std::array<bool, 5> flags{true, true, true, true, false};
    };
    using GroundTypeHandle = ::Resource::Handle<GroundType>;

    // Surface kinds by name ("HideRoof" 1 to "Metal" 16).
    const std::map<std::wstring, std::int32_t, std::less<>>& GroundKindNames();

    // Get-or-load by path.
    GroundTypeHandle GetGroundType(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    // True for an empty handle or a ground type with flag 0 ("open" ground).
    bool GroundTypeHasFlag0(const GroundTypeHandle& groundType);
    inline bool IsEmptyOrFlagged(const GroundTypeHandle& groundType) { return GroundTypeHasFlag0(groundType); }
    // Different ground types of which at least one is a ground type without the wildcard flag.
    bool GroundTypesConflict(const GroundTypeHandle& a, const GroundTypeHandle& b);
    inline bool GroundTypesCompatible(const GroundTypeHandle& a, const GroundTypeHandle& b) { return !GroundTypesConflict(a, b); }
}
