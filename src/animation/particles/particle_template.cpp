/*
 * Parses one emitter block of text into a ParticleTemplate and evaluates its seven-key curves.
 * Read takes the keys in a fixed order, holding one token of look-ahead for the optional ones;
 * ExpectKey reports a mismatch as false, which Read turns into an exception. Rates and durations
 * give a particle capacity that is checked before the material is requested, and GetMaxParticles
 * derives its figure from the same formula. Both curve functions get a key and a fraction from
 * Position, then blend floats or packed colour bytes.
 */
#include "animation/particles/particle_template.h"

#include "renderer/device_resource_manager.h"
#include "resource/exception.h"

#include <cmath>

namespace Animation
{
    namespace
    {
        // Order matters in these three tables: the index found is cast straight to the matching
        // enum. Tokens are compared letter for letter, so changing a spelling rejects files that
        // use the current one.
        constexpr const wchar_t* kEmitterNames[] = {L"PointEmitter",          L"LineEmitter",     L"SphereEmitter",
                                                    L"CircleEmitter",         L"AxisAlignedBoxEmitter", L"CylinderEmitter",
                                                    L"CameraFrustumPlaneEmitter"};
        constexpr const wchar_t* kBlendNames[] = {L"AlphaTest", L"AlphaBlend", L"AdditiveBlend", L"Multiplicitive", L"Subtractive"};
        constexpr const wchar_t* kFaceNames[] = {L"FaceCamera", L"XYLock", L"ZLock"};

        [[noreturn]] void Fail() { throw ::Resource::Exception() << L"Unable to load particle template."; }

        template <std::size_t N>
        int IndexOf(const wchar_t* const (&names)[N], const std::wstring& token)
        {
            for (std::size_t i = 0; i < N; ++i)
                if (token == names[i])
                    return int(i);
            return -1;
        }

        std::wstring Token(std::wistream& stream)
        {
            std::wstring token;
            if (!(stream >> token))
                Fail();
            return token;
        }

        void Value(std::wistream& stream, float& value)
        {
            if (!(stream >> value))
                Fail();
        }

        // Flags are read as integers: 0 is false and any other number true, while a word such as
        // true fails.
        void Value(std::wistream& stream, bool& value)
        {
            int v = 0;
            if (!(stream >> v))
                Fail();
            value = v != 0;
        }

        void Require(std::wistream& stream, const std::wstring& token, const wchar_t* key)
        {
            if (token != key)
                Fail();
            (void)stream;
        }

        // The capacity before clamping: the largest rate key (the first on ties) times the
        // particles' useful life.
        double RawCapacity(const ParticleTemplate& t)
        {
            float m = t.particlesPerSecond[0];
            for (float r : t.particlesPerSecond)
                if (r > m)
                    m = r;
            // A finite emitter that ends before its particles expire shortens the life used. A top
            // rate of 10 with particles of 2.5 seconds gives 25 + 2 = 27; a finite emitter lasting
            // 1 second gives 10 + 2 = 12.
            float life = t.particleDuration;
            if (!t.isInfinite && t.emitterDuration < t.particleDuration)
                life = t.emitterDuration;
            return std::trunc(double(m * life)) + 2.0;
        }
    }

    bool ParticleTemplate::ExpectKey(std::wistream& stream, const wchar_t* key)
    {
        std::wstring token;
        // The token is consumed even when it differs from the key, so no other key can be tried on
        // it after a false.
        return static_cast<bool>(stream >> token) && token == key;
    }

    bool ParticleTemplate::ExpectKey(std::wistream& stream, const wchar_t* key, float& value)
    {
        return ExpectKey(stream, key) && static_cast<bool>(stream >> value);
    }

    bool ParticleTemplate::ExpectKey(std::wistream& stream, const wchar_t* key, Curve& values)
    {
        if (!ExpectKey(stream, key))
            return false;
        for (float& v : values)
            if (!(stream >> v))
                return false;
        return true;
    }

    bool ParticleTemplate::ExpectKey(std::wistream& stream, const wchar_t* key, ColourCurve& values)
    {
        if (!ExpectKey(stream, key))
            return false;
        for (std::uint32_t& v : values)
        {
            unsigned long read = 0;
            // The stream returns to decimal before the failure test; left in hexadecimal, later
            // integer reads such as the flags would take 10 as 16.
            stream >> std::hex >> read >> std::dec;
            if (!stream)
                return false;
            v = std::uint32_t(read);
        }
        return true;
    }

    // Fields are filled as the keys arrive, so an exception leaves the template partly written.
    // Optional keys missing from the block leave their fields as the caller passed them.
    void ParticleTemplate::Read(std::wistream& stream, ParticleTemplate& t)
    {
        t.enabled = true;
        const std::wstring type = Token(stream);
        const int emitter = IndexOf(kEmitterNames, type);
        if (emitter < 0)
            throw ::Resource::Exception() << L"Emitter type incorrect. Found " << type;
        t.emitterType = EmitterType(emitter);

        // The material path: a double quote, then everything up to the next one.
        wchar_t quote = 0;
        if (!(stream >> std::ws) || !stream.get(quote) || quote != L'"')
            Fail();
        std::getline(stream, t.materialPath, L'"');
        if (!stream)
            Fail();

        // The optional keys, each recognised by the token read so far.
        std::wstring token = Token(stream);
        // Each group that matches ends by reading the next token for the tests below it. The
        // groups are therefore accepted in this order alone: a key out of place falls through to
        // the scatter_cone_size check and fails there.
        if (token == L"blend_type")
        {
            const std::wstring name = Token(stream);
            const int blend = IndexOf(kBlendNames, name);
            if (blend < 0)
                throw ::Resource::Exception() << L"Blend type incorrect. Found " << name;
            t.blendType = ParticleBlendType(blend);
            token = Token(stream);
        }
        if (token == L"lock_flat")
        {
            // An older group: read and dropped.
            bool ignoredFlag = false;
            Curve ignoredStretch{};
            float ignoredVariance = 0.0f;
            Value(stream, ignoredFlag);
            Require(stream, Token(stream), L"rotation_locked");
            Value(stream, ignoredFlag);
            if (!ExpectKey(stream, L"stretch", ignoredStretch) || !ExpectKey(stream, L"stretch_variance", ignoredVariance))
                Fail();
            token = Token(stream);
        }
        if (token == L"rotation_locked")
        {
            Value(stream, t.rotationLocked);
            if (!ExpectKey(stream, L"stretch", t.stretch) || !ExpectKey(stream, L"stretch_variance", t.stretchVariance))
                Fail();
            token = Token(stream);
        }
        if (token == L"face_type")
        {
            const int face = IndexOf(kFaceNames, Token(stream));
            if (face < 0)
                throw ::Resource::Exception() << L"Face type incorrect";
            t.faceType = ParticleFaceType(face);
            token = Token(stream);
        }
        if (token == L"particle_offset")
        {
            Value(stream, t.particleOffset[0]);
            Value(stream, t.particleOffset[1]);
            token = Token(stream);
        }
        if (token == L"is_locked_to_parent")
        {
            Value(stream, t.isLockedToParent);
            token = Token(stream);
        }
        Require(stream, token, L"scatter_cone_size");
        Value(stream, t.scatterConeSize);
        if (!ExpectKey(stream, L"particle_duration", t.particleDuration))
            Fail();
        token = Token(stream);
        if (token == L"is_infinite")
        {
            Value(stream, t.isInfinite);
            if (!ExpectKey(stream, L"particles_per_second", t.particlesPerSecond))
                Fail();
        }
        else
        {
            // The older form: any keyword and one rate for the whole cycle.
            float rate = 0.0f;
            // The keyword is already in token and is not compared further, so anything other than
            // is_infinite at this place has its number taken as the rate.
            Value(stream, rate);
            t.particlesPerSecond.fill(rate);
            t.isInfinite = false;
        }
        if (!ExpectKey(stream, L"opacity", t.opacity) || !ExpectKey(stream, L"velocity_along", t.velocityAlong) ||
            !ExpectKey(stream, L"velocity_along_variance", t.velocityAlongVariance) || !ExpectKey(stream, L"velocity_up", t.velocityUp) ||
            !ExpectKey(stream, L"velocity_up_variance", t.velocityUpVariance) || !ExpectKey(stream, L"scale", t.scale) ||
            !ExpectKey(stream, L"scale_variance", t.scaleVariance) || !ExpectKey(stream, L"rotation_speed", t.rotationSpeed) ||
            !ExpectKey(stream, L"rotation_speed_variance", t.rotationSpeedVariance) ||
            !ExpectKey(stream, L"emitter_duration", t.emitterDuration) || !ExpectKey(stream, L"colour", t.colour))
            Fail();
        // A zero duration means an endless emitter. This has to precede RawCapacity, which for a
        // block marked finite would otherwise cut the particle life to 0. The 1 also leaves a
        // usable curve range, since Position answers 6 for a range of 0 at any t from 0 up.
        if (t.emitterDuration == 0.0f)
        {
            t.isInfinite = true;
            t.emitterDuration = 1.0f;
        }
        // The pool is sized once from this and indexed by a 16-bit draw order.
        const double capacity = RawCapacity(t);
        // The negated range test refuses NaN too, as its comparisons are false. The limit itself
        // passes: 65536 particles use the indices 0 to 65535.
        if (!(capacity >= 0.0 && capacity <= double(kMaxParticleCapacity)))
            throw ::Resource::Exception() << L"Particle capacity out of range";
        if (!t.materialPath.empty())
            t.material = Materials::GetMaterial(t.materialPath, ::Resource::GetDeviceResourceManager());
    }

    std::uint32_t ParticleTemplate::GetMaxParticles(const ParticleTemplate& t)
    {
        const double capacity = RawCapacity(t);
        // Read refuses capacities outside the range, so the clamping matters for templates filled
        // in another way. NaN and negative values give 0, and large ones are cut before a
        // conversion that is undefined when the number does not fit.
        if (!(capacity >= 0.0))
            return 0;
        return capacity > double(kMaxParticleCapacity) ? kMaxParticleCapacity : std::uint32_t(capacity);
    }

    namespace
    {
        // The key index and the fraction towards the next one; index 6 at and beyond the end.
        int Position(float t, float range, float& fraction)
        {
            const float u = t / (range * 0.16666667f);
            fraction = 0.0f;
            // The negated tests also settle NaN: 0 / 0 from a zero range gives index 6. Past both,
            // u lies in [0, 6), so i is at most 5 and key i + 1 exists. With t = 2.5 and range =
            // 6, u is 2.5: index 2, fraction 0.5.
            if (!(u < 6.0f))
                return 6;
            if (!(u >= 0.0f))
                return 0;
            const int i = int(u);
            fraction = u - float(i);
            return i;
        }
    }

    float EvaluateCurve(const Curve& keys, float t, float range)
    {
        float f = 0.0f;
        const int i = Position(t, range, f);
        if (i >= 6)
            return keys[6];
        return keys[std::size_t(i)] + (keys[std::size_t(i) + 1] - keys[std::size_t(i)]) * f;
    }

    std::uint32_t EvaluateColourCurve(const ColourCurve& keys, float t, float range)
    {
        float f = 0.0f;
        const int i = Position(t, range, f);
        if (i >= 6)
            return keys[6];
        return LerpColour(keys[std::size_t(i)], keys[std::size_t(i) + 1], f);
    }

    std::uint32_t WrapToByte(float value)
    {
        // Converting a float outside the 32-bit range is undefined, hence the test. Inside it,
        // 300.7 becomes 300 and leaves 44, while -1.5 becomes -1 and leaves 255.
        if (!(value > -2147483648.0f && value < 2147483648.0f))
            return 0;
        return std::uint32_t(std::int32_t(value)) & 0xFFu;
    }

    std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float f)
    {
        std::uint32_t result = 0;
        // The four bytes are treated alike, so channel order does not matter. Blending 0 with 255
        // at 0.5 gives 127.5, stored as 127; at an f of 1.5 it gives 382.5, which wraps to 126.
        for (int shift = 0; shift < 32; shift += 8)
        {
            const float x = float((a >> shift) & 0xFFu) / 255.0f;
            const float y = float((b >> shift) & 0xFFu) / 255.0f;
            result |= WrapToByte((x + (y - x) * f) * 255.0f) << shift;
        }
        return result;
    }
}
