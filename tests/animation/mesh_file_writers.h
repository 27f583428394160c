/*
 * Turns plain structs into the byte layouts that the loaders read. A test fills a description and
 * calls its Write, which appends fields in file order to a Bytes buffer and returns the data.
 * Write checks nothing: counts are cut to the width of their field and override members replace
 * them outright, so a description can also give a broken file. Skeleton, FixedMeshFile and
 * RawMeshFile are independent of each other and share only Bytes. The order of the calls inside
 * each Write is the file format itself.
 */
#pragma once
// Writers of skeleton and fixed-mesh files for the tests: each builds the bytes of a file from a
// plain description, in either version, so that cases state only what they are about.

#include "renderer/matrix_maths.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace MeshFiles
{
    // Appends values low byte first on any host, without padding or alignment: U32(0x123456) adds
    // 56 34 12 00 in hexadecimal. Values too large for their field lose their upper bits without
    // an error.
    class Bytes
    {
    public:
        std::vector<std::uint8_t> data;
        void U8(std::uint32_t v) { data.push_back(std::uint8_t(v)); }
        void U16(std::uint32_t v)
        {
            U8(v & 0xFF);
            U8(v >> 8);
        }
        void U32(std::uint32_t v)
        {
            U16(v & 0xFFFF);
            U16(v >> 16);
        }
        // Copies the bits of the float instead of converting its value, then writes them in the
        // same byte order as an integer.
        void F32(float f)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            U32(bits);
        }
        void Text(const std::string& s) { data.insert(data.end(), s.begin(), s.end()); }
        // Writes 16 bits for each character whatever the size of wchar_t, and neither a length nor
        // an end mark. The callers' sizes of two bytes per character rely on this.
        void Wide(const std::wstring& s)
        {
            for (wchar_t c : s)
                U16(std::uint32_t(c));
        }
    };

    struct Bone
    {
        std::string name;
        std::uint8_t sibling = 255;
        std::uint8_t child = 255;
        Renderer::Matrix4 local = Renderer::Identity();
    };

    struct Light
    {
        std::string name;
        std::uint8_t kind = 0;
        std::uint32_t colour = 0;
        Renderer::Vector3 position{}, direction{}, parameters{};
        std::uint8_t flag = 0;
    };

    struct VKey
    {
        float time;
        Renderer::Vector3 v;
    };
    struct QKey
    {
        float time;
        std::array<float, 4> q;
    };

    // The keys of one animated target. The auxiliary lists are separate from the main three, and
    // any of the six may be empty, in which case only its zero count is written.
    struct Track
    {
        std::uint8_t targetKind = 0;
        std::uint32_t target = 0;
        std::vector<VKey> scale;
        std::vector<QKey> rotation;
        std::vector<VKey> translation;
        std::vector<VKey> auxScale;
        std::vector<QKey> auxRotation;
        std::vector<VKey> auxTranslation;
    };

    struct Animation
    {
        std::string name;
        std::uint8_t ticksPerSecond = 10;
        char playback = 'l';
        std::vector<Track> tracks;
    };

    struct Skeleton
    {
        std::uint8_t version = 3;
        std::vector<Bone> bones;
        std::uint8_t unskinned = 0;
        std::vector<Light> lights;
        std::vector<Animation> animations;
        // Overrides of the header counts, for lying files.
        int boneCountOverride = -1;

        // Version 2 stores key counts and key times in 16 bits; any other version number gets the
        // 32-bit layout. Name lengths and the counts of bones, lights and tracks are single bytes,
        // so a faithful file keeps them at 255 or below.
        std::vector<std::uint8_t> Write() const
        {
            Bytes out;
            out.U8(version);
            out.U8(boneCountOverride >= 0 ? std::uint32_t(boneCountOverride) : std::uint32_t(bones.size()));
            out.U8(unskinned);
            out.U32(std::uint32_t(animations.size()));
            out.U8(std::uint32_t(lights.size()));
            for (const Bone& b : bones)
            {
                out.U8(b.sibling);
                out.U8(b.child);
                for (float f : b.local)
                    out.F32(f);
                out.U8(std::uint32_t(b.name.size()));
                out.Text(b.name);
            }
            for (const Light& l : lights)
            {
                out.U8(std::uint32_t(l.name.size()));
                out.U8(l.kind);
                out.U32(l.colour);
                for (const auto* v : {&l.position, &l.direction, &l.parameters})
                    for (float f : *v)
                        out.F32(f);
                out.U8(l.flag);
                out.Text(l.name);
            }
            const bool v2 = version == 2;
            for (const Animation& a : animations)
            {
                // Counts tracks with at least one auxiliary key, not the keys: a track with both
                // auxiliary scale and rotation adds 1.
                std::uint32_t auxiliary = 0;
                for (const Track& t : a.tracks)
                    auxiliary += !t.auxScale.empty() || !t.auxRotation.empty() || !t.auxTranslation.empty();
                out.U8(std::uint32_t(a.tracks.size()));
                out.U8(auxiliary);
                out.U8(a.ticksPerSecond);
                out.U8(std::uint8_t(a.playback));
                out.U8(std::uint32_t(a.name.size()));
                out.Text(a.name);
                for (const Track& t : a.tracks)
                {
                    out.U8(t.targetKind);
                    out.U32(t.target);
                    // The six counts come before any key, in the same order as the key lists
                    // below. A reader needs them to know where one list ends and the next begins.
                    for (std::size_t n : {t.scale.size(), t.rotation.size(), t.translation.size(), t.auxScale.size(), t.auxRotation.size(),
                                          t.auxTranslation.size()})
                        v2 ? out.U16(std::uint32_t(n)) : out.U32(std::uint32_t(n));
                    // Version 2 keeps whole ticks only, so 2.75 is stored as 2, and times have to
                    // lie between 0 and 65535. A vector key thus takes 14 bytes in version 2 and
                    // 16 otherwise.
                    const auto time = [&](float f) { v2 ? out.U16(std::uint32_t(f)) : out.F32(f); };
                    const auto vectors = [&](const std::vector<VKey>& keys) {
                        for (const VKey& k : keys)
                        {
                            time(k.time);
                            for (float f : k.v)
                                out.F32(f);
                        }
                    };
                    const auto rotations = [&](const std::vector<QKey>& keys) {
                        for (const QKey& k : keys)
                        {
                            time(k.time);
                            for (float f : k.q)
                                out.F32(f);
                        }
                    };
                    vectors(t.scale);
                    rotations(t.rotation);
                    vectors(t.translation);
                    vectors(t.auxScale);
                    rotations(t.auxRotation);
                    vectors(t.auxTranslation);
                }
            }
            return out.data;
        }
    };

    struct FixedSection
    {
        std::wstring name;
        std::wstring material;
        // A section has no length of its own; it runs to the next section's first triangle or to
        // the end of the mesh.
        std::uint32_t firstTriangle = 0;
    };

    struct FixedGroup
    {
        std::wstring name;
        std::vector<Renderer::Vector3> points;
    };

    struct FixedLight
    {
        std::uint32_t kind = 0;
        std::uint32_t colour = 0;
        Renderer::Vector3 position{}, direction{};
        float range = 0, inner = 0, outer = 0;
        std::uint8_t shadow = 0;
    };

    // One description for both versions. The material in each section is written only by version 2
    // and the separate material list only by version 1, so a case meant for both must fill in
    // both.
    struct FixedMeshFile
    {
        std::uint8_t version = 2;
        std::uint32_t triangles = 0;
        std::uint32_t vertices = 0;
        std::vector<FixedSection> sections;
        std::vector<FixedGroup> groups;
        std::vector<FixedLight> lights;
        std::array<float, 6> box{-1, 1, -2, 2, -3, 3};
        // Version 1: material names, which may be fewer than the sections for lying files.
        std::vector<std::wstring> materials;
        // Negative means the sum of the groups' points. Only the header changes: the points
        // written are still those in the groups.
        int pointCountOverride = -1;
        // Real geometry, for drawing: the indices (three per triangle) and the vertices' bytes
        // (48 each). Empty: indices count through the vertices and vertex bytes are filler.
        std::vector<std::uint32_t> indexList;
        std::vector<std::uint8_t> vertexData;

        // Both layouts open with their header and records and share the geometry that follows;
        // they differ in how names are kept. Version 2 refers to a string table at the end, while
        // version 1 puts its names directly after the records they belong to. Any version other
        // than 2 is written as version 1.
        std::vector<std::uint8_t> Write() const
        {
            Bytes out;
            std::uint32_t points = 0;
            for (const FixedGroup& g : groups)
                points += std::uint32_t(g.points.size());
            if (pointCountOverride >= 0)
                points = std::uint32_t(pointCountOverride);
            // Has to match the loader's choice of index width, or the vertices after the indices
            // would be read from the wrong place.
            const bool wide = version == 2 && vertices >= 65536;
            // Writes the whole geometry part, not just the indices: indices, vertices, group
            // points and lights, in that order.
            const auto indices = [&] {
                for (std::uint32_t i = 0; i < triangles * 3; ++i)
                {
                    // Without a list the indices wrap round: 4 vertices give 0 1 2 3 0 1 and so
                    // on. This needs at least one vertex if there are triangles, and a given list
                    // needs three entries for each triangle.
                    const std::uint32_t index = indexList.empty() ? i % vertices : indexList[i];
                    wide ? out.U32(index) : out.U16(index & 0xFFFF);
                }
                // Given bytes go out as they are, so their size must be 48 times the vertex count
                // for the points behind them to be found.
                if (!vertexData.empty())
                    out.data.insert(out.data.end(), vertexData.begin(), vertexData.end());
                else
                    for (std::uint32_t v = 0; v < vertices; ++v)
                        for (int b = 0; b < 48; ++b)
                            out.U8(std::uint8_t(v + std::uint32_t(b)));
                if (!groups.empty())
                    for (const FixedGroup& g : groups)
                        for (const auto& p : g.points)
                            for (float f : p)
                                out.F32(f);
                for (const FixedLight& l : lights)
                {
                    out.U32(l.kind);
                    out.U32(l.colour);
                    for (float f : l.position)
                        out.F32(f);
                    for (float f : l.direction)
                        out.F32(f);
                    out.F32(l.range);
                    out.F32(l.inner);
                    out.F32(l.outer);
                    out.U8(l.shadow);
                }
            };
            if (version == 2)
            {
                // The string table: every name once, each ending in a 0 character.
                std::vector<std::wstring> table;
                std::vector<std::uint32_t> offsets;
                std::uint32_t at = 0;
                // Returns where the string starts, counted in characters with the closing 0 of
                // each earlier one. "hull" is at 0, the next name at 5 and, if that has nine
                // characters, the one after it at 15. A name added twice gets two entries.
                const auto add = [&](const std::wstring& s) {
                    table.push_back(s);
                    offsets.push_back(at);
                    at += std::uint32_t(s.size()) + 1;
                    return offsets.back();
                };
                out.U8(2);
                out.U32(triangles);
                out.U32(vertices);
                out.U16(std::uint32_t(sections.size()));
                out.U8(std::uint32_t(groups.size()));
                out.U16(points);
                out.U8(std::uint32_t(lights.size()));
                for (float f : box)
                    out.F32(f);
                for (const FixedSection& s : sections)
                {
                    // The offset goes into the record now though the table is written last, so the
                    // table has to keep the order in which names are added here.
                    out.U32(add(s.name));
                    out.U32(add(s.material));
                    out.U32(s.firstTriangle);
                }
                for (const FixedGroup& g : groups)
                {
                    out.U8(0);
                    out.U8(std::uint32_t(g.points.size()));
                    out.U32(add(g.name));
                }
                indices();
                // The size is in characters, end marks included, like the offsets; the table takes
                // twice as many bytes.
                out.U32(at);
                for (const std::wstring& s : table)
                {
                    out.Wide(s);
                    out.U16(0);
                }
                return out.data;
            }
            // Version 1 stores name sizes in bytes and no end mark, so a nine-character name
            // counts as 18.
            const auto bytes = [](const std::wstring& s) { return std::uint32_t(s.size() * 2); };
            // The header holds the total size of each block of names, so the totals are needed
            // before the first byte is written.
            std::uint32_t materialBytes = 0, sectionBytes = 0, groupBytes = 0;
            for (const auto& m : materials)
                materialBytes += bytes(m);
            for (const auto& s : sections)
                sectionBytes += bytes(s.name);
            for (const auto& g : groups)
                groupBytes += bytes(g.name);
            out.U8(1);
            out.U32(triangles);
            out.U32(vertices);
            out.U8(std::uint32_t(materials.size()));
            out.U32(materialBytes);
            out.U16(std::uint32_t(sections.size()));
            out.U32(sectionBytes);
            out.U8(std::uint32_t(groups.size()));
            out.U32(groupBytes);
            out.U16(points);
            out.U8(std::uint32_t(lights.size()));
            for (float f : box)
                out.F32(f);
            // The sizes come first as one run and the names follow without separators, so only the
            // sizes tell where a name ends. Sections and groups below follow the same pattern.
            for (const auto& m : materials)
                out.U32(bytes(m));
            for (const auto& m : materials)
                out.Wide(m);
            for (const auto& s : sections)
            {
                out.U32(bytes(s.name));
                out.U32(s.firstTriangle);
            }
            for (const auto& s : sections)
                out.Wide(s.name);
            for (const auto& g : groups)
            {
                out.U8(0);
                out.U8(std::uint32_t(g.points.size()));
                out.U32(bytes(g.name));
            }
            for (const auto& g : groups)
                out.Wide(g.name);
            indices();
            return out.data;
        }
    };

    // A raw animated mesh: segments by first triangle, 16-bit indices, vertex format 1 unless
    // given.
    struct RawMeshFile
    {
        std::uint32_t triangles = 2;
        std::uint32_t vertices = 4;
        // Each pair is a name and the segment's first triangle; with 0 and 1 in a mesh of 3
        // triangles the second segment covers two.
        std::vector<std::pair<std::wstring, std::uint32_t>> segments;
        std::array<float, 6> box{-1, -2, -3, 1, 2, 3};
        std::uint8_t vertexFormat = 1;
        // Real geometry, for drawing: three indices per triangle and the vertices' bytes in the
        // format's layout. Empty: indices count through the vertices and vertex bytes are filler.
        std::vector<std::uint16_t> indexList;
        std::vector<std::uint8_t> vertexData;

        // The header takes 40 bytes and each segment record 8, a name size in bytes and a first
        // triangle; the names follow together after the last record.
        std::vector<std::uint8_t> Write() const
        {
            Bytes out;
            std::uint32_t nameBytes = 0;
            for (const auto& s : segments)
                nameBytes += std::uint32_t(s.first.size() * 2);
            out.U8(1);
            out.U32(triangles);
            out.U32(vertices);
            out.U8(vertexFormat);
            out.U16(std::uint32_t(segments.size()));
            out.U32(nameBytes);
            for (float f : box)
                out.F32(f);
            for (const auto& s : segments)
            {
                out.U32(std::uint32_t(s.first.size() * 2));
                out.U32(s.second);
            }
            for (const auto& s : segments)
                out.Wide(s.first);
            // Indices stay at 16 bits whatever the vertex count. As in the fixed mesh, generated
            // ones wrap round the vertices, so there must be at least one.
            for (std::uint32_t i = 0; i < triangles * 3; ++i)
                out.U16(indexList.empty() ? i % vertices : indexList[i]);
            // The filler grows with the format number: format 1 takes 48 + 4 = 52 bytes a vertex,
            // so the default four vertices take 208. Given bytes have to follow the same size.
            if (!vertexData.empty())
                out.data.insert(out.data.end(), vertexData.begin(), vertexData.end());
            else
                out.data.resize(out.data.size() + std::size_t(vertices) * (48u + 4u * vertexFormat), 0x11);
            return out.data;
        }
    };
}
