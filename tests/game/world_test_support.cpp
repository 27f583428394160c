/*
 * Sets up a small world for tests and turns what it does into text a test can compare. Type files
 * are added to the environment first, then loaded by path, constructed into objects and put on a
 * cell. The trace subscribes to the world's events and stores a line for each one it hears while
 * enabled. The load and parse helpers return an exception's message, or a fixed word in angle
 * brackets when nothing was thrown.
 */
#include "world_test_support.h"

#include <iomanip>
#include <sstream>

#include "game/components/positioned.h"

namespace GameTest
{
    // The handlers capture this, so the trace must stay at one address for as long as the world
    // can raise events. A copy of the trace would receive nothing, since the subscriptions still
    // point at the first one.
    EventTrace::EventTrace(Game::World& world)
    {
        auto narrow = [](const std::wstring& text) { return Utility::ToNarrowString(text); };
        world.ShowTutorialTextEvent.SubscribeFunctor([this, narrow](const std::wstring& text) {
            if (enabled)
                lines.push_back("tutorial " + narrow(text));
        });
        world.ShowChatMessageEvent.SubscribeFunctor([this, narrow](const std::wstring& sender, const std::wstring& message, std::uint32_t channel) {
            if (!enabled)
                return;
            lines.push_back("chat [" + narrow(sender) + "] " + narrow(message) + " " + std::to_string(channel));
        });
        world.PlayAudioEvent.SubscribeFunctor([this, narrow](const std::wstring& path, const Game::SoundPosition* at, std::uint32_t delay, float gain) {
            if (!enabled)
                return;
            std::ostringstream line;
            // The stream prints the gain in its short default form: a global sound with path
            // a.ogg, delay 0 and gain 1.0f gives "audio a.ogg global 0 1".
            line << "audio " << narrow(path) << (at != nullptr ? " positioned" : " global") << " " << delay << " " << gain;
            lines.push_back(line.str());
            if (at != nullptr)
                positions.push_back(*at);
        });
        world.PlayTextAudioEvent.SubscribeFunctor(
            [this, narrow](const std::wstring& speaker, const std::wstring& id, const Game::SoundPosition* at, std::uint32_t delay, float gain) {
                if (!enabled)
                    return;
                std::ostringstream line;
                // Unlike the audio line above, this text does not tell whether the sound had a
                // position; that shows only in positions. Sounds without one add no entry there,
                // so an index into positions does not match an index into lines.
                line << "text audio " << narrow(speaker) << " " << narrow(id) << " " << delay << " " << gain;
                lines.push_back(line.str());
                if (at != nullptr)
                    positions.push_back(*at);
            });
        world.CorruptEnvironmentEvent.SubscribeFunctor([this](bool corrupted) {
            if (enabled)
                lines.push_back(corrupted ? "corrupt" : "restore");
        });
    }

    void WorldEnvironment::AddAnimatedType(const std::wstring& stem, const std::vector<AnimationFixtures::AnimationText>& animations, const std::wstring& ao,
                                           const std::wstring& aoc)
    {
        std::wstring controller;
        // With an empty list no .amd file is written and the controller stays empty, so the .ao
        // holds just its header and the caller's sections.
        if (!animations.empty())
        {
            env.AddFile(stem + L".amd", AnimationFixtures::MetadataText(animations));
            controller = AnimationFixtures::ControllerSection(stem + L".amd");
        }
        env.AddFile(stem + L".ao", L"version 2\r\nextends \"nothing\"\r\n" + controller + ao);
        env.AddFile(stem + L".aoc", L"version 2\r\nextends \"nothing\"\r\n" + aoc);
    }

    WorldEnvironment::WorldEnvironment(std::uint32_t tiles) : WorldEnvironment(tiles, Data::Testing::SampleDataFiles()) {}

    // The fake factories register with env's object kind, so env has to be built before them. The
    // order of the members in the class decides this, not the order of this list; moving env below
    // the factories would hand them a registry that does not exist yet.
    WorldEnvironment::WorldEnvironment(std::uint32_t tiles, const Data::Testing::DataFiles& files)
        : env(files),
          actorFactory(env.objectKind->GetRegistry(), "Actor"),
          monsterFactory(env.objectKind->GetRegistry(), "Monster"),
          lifeFactory(env.objectKind->GetRegistry(), "Life"),
          world(tiles, tiles)
    {
        world.map.SetFocus(0, 0);
        for (const wchar_t* effect : {L"Metadata/Effects/Effect", L"Metadata/Effects/PermanentEffect"})
            AddType(effect, L"BaseEvents { no_serialise = true }\nAnimated { }");
        Game::World::AreaDescription area;
        area.id = L"1_1_1";
        area.name = L"The Grey Coast";
        area.difficultyName = L"Normal";
        world.area = area;
    }

    WorldEnvironment::~WorldEnvironment()
    {
        // The body of a destructor runs before any member is destroyed, so the objects go while
        // the trace, the factories and the types are still there. Events raised on the way out
        // still find a live trace.
        world.registry.DestroyAll();
    }

    void WorldEnvironment::AddType(const std::wstring& path, const std::wstring& body, const std::wstring& kind)
    {
        Game::GetGameObjectRegister()->Insert(path, L"");
        env.AddType(path, body, L"nothing", kind);
    }

    Game::GameObject* WorldEnvironment::Make(const std::wstring& path, Utility::Point cell)
    {
        // The result is null when the object's own construction script destroyed it, hence the
        // check. Construction scripts run inside this call, before the object is put on its cell.
        Game::GameObject* object = world.ConstructGameObject(env.Load(path));
        if (object != nullptr)
            object->GetPositioned().SetPositionAtCell(cell);
        return object;
    }

    std::string WorldEnvironment::LoadError(const std::wstring& path)
    {
        try
        {
            env.Load(path);
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "<loaded>";
    }

    Game::ZUROScript WorldEnvironment::Parse(const std::wstring& path, const std::wstring& script)
    {
        // Loading comes first and may throw as well, so ParseError can return a load error instead
        // of a parse error.
        Game::GameObjectTypeHandle type = env.Load(path);
        Game::ZUROScript calls;
        Game::ParseEventScript(script, type->GetType(), calls);
        return calls;
    }

    std::string WorldEnvironment::ParseError(const std::wstring& path, const std::wstring& script)
    {
        try
        {
            Parse(path, script);
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "<parsed>";
    }
}
