#pragma once
// Writes version-2 fixed-mesh files for the doodad tests: one section per material given, whose
// triangles are split evenly, and vertices whose position is (v, 0, z) with z from the box.

#include "terrain/tile_mesh_bytes.h"

namespace FixedMeshBytes
{
    inline std::vector<std::uint8_t> Write(std::uint32_t vertices, std::uint32_t triangles, const std::vector<std::wstring>& materials,
                                           float minZ = -1.0f, float maxZ = 2.0f)
    {
        using namespace TileMeshBytes;
        std::vector<std::uint8_t> out;
        std::vector<std::uint16_t> strings;
        const auto intern = [&](const std::wstring& text) {
            const auto offset = std::uint32_t(strings.size());
            for (char16_t c : Utility::ToUtf16(text))
                strings.push_back(std::uint16_t(c));
            strings.push_back(0);
            return offset;
        };
        U8(out, 2);
        U32(out, triangles);
        U32(out, vertices);
        U16(out, std::uint16_t(materials.size()));
        U8(out, 0);   // groups
        U16(out, 0);  // points
        U8(out, 0);   // lights
        for (float f : {-1.0f, 1.0f, -1.0f, 1.0f, minZ, maxZ})
            F32(out, f);
        for (std::size_t s = 0; s < materials.size(); ++s)
        {
            U32(out, intern(L"section" + std::to_wstring(s)));
            U32(out, intern(materials[s]));
            U32(out, std::uint32_t(s * triangles / materials.size()));
        }
        for (std::uint32_t i = 0; i < triangles * 3; ++i)
            U16(out, std::uint16_t(i % vertices));
        for (std::uint32_t v = 0; v < vertices; ++v)
        {
            // Position, normal, tangent, and three more values.
            for (float f : {float(v), 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.25f, 7.0f})
                F32(out, f);
        }
        U32(out, std::uint32_t(strings.size()));
        for (std::uint16_t c : strings)
            U16(out, c);
        return out;
    }
}
