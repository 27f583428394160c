#pragma once
// Animated-object types for tests: type and metadata files kept in memory, both kinds installed,
// and stand-ins for the client components that other libraries build (names, requirements and
// table look-ups only) so that the type frame can be checked on its own.

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/animated_object.h"
#include "animation/animated_object_register.h"
#include "object_model/object_type.h"
#include "utility/log.h"

namespace AnimationTest
{
    class MemoryFiles : public Game::MetadataFiles
    {
    public:
        bool Exists(const std::wstring& path) override { return files.contains(path); }
        std::unique_ptr<std::wistream> Open(const std::wstring& path) override
        {
            auto it = files.find(path);
            if (it == files.end())
                return nullptr;
            return std::make_unique<std::wistringstream>(it->second);
        }
        std::map<std::wstring, std::wstring> files;
    };

    // A client component type that keeps every value it is given and the table value it was
    // prepared with; "fail_initialise" makes its component's Initialise throw.
    class RecordingType : public Animation::AnimatedObjectComponentType
    {
    public:
        RecordingType(Game::ObjectType& owner, const char* name, std::vector<std::string> required)
            : AnimatedObjectComponentType(owner), name_(name), requires_(std::move(required))
        {
        }
        Game::Component* CreateComponent(Game::Object& owner) const override;
        bool SetString(const std::string& key, const std::wstring& value) override;
        bool SetBool(const std::string& key, bool value) override;
        bool SetInt(const std::string& key, std::int32_t value) override;
        bool SetFloat(const std::string& key, float value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override { names.insert(names.end(), requires_.begin(), requires_.end()); }
        void WriteAsText(std::wostream& out) const override;

        // Key -> value as written back.
        std::map<std::string, std::wstring> values;
        std::wstring prepared;
        const char* Name() const { return name_; }

    private:
        const char* name_;
        std::vector<std::string> requires_;
    };

    // Counts live components and records their order of construction and initialisation.
    struct ComponentLog
    {
        int live = 0;
        std::vector<std::string> events;
    };
    ComponentLog& Log();

    // Installs the in-memory files and both kinds, the client kind with recording stand-ins of
    // AnimatedRender, ClientAnimationController ("ast_table"), SkinMesh ("sm_table"), FixedMesh
    // ("fmt_table") and BoneGroups; collects the cached resources when it ends.
    class Environment
    {
    public:
        Environment();
        ~Environment();

        void AddFile(const std::wstring& path, const std::wstring& text) { files.files[path] = text; }
        // stem.kind: version, extends and the sections given.
        void AddType(const std::wstring& stem, const std::wstring& body, const std::wstring& base = L"nothing", const std::wstring& kind = L"ao")
        {
            AddFile(stem + L"." + kind, L"version 2\r\nextends \"" + base + L"\"\r\n" + body);
        }
        // Both files of a stem.
        void AddTypes(const std::wstring& stem, const std::wstring& ao, const std::wstring& aoc, const std::wstring& base = L"nothing")
        {
            AddType(stem, ao, base, L"ao");
            AddType(stem, aoc, base, L"aoc");
        }

        MemoryFiles files;
        std::unique_ptr<Animation::RegisterAnimatedObjectKind> serverKind;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> clientKind;
    };

    // The message of the exception f throws (Resource::Exception: its message), or "" when none.
    template <typename F>
    std::wstring ErrorOf(F&& f);

    // The recording stand-in factories, for an installer of the client registry.
    void InstallRecordingComponents(Animation::ClientComponentRegistry& registry);
}

#include "resource/exception.h"
#include "utility/string_conversion.h"

template <typename F>
std::wstring AnimationTest::ErrorOf(F&& f)
{
    try
    {
        f();
    }
    catch (const Resource::Exception& e)
    {
        return e.Message();
    }
    catch (const std::exception& e)
    {
        return Utility::ToWideString(e.what());
    }
    return L"";
}
