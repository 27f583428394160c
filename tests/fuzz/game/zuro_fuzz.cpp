// Arbitrary bytes into the event-script language: the first byte says how many temporary strings
// are defined (0 to 3) and whether the script runs with a triggerer; the rest is the script as
// UTF-16LE text. A parsed script runs on an object linked to two others under "parent" and
// "child". The commands are a small table of our own in the shapes the real tables use: any
// arguments, none, an exact count, a number, a command that destroys its object, one that fails at
// run time. Only the script language's failures are caught; anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <string>

#include "../../game/game_test_support.h"
#include "game/script/zuro.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace
{
    Game::ZUROAction& Any(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const* arguments, unsigned count)
    {
        std::wstring joined;
        for (unsigned i = 0; i < count; ++i)
            joined += arguments[i];
        action = [joined](Game::GameObject& object) { object.team = static_cast<std::uint8_t>(joined.size()); };
        return action;
    }

    Game::ZUROAction& None(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const*, unsigned count)
    {
        if (count != 0)
            throw Game::ZUROParseError("Rotate180 takes no arguments");
        action = [](Game::GameObject& object) { object.team ^= 1; };
        return action;
    }

    Game::ZUROAction& Number(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const* arguments, unsigned count)
    {
        if (count != 1)
            throw Game::ZUROParseError("SetTeam takes one argument");
        wchar_t* end = nullptr;
        const long value = std::wcstol(arguments[0], &end, 10);
        if (end == arguments[0] || *end != L'\0')
            throw Game::ZUROParseError("SetTeam takes a number");
        action = [value](Game::GameObject& object) { object.team = static_cast<std::uint8_t>(value); };
        return action;
    }

    Game::ZUROAction& Destroy(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const*, unsigned count)
    {
        if (count != 0)
            throw Game::ZUROParseError("Delete takes no arguments");
        // As the object-deleting commands do: the object is only condemned; the registry deletes it later.
        action = [](Game::GameObject& object) {
            Game::ObjectRegistry::ScopedLock lock(object.GetWorld().GetRegistry());
            object.Destroy();
        };
        return action;
    }

    Game::ZUROAction& Fail(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const*, unsigned)
    {
        action = [](Game::GameObject&) { throw std::runtime_error("Fail failed at run time"); };
        return action;
    }

    const Game::ZUROCommand Commands[] = {
        {L"Any", &Any, &Any},          {L"Rotate180", &None, nullptr}, {L"SetTeam", &Number, &Number},
        {L"Delete", &Destroy, &Destroy}, {L"Fail", &Fail, nullptr},
    };

    struct ZuroEnvironment
    {
        ZuroEnvironment()
        {
            Game::RegisterScriptCommands(std::begin(Commands), std::end(Commands));
            Game::GetGameObjectRegister()->Insert(L"Metadata/Scripted", L"");
            env.AddType(L"Metadata/Scripted", L"BaseEvents { no_serialise = true }\nTest { }");
        }
        GameTest::TypeEnvironment env;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ZuroEnvironment environment;
    if (size == 0)
        return 0;
    Utility::RandomState = 0x12345678u;
    const std::uint8_t mode = data[0];
    std::vector<std::wstring>& strings = Game::TemporaryStrings();
    strings.clear();
    for (int i = 0; i < (mode & 3); ++i)
        strings.push_back(L"temporary " + std::to_wstring(i));

    Game::GameObjectTypeHandle type = environment.env.Load(L"Metadata/Scripted");
    Game::ZUROScript script;
    try
    {
        Game::ParseEventScript(Utility::FromUtf16LE(data + 1, size - 1), type->GetType(), script);
    }
    catch (const Game::ZUROParseError&)
    {
        // The calls parsed before the error stay in the list; they run as any others would.
    }
    {
        GameTest::TestWorld world(2, 2);
        Game::GameObject* owner = world.ConstructGameObject(type);
        Game::GameObject* parent = world.ConstructGameObject(type);
        Game::GameObject* child = world.ConstructGameObject(type);
        owner->AddLink(Game::ParentLinkTag(), parent);
        owner->AddLink(Game::MakeLinkTag(L"child"), child);
        try
        {
            if ((mode & 4) != 0)
                Game::RunEventScriptWithTriggerer(script, *owner, *child);
            else
                Game::RunEventScript(script, *owner);
        }
        catch (const std::runtime_error& error)
        {
            if (std::strcmp(error.what(), "Fail failed at run time") != 0)
                throw;
        }
    }
    script.clear();
    type.Release();
    strings.clear();
    Resource::Manager::CollectGarbage(0);
    return 0;
}
