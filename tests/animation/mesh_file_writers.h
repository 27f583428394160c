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
        void F32(float f)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            U32(bits);
        }
        void Text(const std::string& s) { data.insert(data.end(), s.begin(), s.end()); }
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
                    for (std::size_t n : {t.scale.size(), t.rotation.size(), t.translation.size(), t.auxScale.size(), t.auxRotation.size(),
                                          t.auxTranslation.size()})
                        v2 ? out.U16(std::uint32_t(n)) : out.U32(std::uint32_t(n));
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
}
