/*
 * Tests how event script text is parsed into calls and how those calls run on an object, its links
 * or a triggerer. Command handlers run during parsing, where they check or record arguments and
 * fill in an action; the action runs later and records the object it was given. The two global
 * lists keep these stages apart, and the fixture empties them and installs its own command tables
 * for each test. The last tests run scripts through object construction, including ones that
 * destroy the object or throw, and through creation packets.
 */
#include <gtest/gtest.h>

#include "game/game_object_packet_handler.h"
#include "game/script/zuro.h"
#include "game_test_support.h"

using namespace GameTest;

namespace
{
    // What the test handlers saw, and the objects their actions ran on.
    std::vector<std::vector<std::wstring>> seenArguments;
    // Filled when an action runs, in the order of the calls, while seenArguments is filled during
    // parsing. A test that runs several scripts clears it in between, or the earlier entries would
    // count too.
    std::vector<std::pair<std::wstring, Game::GameObject*>> ran;

    // The arguments are recorded here, at parse time, so a script that is parsed but never run
    // still shows them. The action outlives the argument array and therefore captures a copy of
    // the first argument, or an empty string when there is none.
    Game::ZUROAction& Record(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const* arguments, unsigned count)
    {
        std::vector<std::wstring> copy(arguments, arguments + count);
        seenArguments.push_back(copy);
        const std::wstring first = count > 0 ? copy[0] : L"";
        action = [first](Game::GameObject& object) { ran.emplace_back(first, &object); };
        return action;
    }

    // The count is checked while parsing, so a wrong call never becomes an action. The action
    // records "Delete" under whatever command name this handler is registered.
    Game::ZUROAction& NoArguments(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const*, unsigned count)
    {
        if (count != 0)
            throw Game::ZUROParseError("Delete takes no arguments");
        action = [](Game::GameObject& object) { ran.emplace_back(L"Delete", &object); };
        return action;
    }

    // Parsing succeeds and the error comes only when the action runs. It is a runtime_error, so
    // the tests can tell it from a ZUROParseError.
    Game::ZUROAction& Fail(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const*, unsigned)
    {
        action = [](Game::GameObject&) { throw std::runtime_error("failed at run time"); };
        return action;
    }

    Game::ZUROAction& DestroySelf(Game::ZUROAction& action, Game::GameObjectType&, const wchar_t* const*, unsigned)
    {
        action = [](Game::GameObject& object) { object.Destroy(); };
        return action;
    }

    // Kept out of the fixture's tables, since the merge test expects exactly five commands. The
    // tests that need it register it themselves.
    const Game::ZUROCommand DestroyTable[] = {{L"DestroySelf", &DestroySelf, &DestroySelf}};

    // The third entry handles calls with a target, such as parent.Record(p). Where it is null,
    // such a call is a parse error, as the parent.EnableTargetable case shows.
    const Game::ZUROCommand SharedTable[] = {
        {L"Record", &Record, &Record},
        {L"Delete", &NoArguments, &NoArguments},
        {L"Fail", &Fail, nullptr},
    };
    // Alpha stands last in the last table but must come first in the merged registry, so plain
    // appending would fail the order test.
    const Game::ZUROCommand ClientTable[] = {
        {L"EnableTargetable", &Record, nullptr},
        {L"Alpha", &Record, nullptr},
    };

    // The command registry is global, so each test replaces its contents on entry and empties it
    // again on exit. The type loaded here has an empty body and serves as the owner type for
    // parsing and for plain objects.
    class ZuroTest : public ::testing::Test
    {
    protected:
        ZuroTest()
        {
            // Only the tables of these tests, not the game's own commands.
            Game::ClearScriptCommands();
            Game::RegisterScriptCommands(std::begin(SharedTable), std::end(SharedTable));
            Game::RegisterScriptCommands(std::begin(ClientTable), std::end(ClientTable));
            Game::GetGameObjectRegister()->Insert(L"Metadata/Scripted", L"");
            env.AddType(L"Metadata/Scripted", L"");
            type = env.Load(L"Metadata/Scripted");
            // Both lists are globals and would otherwise carry entries over from the test before.
            seenArguments.clear();
            ran.clear();
        }
        ~ZuroTest() override { Game::ClearScriptCommands(); }

        // Handlers have already run when this returns, so callers may drop the result and look at
        // seenArguments alone.
        Game::ZUROScript Parse(const std::wstring& text)
        {
            Game::ZUROScript calls;
            Game::ParseEventScript(text, type->GetType(), calls);
            return calls;
        }

        // Catches ZUROParseError only; another exception type escapes and fails the test instead
        // of passing as a message.
        std::string ParseError(const std::wstring& text)
        {
            try
            {
                Parse(text);
            }
            catch (const Game::ZUROParseError& error)
            {
                return error.what();
            }
            return "<parsed>";
        }

        TypeEnvironment env;
        Game::GameObjectTypeHandle type;
    };

    TEST_F(ZuroTest, TablesMergeSortedByUnits)
    {
        const auto& registry = Game::ScriptCommandRegistry();
        // Three shared commands and two client ones.
        ASSERT_EQ(registry.size(), 5u);
        std::vector<std::wstring> names;
        for (const auto& row : registry)
            names.emplace_back(row.name);
        EXPECT_EQ(names, (std::vector<std::wstring>{L"Alpha", L"Delete", L"EnableTargetable", L"Fail", L"Record"}));
        // A later registration of a name replaces the row.
        const Game::ZUROCommand replacement[] = {{L"Fail", &NoArguments, &NoArguments}};
        Game::RegisterScriptCommands(std::begin(replacement), std::end(replacement));
        // The registry is held by reference, so this sees the second registration: the new Fail
        // row took the old one's place and the count stays at five.
        EXPECT_EQ(registry.size(), 5u);
        EXPECT_EQ(Game::FindScriptCommand(L"Fail")->indirectHandler, &NoArguments);
        // Lookup is case-sensitive.
        EXPECT_EQ(Game::FindScriptCommand(L"fail"), nullptr);
    }

    TEST_F(ZuroTest, StatementsAndTargets)
    {
        EXPECT_TRUE(Parse(L"").empty());
        EXPECT_TRUE(Parse(L" \t\n ").empty());
        // One text covers several rules: blanks around names, dots and brackets are skipped, a
        // comma inside quotes does not split, and the comma before the closing bracket adds no
        // argument. Record thus gets three arguments, not four or five.
        const auto calls = Parse(L"Delete();  parent . Delete ( ) ;Record(a, \"b, c\" ,/x_y-z.%!,);");
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].target, 0u);
        EXPECT_EQ(calls[1].target, Game::ParentLinkTag());
        EXPECT_EQ(calls[2].target, 0u);
        // Three calls leave one entry because the Delete handler does not record its arguments.
        ASSERT_EQ(seenArguments.size(), 1u);
        EXPECT_EQ(seenArguments[0], (std::vector<std::wstring>{L"a", L"b, c", L"/x_y-z.%!"}));
        // A statement beginning with a dot has an empty target, which is no target.
        EXPECT_EQ(Parse(L".Delete();")[0].target, 0u);
    }

    TEST_F(ZuroTest, ArgumentLists)
    {
        // The empty text before the comma counts as an argument and the empty text after the last
        // comma does not, so "(,)" gives one empty string while "()" gives none.
        Parse(L"Record(,);");
        EXPECT_EQ(seenArguments.back(), (std::vector<std::wstring>{L""}));
        Parse(L"Record();");
        EXPECT_TRUE(seenArguments.back().empty());
        Parse(L"Record(1,2,3,4,5,6,7,8,9,10);");
        EXPECT_EQ(seenArguments.back().size(), 10u);
        // Ten arguments are the limit. An eleventh is reported with the text for a missing
        // semicolon, not with one about the count.
        EXPECT_EQ(ParseError(L"Record(1,2,3,4,5,6,7,8,9,10,11);"), "ZUROParseError: Expected ; after function call");
    }

    TEST_F(ZuroTest, ParseErrorsHaveTheirTexts)
    {
        // Most messages end with the text left where parsing stopped. In "a.b.c();" the a and its
        // dot are already taken as a target, so "b.c();" is reported. The message in the last case
        // is thrown by the handler itself and comes through without the usual prefix.
        const std::pair<const wchar_t*, const char*> cases[] = {
            {L"Delete()", "ZUROParseError: Expected ; after function call"},
            {L"Delete", "ZUROParseError: Unexpected end of line after: Delete"},
            {L"parent.Delete", "ZUROParseError: Unexpected end of line after: Delete"},
            {L"a.b.c();", "ZUROParseError: Expected ( or . after: b.c();"},
            {L"Record(\"open, x);", "ZUROParseError: unclosed string in argument: open, x);"},
            {L"Record(two words);", "ZUROParseError: Expected , or ) after argument: two words);"},
            {L"Record(a", "ZUROParseError: Expected , or ) after argument: a"},
            {L"delete();", "ZUROParseError: Function delete does not exist."},
            {L"parent.EnableTargetable();", "ZUROParseError: Function EnableTargetable can not be called indirectly."},
            {L"Delete(x);", "Delete takes no arguments"},
        };
        // The script text is added to the output so that a failure inside the loop shows which
        // case it was.
        for (const auto& [text, message] : cases)
            EXPECT_EQ(ParseError(text), message) << Utility::ToNarrowString(text);
        // Calls before the error stay in the list.
        Game::ZUROScript calls;
        // Delete is parsed and appended before Nope is looked up, so the caller's list holds one
        // call although the parse threw.
        EXPECT_THROW(Game::ParseEventScript(L"Delete(); Nope();", type->GetType(), calls), Game::ZUROParseError);
        EXPECT_EQ(calls.size(), 1u);
    }

    TEST_F(ZuroTest, TemporaryStringsReplaceArguments)
    {
        // None defined: the argument reaches the handler unchanged.
        Parse(L"Record(_string3);");
        EXPECT_EQ(seenArguments.back(), (std::vector<std::wstring>{L"_string3"}));
        Game::TemporaryStrings() = {L"zero", L"one with spaces"};
        // With two strings defined, _string12 gives the string at index 1, so only the first digit
        // counts. The name must stand at the start of the argument, which leaves x_string0 alone.
        // The replacement keeps its blanks and is not split again.
        Parse(L"Record(_string1, _string12, x_string0);");
        EXPECT_EQ(seenArguments.back(), (std::vector<std::wstring>{L"one with spaces", L"one with spaces", L"x_string0"}));
        EXPECT_EQ(ParseError(L"Record(_string3);"), "ZUROParseError: temporary string index undefined");
        // A name without a digit fails just like an index beyond the list.
        EXPECT_EQ(ParseError(L"Record(_string);"), "ZUROParseError: temporary string index undefined");
    }

    TEST_F(ZuroTest, RunnersFollowLinksAndTheTriggerer)
    {
        TestWorld world;
        Game::GameObject* owner = world.ConstructGameObject(type);
        Game::GameObject* parent = world.ConstructGameObject(type);
        Game::GameObject* triggerer = world.ConstructGameObject(type);
        // This link exists but holds null, while "missing" has no link at all. The runner must
        // skip both without an error.
        owner->AddLink(Game::MakeLinkTag(L"other"), nullptr);
        owner->AddLink(Game::ParentLinkTag(), parent);
        const auto calls = Parse(L"Record(self); parent.Record(p); missing.Record(m); other.Record(o); triggerer.Record(t);");
        Game::RunEventScript(calls, *owner);
        // Two of five calls run. The triggerer call is skipped as well, because this runner is
        // given no triggerer.
        EXPECT_EQ(ran, (std::vector<std::pair<std::wstring, Game::GameObject*>>{{L"self", owner}, {L"p", parent}}));
        ran.clear();
        Game::RunEventScriptWithTriggerer(calls, *owner, *triggerer);
        // The same parsed calls now run a third action on the triggerer, so a parsed script can be
        // run again with other objects.
        EXPECT_EQ(ran, (std::vector<std::pair<std::wstring, Game::GameObject*>>{{L"self", owner}, {L"p", parent}, {L"t", triggerer}}));
        // A run-time error leaves the runner; later calls are not performed.
        ran.clear();
        EXPECT_THROW(Game::RunEventScript(Parse(L"Fail(); Record(after);"), *owner), std::runtime_error);
        EXPECT_TRUE(ran.empty());
    }

    TEST_F(ZuroTest, ObjectTypeScriptsAppendAcrossBaseTypes)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/EventBase", L"");
        Game::GetGameObjectRegister()->Insert(L"Metadata/EventDerived", L"");
        env.AddType(L"Metadata/EventBase", L"BaseEvents { on_construction_complete = \"Record(base);\" }");
        // The string is defined ahead of the script that uses it, and "two words" reaches Record
        // as a single argument despite the blanks around its name.
        env.AddType(L"Metadata/EventDerived",
                    L"BaseEvents { _string0 = \"two words\" on_construction_complete = \"Record( _string0 );\" }", L"Metadata/EventBase");
        TestWorld world;
        Game::GameObject* object = world.ConstructGameObject(env.Load(L"Metadata/EventDerived"));
        // The base type's script runs before the derived one, both on the same object; the derived
        // value adds to the base value and does not replace it.
        EXPECT_EQ(ran, (std::vector<std::pair<std::wstring, Game::GameObject*>>{{L"base", object}, {L"two words", object}}));
    }

    // Keeps the registry's notifications in order, so a test can see that an object was added and
    // removed again without being woken.
    struct RegistryRecorder : Game::GameObjectListener
    {
        void OnObjectAdded(Game::GameObject&) override { events.push_back("added"); }
        void OnObjectRemoved(Game::GameObject&) override { events.push_back("removed"); }
        void OnObjectWoken(Game::GameObject&) override { events.push_back("woken"); }
        std::vector<std::string> events;
    };

    // A construction script that destroys its own object: construction stops using it, nobody is
    // handed a freed object, and the registry keeps nothing of it. A script that throws likewise.
    TEST_F(ZuroTest, AnObjectDestroyedOrFailedByItsConstructionIsNotUsedAfterwards)
    {
        Game::RegisterScriptCommands(std::begin(DestroyTable), std::end(DestroyTable));
        Game::GetGameObjectRegister()->Insert(L"Metadata/Doomed", L"");
        Game::GetGameObjectRegister()->Insert(L"Metadata/Failing", L"");
        env.AddType(L"Metadata/Doomed", L"BaseEvents { no_serialise = true on_construction_complete = \"DestroySelf(); Record(after);\" }\nTest { }");
        env.AddType(L"Metadata/Failing", L"BaseEvents { no_serialise = true on_construction_complete = \"Fail();\" }\nTest { }");
        TestWorld world;
        RegistryRecorder recorder;
        world.registry.AddListener(&recorder);

        EXPECT_EQ(world.ConstructGameObject(env.Load(L"Metadata/Doomed")), nullptr);
        EXPECT_EQ(world.registry.AsleepCount() + world.registry.AwakeCount(), 0u);
        // The object was in the registry while its script ran, so listeners hear of it even though
        // the caller gets null.
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"added", "removed"}));
        // The rest of the script ran on the condemned, still intact object.
        ASSERT_EQ(ran.size(), 1u);

        // Inside a walk the object is condemned and goes once the walk is over.
        Game::GameObject& walker = *world.ConstructGameObject(type);
        // The walk visits awake objects only; without this one the lambda would not run.
        world.registry.Wake(walker.GetId());
        // Starts as a non-null pointer so that the null check after the walk proves the
        // construction inside it took place.
        Game::GameObject* made = &walker;
        world.registry.ForEachAwake([&](Game::GameObject&) {
            made = world.ConstructGameObject(env.Load(L"Metadata/Doomed"));
            // The condemned object still counts as asleep here, because its removal waits for the
            // end of the walk.
            EXPECT_EQ(world.registry.AsleepCount(), 1u);
        });
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(world.registry.AsleepCount(), 0u);
        EXPECT_EQ(world.registry.AwakeCount(), 1u);

        // Drops the entries of the earlier objects, the walker included, so the next comparison
        // sees the failing one alone.
        recorder.events.clear();
        // The script's exception reaches the caller of ConstructGameObject, and the half-built
        // object has left the registry by then.
        EXPECT_THROW(world.ConstructGameObject(env.Load(L"Metadata/Failing")), std::runtime_error);
        EXPECT_EQ(world.registry.AsleepCount(), 0u);
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"added", "removed"}));
        // The recorder is declared after the world and so is destroyed before it; the registry
        // must not keep its pointer.
        world.registry.RemoveListener(&recorder);
    }

    // An object of the server destroyed by its construction is never woken by its creation record.
    TEST_F(ZuroTest, ACreationRecordDoesNotWakeAnObjectItsConstructionDestroyed)
    {
        Game::RegisterScriptCommands(std::begin(DestroyTable), std::end(DestroyTable));
        Game::GetGameObjectRegister()->Insert(L"Metadata/DoomedMonster", L"");
        env.AddType(L"Metadata/DoomedMonster", L"BaseEvents { on_construction_complete = \"DestroySelf();\" }\nTest { }");
        TestWorld world;
        Game::GameObjectPacketHandler handler(world);
        Network::PacketReceiverList receivers;
        Network::AddPacketReceiver(&handler, receivers);
        StreamPair pair;
        // The record carries the hash of the type path and then the id 9, which the lookups below
        // use.
        pair.Feed(Bytes().u8(0xF0).u32(Game::HashTypePath(L"Metadata/DoomedMonster")).u32(9).u8(0).i32(3).i32(4).f32(0.0f).le32(0).f32(1.0f).data);
        // The packet still counts as read: an object lost during its construction is no stream
        // error.
        EXPECT_TRUE(Network::ReadPacket(*pair.stream, receivers));
        EXPECT_FALSE(world.registry.IsAwake(9));
        // Its removal record finds nothing left to do.
        pair.Feed(Bytes().u8(0xF2).u32(9).data);
        // A removal for an id that is no longer registered is read to its end and accepted.
        EXPECT_TRUE(Network::ReadPacket(*pair.stream, receivers));
        EXPECT_EQ(world.registry.FindEntity(9), nullptr);
    }
}
