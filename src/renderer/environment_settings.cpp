/*
 * Parses an environment settings file into an EnvironmentSettings resource and carries the result
 * into a Scene. LoadEnvironmentSettings looks the path up in the device-resource manager or
 * constructs the object, whose constructor opens the file and runs Read. Read takes the blocks in
 * a fixed order, and the later ones may be absent, leaving their defaults. Loaders for particle
 * effects and animated object types must be set before that, because paths are resolved during
 * parsing. ApplyEnvironmentSettings and RemoveEnvironmentSettings form a pair around the global
 * effects, while the directional light is computed and applied separately.
 */
#include "renderer/environment_settings.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "renderer/device_resource_manager.h"
#include "renderer/light_kinds.h"
#include "renderer/scene.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/stream_readers.h"
#include "utility/string_conversion.h"

#include <cmath>
#include <istream>

namespace Renderer
{
    namespace
    {
        // A function-local static is built on first use, so loaders can be set even during static
        // initialisation.
        EnvironmentResourceLoaders& Loaders()
        {
            static EnvironmentResourceLoaders loaders;
            return loaders;
        }

        // The message carries no path; the EnvironmentSettings constructor adds it when it
        // rethrows.
        [[noreturn]] void Fail(const std::wstring& message) { throw ::Resource::Exception() << message; }

        // Relies on the boolalpha flag that Read sets at its start; without it the words true and
        // false would fail.
        bool ReadBool(std::wistream& stream, bool& out)
        {
            stream >> out;
            return !stream.fail();
        }

        // Stops at the first value that fails, with the earlier ones already written. Most callers
        // therefore pass fields of a local record and copy it out only once the block is complete.
        bool ReadFloats(std::wistream& stream, std::initializer_list<float*> values)
        {
            for (float* value : values)
                if (!Utility::ReadFloat(stream, *value))
                    return false;
            return true;
        }

        // Optional values end where the next non-blank character is "}" (consumed then).
        bool BlockEndsHere(std::wistream& stream)
        {
            Utility::SkipWhitespace(stream);
            // Only a closing brace is taken; any other character stays in the stream as the start
            // of the next value.
            if (stream.peek() == L'}')
            {
                stream.get();
                return true;
            }
            return false;
        }

        bool ReadWord(std::wistream& stream, std::wstring& word) { return Utility::ReadToken(stream, word); }

        ::Resource::Handle<::Resource::Resource> LoadThrough(const std::function<::Resource::Handle<::Resource::Resource>(const std::wstring&)>& loader,
                                                             const std::wstring& path)
        {
            // With no loader set the handle is empty and parsing goes on; the callers keep the
            // path beside it.
            return loader ? loader(path) : ::Resource::Handle<::Resource::Resource>();
        }

        // Accepts three lengths: a flag and five numbers, the same plus an intensity, or that plus
        // three further numbers. Thus "{ true 0.5 1 1 1 1 }" keeps the default intensity and
        // further values, but two further numbers instead of three throw.
        void ReadDirectionalLight(std::wistream& stream, DirectionalLightSettings& out)
        {
            const wchar_t* failed = L"Failed to read directional light settings";
            if (!Utility::ReadExpectedToken(stream, L"{"))
                Fail(L"Expected { to open Directional Light Settings");
            DirectionalLightSettings d;
            if (!ReadBool(stream, d.flag) || !ReadFloats(stream, {&d.polarAngle, &d.azimuth, &d.red, &d.green, &d.blue}))
                Fail(failed);
            if (!BlockEndsHere(stream))
            {
                if (!Utility::ReadFloat(stream, d.intensity))
                    Fail(failed);
                if (!BlockEndsHere(stream))
                {
                    if (!ReadFloats(stream, {&d.further[0], &d.further[1], &d.further[2]}) || !Utility::ReadExpectedToken(stream, L"}"))
                        Fail(failed);
                }
            }
            out = d;
        }

        void ReadPlayerLight(std::wistream& stream, PlayerLightSettings& out)
        {
            const wchar_t* failed = L"Failed to read Player light settings";
            if (!Utility::ReadExpectedToken(stream, L"{"))
                Fail(L"Expected { to open Player Light Settings");
            PlayerLightSettings p;
            if (!ReadBool(stream, p.flag) || !Utility::ReadFloat(stream, p.a))
                Fail(failed);
            if (!BlockEndsHere(stream))
            {
                // The file order differs from the alphabetical one: b comes last, after c, d and
                // e. Sorting this list would silently shift the values of existing files.
                if (!ReadFloats(stream, {&p.c, &p.d, &p.e, &p.b}) || !Utility::ReadExpectedToken(stream, L"}"))
                    Fail(failed);
            }
            out = p;
        }

        void ReadIrradiance(std::wistream& stream, IrradianceSettings& out)
        {
            std::wstring word;
            // An absent block is no error: the word found in its place is used up and the defaults
            // stay.
            if (!ReadWord(stream, word) || word != L"{")
                return;
            auto& manager = ::Resource::GetDeviceResourceManager();
            std::wstring path;
            if (!Utility::ReadQuotedString(stream, path))
                Fail(L"Expected string for diffuse cube map");
            // An empty string must still be present in the file but loads nothing. Unlike the
            // other block readers this one writes straight into out, so a later failure leaves the
            // first cube map set; the exception then abandons the whole settings object.
            if (!path.empty())
                out.diffuseCube = LoadCubeTexture(path, manager);
            Utility::ReadFloat(stream, out.diffuseBrightness);
            if (!Utility::ReadQuotedString(stream, path))
                Fail(L"Expected string for specular cube map");
            if (!path.empty())
                out.specularCube = LoadCubeTexture(path, manager);
            Utility::ReadFloat(stream, out.specularBrightness);
            if (!Utility::ReadExpectedToken(stream, L"}"))
                Fail(L"Failed to read Irradience Settings");
        }

        void ReadFog(std::wistream& stream, FogSettings& out)
        {
            // The brace is mandatory here, because Read calls this only after the file has said
            // that fog is enabled.
            if (!Utility::ReadExpectedToken(stream, L"{"))
                Fail(L"Expected { to open Fog settings");
            FogSettings f;
            if (!ReadFloats(stream, {&f.start, &f.end, &f.red, &f.green, &f.blue}) || !Utility::ReadExpectedToken(stream, L"}"))
                Fail(L"Failed to read fog settings");
            out = f;
        }

        void ReadWater(std::wistream& stream, WaterSettings& out)
        {
            std::wstring word;
            if (!ReadWord(stream, word) || word != L"{")
                return;
            const wchar_t* failed = L"Failed to read Water Settings";
            WaterSettings w;
            if (!ReadFloats(stream, {&w.red, &w.green, &w.blue, &w.alpha, &w.specular}))
                Fail(failed);
            // Either five values or all eleven: after the specular value the block closes, or both
            // scales, both angles and both speeds follow.
            if (!BlockEndsHere(stream))
            {
                if (!ReadFloats(stream, {&w.scale1, &w.scale2, &w.angle1, &w.angle2, &w.speed1, &w.speed2}) || !Utility::ReadExpectedToken(stream, L"}"))
                    Fail(failed);
            }
            out = w;
        }

        void ReadCamera(std::wistream& stream, CameraSettings& out)
        {
            std::wstring word;
            if (!ReadWord(stream, word) || word != L"{")
                return;
            CameraSettings c;
            if (!ReadFloats(stream, {&c.first, &c.second}) || !Utility::ReadExpectedToken(stream, L"}"))
                Fail(L"Failed to read Camera Settings");
            // Only an upper limit: 350 in the file becomes 200, while 50 stays 50. The second
            // value is taken as it stands.
            c.first = std::min(c.first, 200.0f);
            out = c;
        }

        void ReadSpawners(std::wistream& stream, EffectSpawnerSettings& out)
        {
            std::wstring word;
            if (!ReadWord(stream, word) || word != L"{")
                return;
            EffectSpawnerSettings s;
            std::uint32_t count = 0;
            if (!Utility::ReadFloat(stream, s.value) || !Utility::ReadUnsigned(stream, count))
                Fail(L"Failed to read number of effect spawner objects");
            // The count sizes nothing: each entry is read before it is kept.
            for (std::uint32_t i = 0; i < count; ++i)
            {
                std::wstring path;
                if (!Utility::ReadQuotedString(stream, path))
                    Fail(L"Failed to get effect spawner object name");
                // Handle and path are pushed together so that equal indexes in types and typePaths
                // belong to the same entry. The load comes first because the move empties path.
                s.types.push_back(LoadThrough(Loaders().animatedObjectType, path));
                s.typePaths.push_back(std::move(path));
            }
            if (!Utility::ReadExpectedToken(stream, L"}"))
                Fail(L"Failed to read Effect Spawner settings");
            out = std::move(s);
        }
    }

    // Replaces the whole set, so a loader left empty here is cleared. Settings that are already
    // read keep the handles they have.
    void SetEnvironmentResourceLoaders(EnvironmentResourceLoaders loaders) { Loaders() = std::move(loaders); }

    ::Resource::Handle<::Resource::TextureResource> LoadCubeTexture(const std::wstring& path, ::Resource::Manager& base)
    {
        // The parameter is the general manager type, but Find and Add are needed from the
        // device-resource manager, so any other manager is refused.
        auto* manager = dynamic_cast<::Resource::DeviceResourceManager*>(&base);
        if (!manager)
            throw ::Resource::Exception(path) << L"Textures are kept by the device-resource manager";
        const auto found = [manager](const std::wstring& name) -> ::Resource::Handle<::Resource::TextureResource> {
            ::Resource::Resource* resource = manager->Find(name);
            if (!resource)
                return {};
            ::Resource::Handle<::Resource::Resource> held(resource);
            // The local handle holds the resource while its type is tested. A name already used by
            // another kind of resource throws instead of being loaded a second time as a texture.
            if (auto* texture = dynamic_cast<::Resource::TextureResource*>(resource))
                return ::Resource::Handle<::Resource::TextureResource>(texture);
            throw ::Resource::Exception(name) << L"Resource is already loaded as another type";
        };
        if (auto cached = found(path))
            return cached;
        // Owned by the unique_ptr until the end of the function, so an exception from Add destroys
        // the texture.
        auto created = std::make_unique<::Resource::TextureResource>(*manager, path);
        try
        {
            // Passing HandleCube is what makes this a cube map load.
            manager->Add(*created, &::Resource::TextureResource::HandleCube);
        }
        catch (const File::FileNotFound&)
        {
            // Only a missing file is replaced; other errors pass through. When there is no
            // replacement, the original FileNotFound is rethrown.
            auto [replaced, replacement] = ::Resource::TextureResource::LoadReplacement(path, *manager);
            if (!replaced)
                throw;
            // The replacement has a path of its own and may already be loaded by an earlier
            // failure; the existing texture is then shared and the new object dropped.
            if (auto cached = found(replacement->Path()))
                return cached;
            created = std::move(replacement);
            manager->Add(*created, &::Resource::TextureResource::HandleCube);
        }
        // Ownership moves from the unique_ptr to the returned handle.
        return ::Resource::Handle<::Resource::TextureResource>(created.release());
    }

    // A settings object with no file behind it: an empty path and the member defaults.
    EnvironmentSettings::EnvironmentSettings() : Resource(L"", ::Resource::Manager::GetGlobal()) {}

    EnvironmentSettings::EnvironmentSettings(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        // Opening and parsing have separate try blocks, so a FileNotFound thrown while parsing,
        // say for a texture, is not mistaken for a missing settings file.
        std::unique_ptr<File::InputFileStream> stream;
        try
        {
            stream = std::make_unique<File::InputFileStream>(Path(), File::CurrentPack);
        }
        catch (const File::FileNotFound& missing)
        {
            // An area without its file is drawn with the defaults.
            Utility::LogException(missing);
            return;
        }
        try
        {
            Read(*stream);
        }
        catch (const ::Resource::Exception& error)
        {
            // Caught ahead of std::exception so that its own Message() is kept; both handlers add
            // the path and the context line.
            throw ::Resource::Exception(Path()) << error.Message() << L"\nWhile reading environment settings file";
        }
        catch (const std::exception& error)
        {
            throw ::Resource::Exception(Path()) << error.what() << L"\nWhile reading environment settings file";
        }
    }

    EnvironmentSettings::~EnvironmentSettings() = default;

    // The order of the reads is the file format. Up to the irradiance block a malformed value
    // throws. From the fog flag on, a file may simply end: the values not reached keep their
    // defaults, although a block that has been opened must still be complete.
    void EnvironmentSettings::Read(std::wistream& stream)
    {
        // Stays set for the rest of the stream, since the bools further down depend on it too.
        stream >> std::boolalpha;
        if (!ReadBool(stream, directionalLightPresent))
            Fail(L"Expected bool");
        if (directionalLightPresent)
        {
            ReadDirectionalLight(stream, directionalLight);
            // A directional light in the file switches lightning off by default; the optional flag
            // near the end of the file can switch it on again.
            lightning = false;
        }
        if (!ReadBool(stream, playerLightPresent))
            Fail(L"Expected bool");
        if (playerLightPresent)
            ReadPlayerLight(stream, playerLight);
        ReadPostProcessingSettings(stream, postProcessing);
        ReadIrradiance(stream, irradiance);

        if (!ReadBool(stream, fogEnabled))
        {
            // At the end of the stream the extraction leaves its target untouched, so the value is
            // set explicitly.
            fogEnabled = false;
            return;
        }
        if (fogEnabled)
            ReadFog(stream, fog);
        if (!Utility::ReadFloat(stream, groundScale))
            return;

        std::wstring particlePath;
        if (!Utility::ReadQuotedString(stream, particlePath))
            return;
        // An empty string means no particle effect, and reading continues with the global effects.
        if (!particlePath.empty())
        {
            particleEffect = LoadThrough(Loaders().particleEffect, particlePath);
            particleEffectPath = std::move(particlePath);
        }

        std::uint32_t count = 0;
        if (!Utility::ReadUnsigned(stream, count))
            return;
        // The count sizes nothing: each effect is read before it is kept.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::string name, parameters;
            // Each entry is two quoted strings, the effect's name and its parameters as one text,
            // so a count of 2 is followed by four strings.
            if (!Utility::ReadQuotedNarrowString(stream, name) || !Utility::ReadQuotedNarrowString(stream, parameters))
                Fail(L"Unable to read global effect");
            // The name selects the effect in the registry; an unknown one is an error rather than
            // a skipped entry.
            std::unique_ptr<DrawCallEffectList> effect = CreateEffect(GetEffectRegistry(), name);
            if (!effect)
                Fail(L"Unable to create effect named " + Utility::ToWideStringReplacingInvalid(name));
            try
            {
                ReadEffectParameters(*effect, parameters);
            }
            catch (const ::Resource::Exception&)
            {
                // Already the right type, so it passes unchanged; the next handler converts other
                // standard exceptions to it.
                throw;
            }
            catch (const std::exception& error)
            {
                throw ::Resource::Exception() << error.what();
            }
            globalEffects.push_back(std::move(effect));
        }

        // Read into a local so that a missing flag leaves the lightning value chosen above. The
        // failed read also marks the stream, which skips the guarded blocks below.
        bool flashes = false;
        if (ReadBool(stream, flashes))
            lightning = flashes;
        ReadWater(stream, water);
        // good() is false at the end of the file as well as after a failed read, so a file that
        // stops here keeps the defaults for the remaining blocks.
        if (stream.good())
            ReadCamera(stream, camera);
        if (stream.good())
            postTransform = ReadPostTransformSettings(stream);
        if (stream.good())
            ReadSpawners(stream, effectSpawners);
    }

    void ApplyEnvironmentSettings(const EnvironmentSettings& settings, Scene& scene)
    {
        // Listeners get both post-processing records by this event; the rest is written to the
        // scene directly.
        scene.environmentChanged.Raise(settings.postProcessing, settings.postTransform);
        const IrradianceSettings& irradiance = settings.irradiance;
        scene.SetEnvironmentTextures(irradiance.diffuseCube, irradiance.specularCube);
        scene.cubeBrightness.value = {irradiance.diffuseBrightness, irradiance.specularBrightness, 0.0f, 0.0f};
        // The else branch matters when areas change: without ClearFog the fog of the previous
        // settings would remain.
        if (settings.fogEnabled)
        {
            const FogSettings& fog = settings.fog;
            scene.SetFog(fog.start, fog.end, fog.red, fog.green, fog.blue);
        }
        else
            scene.ClearFog();
        scene.fogEnable.value = settings.fogEnabled;
        scene.groundScale.value = settings.groundScale;
        const WaterSettings& water = settings.water;
        scene.waterColour.value = {water.red, water.green, water.blue, water.alpha};
        scene.waterSpec.value = water.specular;
        // Each scale fills two neighbouring components, so the first pair belongs to scale1 and
        // the second to scale2.
        scene.waterScale.value = {water.scale1, water.scale1, water.scale2, water.scale2};
        // Turns each angle, in radians, and speed into a two-component velocity: angle 0 with
        // speed 2 gives (0, 2).
        scene.waterMovement.value = {std::sin(water.angle1) * water.speed1, std::cos(water.angle1) * water.speed1,
                                     std::sin(water.angle2) * water.speed2, std::cos(water.angle2) * water.speed2};
        // The values above are overwritten by the next apply, but effects are added, so those of
        // the old settings have to be taken out with RemoveEnvironmentSettings.
        for (const std::unique_ptr<DrawCallEffectList>& effect : settings.globalEffects)
            scene.AddGlobalEffect(*effect);
    }

    // Identifies the effects by object, so it needs the same settings object that was applied,
    // still alive. Fog, water and the other values stay as they are.
    void RemoveEnvironmentSettings(const EnvironmentSettings& settings, Scene& scene)
    {
        for (const std::unique_ptr<DrawCallEffectList>& effect : settings.globalEffects)
            scene.RemoveGlobalEffect(*effect);
    }

    // Depends only on its arguments, so the same time gives the same light. The product of sines
    // and cosines stays within -1 and 1; below 0.4 the configured colour applies, and from there
    // on a white flash replaces it. At time 0 the product is 0 and the light is the ordinary one.
    DirectionalLightState ComputeDirectionalLight(const DirectionalLightSettings& s, double time)
    {
        const double u = 2.0 * time;
        const double e = std::sin(3.1 * u) * std::sin(u) * std::cos(1.3 * u) * std::cos(4.0 * u);
        float azimuth = s.azimuth;
        DirectionalLightState out;
        if (e < 0.4)
            out.colour = {s.red * s.intensity, s.green * s.intensity, s.blue * s.intensity};
        else
        {
            // The product wraps as 32-bit integer arithmetic does; unsigned here keeps it defined.
            // Truncated to an integer (modulo 2^32, so a huge running time stays defined).
            const std::uint32_t n = std::uint32_t(std::int64_t(std::fmod(u, 4294967296.0)));
            // n advances once every half second, so the flash direction holds for that long and
            // then jumps. For n = 1 the product is 923 and the azimuth about 146.9 radians.
            const std::uint32_t product = n * (823u * n + 100u);
            azimuth = float(std::int32_t(product)) * 0.15915507f;
            // Starts at 3.2 on the threshold and cannot exceed 8; the configured intensity plays
            // no part.
            const float flash = float(8.0 * e);
            out.colour = {flash, flash, flash};
        }
        const float polar = s.polarAngle;
        // Unit length by construction, as the squares of the sines and cosines add up to 1. A
        // polar angle of 0 points along negative z whatever the azimuth.
        out.direction = {-(std::cos(azimuth) * std::sin(polar)), -(std::sin(azimuth) * std::sin(polar)), -std::cos(polar)};
        return out;
    }

    // The caller's unique_ptr owns the light and the scene is given the bare pointer. Null
    // settings, or settings without a directional light, remove it.
    void ApplyDirectionalLight(const EnvironmentSettings* settings, Scene& scene, std::unique_ptr<DirectionalLight>& light)
    {
        const bool wanted = settings != nullptr && settings->directionalLightPresent;
        // The flag is passed only at construction, so a light whose shadow setting differs is
        // discarded and rebuilt below.
        if (light && (!wanted || light->CastsShadows() != settings->directionalLight.flag))
        {
            // The scene lets go first; resetting the light before this would leave it with a
            // dangling pointer.
            scene.SetDirectionalLight(nullptr);
            light.reset();
        }
        if (!wanted)
            return;
        const DirectionalLightSettings& wantedLight = settings->directionalLight;
        const float a = wantedLight.polarAngle, b = wantedLight.azimuth;
        Vector3 direction{-std::cos(b) * std::sin(a), -std::sin(b) * std::sin(a), -std::cos(a)};
        // Removes rounding error from the trigonometry; the length test avoids a division by zero.
        if (const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]); length != 0.0f)
            direction = {direction[0] / length, direction[1] / length, direction[2] / length};
        const float intensity = wantedLight.intensity;
        const Colour3 colour{wantedLight.red * intensity, wantedLight.green * intensity, wantedLight.blue * intensity};
        if (!light)
        {
            // The order is further[1], further[0], further[2], matching the near, far and
            // extension assignments at the end of the function. Change both places together.
            light = std::make_unique<DirectionalLight>(wantedLight.flag, colour, direction, wantedLight.further[1], wantedLight.further[0],
                                                       wantedLight.further[2]);
            scene.SetDirectionalLight(light.get());
            return;
        }
        // An existing light is updated in place, so the pointer held by the scene stays valid and
        // need not be set again.
        light->SetDirection(direction);
        light->colourData.value = {colour[0], colour[1], colour[2], 0.0f};
        light->nearFraction = wantedLight.further[1];
        light->farFraction = wantedLight.further[0];
        light->extension = wantedLight.further[2];
    }

    Resource::Handle<EnvironmentSettings> LoadEnvironmentSettings(const std::wstring& path)
    {
        ::Resource::Manager& manager = ::Resource::GetDeviceResourceManager();
        if (::Resource::Resource* found = manager.Find(path))
        {
            ::Resource::Handle<::Resource::Resource> held(found);
            // A path is parsed once while its settings stay registered; later calls share the same
            // object.
            if (auto* settings = dynamic_cast<EnvironmentSettings*>(found))
                return ::Resource::Handle<EnvironmentSettings>(settings);
            throw ::Resource::Exception(path) << L"Resource is already loaded as another type";
        }
        // Parsing happens in the constructor, before Register, so a file that throws leaves
        // nothing registered. A missing file does not throw, and its default settings are
        // registered under the path.
        auto settings = std::make_unique<EnvironmentSettings>(path, manager);
        manager.Register(*settings);
        return ::Resource::Handle<EnvironmentSettings>(settings.release());
    }
}
