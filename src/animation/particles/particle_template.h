#pragma once
// Particle templates: the immutable description of one emitter of a particle effect, read from a
// block of a .pet file, and the curve rules every emitter evaluates against it each frame.

#include "renderer/material.h"
#include "resource/handle.h"

#include <array>
#include <cstdint>
#include <istream>
#include <string>

namespace Animation
{
    // Seven keys spread evenly over a range: key k stands at k/6 of it.
    using Curve = std::array<float, 7>;
    using ColourCurve = std::array<std::uint32_t, 7>;

    enum class EmitterType : std::int32_t
    {
        Point = 0,
        Line = 1,
        Sphere = 2,
        Circle = 3,
        AxisAlignedBox = 4,
        Cylinder = 5,
        CameraFrustumPlane = 6,
    };

    enum class ParticleBlendType : std::int32_t
    {
        AlphaTest = 0,
        AlphaBlend = 1,
        AdditiveBlend = 2,
        Multiplicitive = 3,
        Subtractive = 4,
    };

    enum class ParticleFaceType : std::int32_t
    {
        FaceCamera = 0,
        XYLock = 1,
        ZLock = 2,
    };

    // The 16-bit draw order holds at most this many particles per emitter.
    inline constexpr std::uint32_t kMaxParticleCapacity = 65536;

    struct ParticleTemplate
    {
        EmitterType emitterType = EmitterType::Point;
        ParticleBlendType blendType = ParticleBlendType::AlphaBlend;
        std::wstring materialPath;
        ::Resource::Handle<Materials::Material> material;
        float scatterConeSize = 0.0f;
        float particleDuration = 0.0f;
        Curve particlesPerSecond{};
        Curve opacity{};
        Curve velocityAlong{};
        float velocityAlongVariance = 0.0f;
        Curve velocityUp{};
        float velocityUpVariance = 0.0f;
        Curve scale{};
        float scaleVariance = 0.0f;
        Curve rotationSpeed{};
        float rotationSpeedVariance = 0.0f;
        Curve stretch{1, 1, 1, 1, 1, 1, 1};
        float stretchVariance = 0.0f;
        float emitterDuration = 0.0f;
        std::array<float, 2> particleOffset{};
        bool isInfinite = false;
        bool isLockedToParent = false;
        bool rotationLocked = false;
        bool enabled = true;
        ParticleFaceType faceType = ParticleFaceType::FaceCamera;
        ColourCurve colour{};

        // Parses one block. Resource::Exception (without a name) on any failure: "Emitter type
        // incorrect. Found " + token, "Blend type incorrect. Found " + token, "Face type incorrect",
        // "Particle capacity out of range" for rates whose capacity is not a finite count the draw
        // order can index, else "Unable to load particle template.". The material is acquired
        // through the device-resource manager.
        static void Read(std::wistream& stream, ParticleTemplate& out);
        // One token equal to the key; then one float, seven floats or seven hexadecimal colours.
        static bool ExpectKey(std::wistream& stream, const wchar_t* key);
        static bool ExpectKey(std::wistream& stream, const wchar_t* key, float& value);
        static bool ExpectKey(std::wistream& stream, const wchar_t* key, Curve& values);
        static bool ExpectKey(std::wistream& stream, const wchar_t* key, ColourCurve& values);
        // The largest rate key times the particles' longest useful life, truncated, plus 2.
        static std::uint32_t GetMaxParticles(const ParticleTemplate& t);
    };

    // The value of a curve at t within a range of length `range`: key 6 at and beyond the end (and
    // for a range of 0), key 0 before the start.
    float EvaluateCurve(const Curve& keys, float t, float range);
    std::uint32_t EvaluateColourCurve(const ColourCurve& keys, float t, float range);
    // Blends two packed colours byte by byte: each byte truncated toward zero and kept to its low
    // 8 bits, so values past 255 wrap as the packed form does.
    std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float f);
    // A float truncated toward zero, keeping the low 8 bits of the integer; values no integer can
    // hold (and NaN) give 0.
    std::uint32_t WrapToByte(float value);
}
