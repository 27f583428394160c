#pragma once
// The area the instance server last sent the client into, kept process-wide for the crash report:
// a crash names the area and the seed its terrain was generated from.

#include <cstdint>
#include <string>

namespace Client
{
    class CurrentAreaInfo
    {
    public:
        // Keeps both and hands them to the crash report's fields.
        static void Set(const std::wstring& areaId, std::uint32_t seed);
        // Empty and 0 before the first area.
        static const std::wstring& GetAreaId();
        static std::uint32_t GetSeed();
    };
}
