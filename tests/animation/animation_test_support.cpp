#include "animation_test_support.h"

#include <ostream>

#include "resource/manager.h"

namespace AnimationTest
{
    namespace
    {
        class RecordingComponent : public Animation::AnimatedObjectComponent
        {
        public:
            RecordingComponent(Animation::AnimatedObject& owner, const RecordingType& type) : AnimatedObjectComponent(owner), type_(&type)
            {
                // Paired with the decrement in the destructor, so a test can tell from live being
                // 0 that no recording component was leaked, even after a failed construction of
                // the object.
                ++Log().live;
                // What an earlier component can be found already, a later one not yet.
                Log().events.push_back(std::string("create ") + type.Name() + (owner.GetComponent("AnimationController") ? " sees controller" : ""));
            }
            ~RecordingComponent() override
            {
                --Log().live;
                Log().events.push_back(std::string("destroy ") + type_->Name());
            }
            void Initialise() override
            {
                Log().events.push_back(std::string("initialise ") + type_->Name());
                // The entry is logged before the throw, so a test sees how far initialisation came
                // before it failed.
                if (type_->values.contains("fail_initialise"))
                    throw std::runtime_error("initialise failed");
            }
            void Update(float) override { Log().events.push_back(std::string("update ") + type_->Name()); }

        private:
            // Not owned. The type has to outlive its components, because the destructor still
            // reads its name.
            const RecordingType* type_;
        };

        class RecordingFactory : public Animation::TableComponentTypeFactory
        {
        public:
            RecordingFactory(Game::ComponentRegistry& registry, const char* name, const wchar_t* table, std::vector<std::string> required)
                : TableComponentTypeFactory(registry, name, table), requires_(std::move(required))
            {
            }
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new RecordingType(owner, GetName(), requires_); }

        protected:
            // The cast holds because CreateType of this factory makes nothing but RecordingType.
            void Apply(Game::ComponentType& type, const std::wstring& value) const override { static_cast<RecordingType&>(type).prepared = value; }

        private:
            std::vector<std::string> requires_;
        };
    }

    ComponentLog& Log()
    {
        static ComponentLog log;
        return log;
    }

    Game::Component* RecordingType::CreateComponent(Game::Object& owner) const
    {
        return new RecordingComponent(static_cast<Animation::AnimatedObject&>(owner), *this);
    }

    bool RecordingType::SetString(const std::string& key, const std::wstring& value)
    {
        // Refusing these keys lets a test reach the path where a component type does not accept a
        // value.
        if (key.starts_with("_string"))
            return false;
        // The quotes are stored with the text so that WriteAsText can print it unchanged and a
        // string "5" stays distinct from the number 5. A repeated key overwrites the earlier
        // value.
        values[key] = L"\"" + value + L"\"";
        return true;
    }

    bool RecordingType::SetBool(const std::string& key, bool value)
    {
        values[key] = value ? L"true" : L"false";
        return true;
    }

    bool RecordingType::SetInt(const std::string& key, std::int32_t value)
    {
        values[key] = std::to_wstring(value);
        return true;
    }

    bool RecordingType::SetFloat(const std::string& key, float value)
    {
        std::wostringstream text;
        text << value;
        // A stream prints 2.0f as "2", which would read back as an integer; it becomes "2.0",
        // while 0.25 stays as it is.
        if (text.str().find(L'.') == std::wstring::npos)
            text << L".0";
        values[key] = text.str();
        return true;
    }

    void RecordingType::WriteAsText(std::wostream& out) const
    {
        out << Utility::ToWideString(name_) << L"\r\n{\r\n";
        // The map is ordered by key, so the output follows the alphabet and not the order in which
        // values were set.
        for (const auto& [key, value] : values)
            out << L"\t" << Utility::ToWideString(key) << L" = " << value << L"\r\n";
        out << L"}\r\n";
    }

    void InstallRecordingComponents(Animation::ClientComponentRegistry& registry)
    {
        registry.Add<RecordingFactory>("AnimatedRender", L"none_table", std::vector<std::string>{});
        registry.Add<RecordingFactory>("ClientAnimationController", L"ast_table", std::vector<std::string>{"AnimationController"});
        registry.Add<RecordingFactory>("SkinMesh", L"sm_table", std::vector<std::string>{"AnimatedRender", "ClientAnimationController"});
        registry.Add<RecordingFactory>("BoneGroups", L"none_table", std::vector<std::string>{});
        registry.Add<RecordingFactory>("FixedMesh", L"fmt_table", std::vector<std::string>{"AnimatedRender"});
    }

    Environment::Environment()
    {
        Game::SetMetadataFiles(&files);
        Animation::SetClientComponentInstaller(&InstallRecordingComponents);
        serverKind = std::make_unique<Animation::RegisterAnimatedObjectKind>();
        clientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();
        // The log is static and survives from one test to the next, so each environment starts it
        // afresh.
        Log() = {};
    }

    Environment::~Environment()
    {
        // Taken down in reverse order of the constructor. The file pointer must be withdrawn here
        // because the files member dies with this object.
        clientKind.reset();
        serverKind.reset();
        Animation::SetClientComponentInstaller(nullptr);
        Game::SetMetadataFiles(nullptr);
        // Tests reuse paths with different text, so cached resources are collected here; otherwise
        // a later test could be handed the type an earlier one loaded.
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
    }
}
