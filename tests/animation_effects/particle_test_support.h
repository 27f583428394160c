#pragma once
// Shared pieces of the particle and timeline tests: template text built from a few fields, files
// in a temporary folder (effects, packs, materials), the null device brought up for the
// device-resource manager, and a fixed generator state per test.

#include "animation/particles/particle_effect.h"
#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"
#include "test_folder.h"
#include "utility/log.h"
#include "utility/random.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ParticleTests
{
    // The text of one template; the defaults make a point emitter of 10 particles a second, each
    // living 3 seconds, over a finite 2-second cycle.
    struct TemplateText
    {
        std::wstring type = L"PointEmitter";
        std::wstring material;
        std::wstring optional;  // keys between the material and scatter_cone_size
        float cone = 0.0f;
        float life = 3.0f;
        std::wstring rate = L"is_infinite 0 particles_per_second 10 10 10 10 10 10 10";
        std::wstring opacity = L"1 1 1 1 1 1 1";
        std::wstring along = L"0 0 0 0 0 0 0";
        float alongVariance = 0.0f;
        std::wstring up = L"0 0 0 0 0 0 0";
        std::wstring scale = L"1 1 1 1 1 1 1";
        std::wstring rotation = L"0 0 0 0 0 0 0";
        float emitterDuration = 2.0f;
        std::wstring colour = L"ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff";

        std::wstring Write() const
        {
            std::wostringstream out;
            out << type << L" \"" << material << L"\" " << optional << L" scatter_cone_size " << cone << L" particle_duration " << life << L' '
                << rate << L" opacity " << opacity << L" velocity_along " << along << L" velocity_along_variance " << alongVariance
                << L" velocity_up " << up << L" velocity_up_variance 0 scale " << scale << L" scale_variance 0 rotation_speed " << rotation
                << L" rotation_speed_variance 0 emitter_duration " << emitterDuration << L" colour " << colour;
            return out.str();
        }
    };

    // A .pet text of the templates.
    inline std::wstring PetText(const std::vector<TemplateText>& templates)
    {
        std::wstring text = std::to_wstring(templates.size()) + L"\r\n";
        for (const TemplateText& t : templates)
            text += L"{\r\n" + t.Write() + L"\r\n}\r\n";
        return text;
    }

    inline Animation::ParticleTemplate ReadTemplate(const std::wstring& text)
    {
        std::wistringstream in(text);
        Animation::ParticleTemplate t;
        Animation::ParticleTemplate::Read(in, t);
        return t;
    }

    // Files in a fresh temporary folder, as UTF-16 text with a byte-order mark.
    class TextFiles
    {
    public:
        std::wstring Add(const std::wstring& name, const std::wstring& text)
        {
            std::string bytes{'\xFF', '\xFE'};
            for (wchar_t c : text)
            {
                bytes.push_back(char(c & 0xFF));
                bytes.push_back(char((c >> 8) & 0xFF));
            }
            std::ofstream(folder_.Path() / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            return Path(name);
        }
        std::wstring Path(const std::wstring& name) const { return (folder_.Path() / name).wstring(); }

    private:
        TestFolder folder_;
    };

    // The null device created and reset for the device-resource manager; the caches emptied at
    // the end.
    class DeviceScope
    {
    public:
        DeviceScope()
        {
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
        }
        ~DeviceScope()
        {
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
        }

        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    };

    // Sets the generator for the test and puts the old state back.
    class SeededGenerator
    {
    public:
        explicit SeededGenerator(std::uint32_t state) : saved_(Utility::RandomState) { Utility::RandomState = state; }
        ~SeededGenerator() { Utility::RandomState = saved_; }

    private:
        std::uint32_t saved_;
    };
}

namespace ParticleTests
{
    // An effect read from the .pet text of the templates, cached in the global manager under a
    // fresh name.
    inline Animation::ParticleEffectHandle MakeEffect(const std::vector<TemplateText>& templates)
    {
        static int serial = 0;
        std::wistringstream in(PetText(templates));
        auto& manager = Resource::Manager::GetGlobal();
        auto effect = std::make_unique<Animation::ParticleEffect>(L"Test/effect" + std::to_wstring(++serial) + L".pet", manager, in);
        manager.Register(*effect);
        return Animation::ParticleEffectHandle(effect.release());
    }

    // The generator's draws from a state, as the simulation makes them.
    class DrawReplay
    {
    public:
        explicit DrawReplay(std::uint32_t state) : state_(state) {}
        std::uint32_t Step()
        {
            state_ = state_ * 1103515245u + 12345u;
            return (state_ >> 16) & 0x7FFFu;
        }
        float Unit() { return float(Step()) / 32767.0f; }
        float Angle() { return 6.2831855f * Unit(); }
        std::uint32_t State() const { return state_; }

    private:
        std::uint32_t state_;
    };
}
