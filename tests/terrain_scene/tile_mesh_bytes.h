/*
 * Turns a mesh described in plain structs into the bytes a tile mesh loader reads, for valid files
 * and deliberately wrong ones alike. A test fills a Mesh and hands it to Write, which emits the
 * header, normal part, ground part, lights and string table in that order, low byte first. Vertex
 * and triangle counts are written as given and not checked against the lists, so the caller keeps
 * them in step.
 */
#pragma once
// Writes tile mesh files for tests: binary versions 1 and 2, and the older binary mesh that a
// description names. Vertices are zero-filled except the ground positions a test gives.

#include "utility/string_conversion.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TileMeshBytes
{
    struct Segment
    {
        std::array<float, 6> box{};  // min x, max x, min y, max y, min z, max z
        // Both are counted in indices, not triangles, so one triangle has a count of 3.
        std::uint32_t start = 0, count = 3;
        std::wstring name;  // normal: the segment name; ground: the mask path
        // Without this a ground segment's name is not written at all.
        bool mask = false;
    };

    struct Light
    {
        std::uint32_t kind = 1, colour = 0x00FF8000u;
        std::array<float, 3> position{}, direction{0, 0, 1};
        float range = 100.0f, inner = 0.5f, outer = 0.7f;
        std::uint8_t shadow = 0;
    };

    struct Mesh
    {
        int version = 2;
        std::array<float, 6> box{0, 250, 0, 250, -10, 10};
        std::vector<Segment> normal, ground;
        std::uint32_t normalVertices = 0, normalTriangles = 0;
        std::uint32_t groundVertices = 0, groundTriangles = 0;
        // Decides the size of a ground vertex.
        std::uint32_t groundFormat = 1;
        // Empty: triangle t uses vertices (3t, 3t + 1, 3t + 2) modulo the vertex count.
        std::vector<std::uint32_t> normalIndices, groundIndices;
        std::vector<std::array<float, 3>> groundPositions;
        std::vector<Light> lights;
    };

    inline void Put(std::vector<std::uint8_t>& out, const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    inline void U8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
    inline void U16(std::vector<std::uint8_t>& out, std::uint16_t v) { U8(out, std::uint8_t(v)), U8(out, std::uint8_t(v >> 8)); }
    inline void U32(std::vector<std::uint8_t>& out, std::uint32_t v) { U16(out, std::uint16_t(v)), U16(out, std::uint16_t(v >> 16)); }
    inline void F32(std::vector<std::uint8_t>& out, float f)
    {
        std::uint32_t v;
        // Keeps the float's bit pattern; converting the value to an integer would lose its
        // fraction.
        std::memcpy(&v, &f, 4);
        U32(out, v);
    }

    // A format other than 1 or 3 gets 48 bytes, even an invalid one, so files with a bad format
    // can still be written whole.
    inline std::size_t GroundStride(std::uint32_t format) { return format == 1 ? 40 : format == 3 ? 56 : 48; }

    // old: the description's binary mesh (32-byte records, widths by vertex count, no strings).
    inline std::vector<std::uint8_t> Write(const Mesh& m, bool old = false)
    {
        std::vector<std::uint8_t> out;
        std::vector<std::uint16_t> strings;
        // Offsets count 16-bit units from the start of the table, not bytes. "ab" followed by "c"
        // gives 0 and 3, as the terminator takes a unit too. Equal names are stored again each
        // time.
        const auto intern = [&](const std::wstring& text) {
            const auto offset = std::uint32_t(strings.size());
            for (char16_t c : Utility::ToUtf16(text))
                strings.push_back(std::uint16_t(c));
            strings.push_back(0);
            return offset;
        };
        U8(out, std::uint8_t(m.version));
        for (float f : m.box)
            F32(out, f);
        U16(out, std::uint16_t(m.normal.size()));
        U32(out, m.normalVertices);
        U32(out, m.normalTriangles);
        U16(out, std::uint16_t(m.ground.size()));
        U32(out, m.groundVertices);
        U32(out, m.groundTriangles);
        // The width of this field makes the header 50 bytes long in version 2 and 47 in version 1.
        if (m.version == 2)
            U32(out, m.groundFormat);
        else
            U8(out, std::uint8_t(m.groundFormat));
        U8(out, std::uint8_t(m.lights.size()));
        const auto segments = [&](const std::vector<Segment>& list, bool ground) {
            for (const Segment& s : list)
            {
                for (float f : s.box)
                    F32(out, f);
                U32(out, s.start);
                U32(out, s.count);
                if (old)
                    continue;
                // Normal segments use the first field for their name and ground segments the
                // second for their mask, with 0xFFFFFFFF for none. The two fields bring the record
                // to 40 bytes.
                U32(out, ground ? 0u : intern(s.name));
                U32(out, ground ? (s.mask ? intern(s.name) : 0xFFFFFFFFu) : 0u);
            }
        };
        const auto indices = [&](std::uint32_t vertices, std::uint32_t triangles, const std::vector<std::uint32_t>& given) {
            // Outside the old form, version 2 stays at 16 bits and version 1 goes by the triangle
            // count, not by the largest index: 65536 triangles over 3 vertices are written wide.
            const bool wide = old ? vertices > 65535 : (m.version == 1 && triangles > 65535);
            for (std::uint32_t i = 0; i < triangles * 3; ++i)
            {
                // A list shorter than the triangles need is completed by the modulo rule; a part
                // without vertices gets zeros instead of a division by zero.
                const std::uint32_t index = i < given.size() ? given[i] : (vertices ? i % vertices : 0);
                wide ? U32(out, index) : U16(out, std::uint16_t(index));
            }
        };
        segments(m.normal, false);
        out.resize(out.size() + std::size_t(m.normalVertices) * 48);
        indices(m.normalVertices, m.normalTriangles, m.normalIndices);
        segments(m.ground, true);
        const std::size_t stride = GroundStride(m.groundFormat);
        for (std::uint32_t v = 0; v < m.groundVertices; ++v)
        {
            const std::size_t at = out.size();
            // The buffer grows before its address is taken, since growing may move it. The
            // position fills the first 12 bytes of the vertex.
            out.resize(at + stride);
            if (v < m.groundPositions.size())
                std::memcpy(out.data() + at, m.groundPositions[v].data(), 12);
        }
        indices(m.groundVertices, m.groundTriangles, m.groundIndices);
        for (const Light& l : m.lights)
        {
            U32(out, l.kind);
            U32(out, l.colour);
            for (float f : l.position)
                F32(out, f);
            for (float f : l.direction)
                F32(out, f);
            F32(out, l.range), F32(out, l.inner), F32(out, l.outer);
            U8(out, l.shadow);
        }
        if (!old)
        {
            // Comes after both segment lists, which is when all names have been collected. The
            // count is in 16-bit units.
            U32(out, std::uint32_t(strings.size()));
            for (std::uint16_t c : strings)
                U16(out, c);
        }
        return out;
    }
}
