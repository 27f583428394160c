/*
 * Holds the id and seed of the current area for the whole process, and each Set also copies both
 * into the crash fields as narrow text.
 */
#include "session/current_area_info.h"

#include "platform/crash/crash_handler.h"
#include "utility/string_conversion.h"

namespace Client
{
    namespace
    {
        struct Values
        {
            std::wstring areaId;
            std::uint32_t seed = 0;
        };
        Values& Current()
        {
            static Values values;
            return values;
        }
    }

    void CurrentAreaInfo::Set(const std::wstring& areaId, std::uint32_t seed)
    {
        Current().areaId = areaId;
        Current().seed = seed;
        Platform::SetCrashField(Platform::CrashField::AreaName, Utility::ToNarrowString(areaId));
        Platform::SetCrashField(Platform::CrashField::AreaSeed, std::to_string(seed));
    }

    // Returns a reference to the shared string, so the next Set changes what the caller sees;
    // before the first Set it is empty.
    const std::wstring& CurrentAreaInfo::GetAreaId() { return Current().areaId; }

    std::uint32_t CurrentAreaInfo::GetSeed() { return Current().seed; }
}
