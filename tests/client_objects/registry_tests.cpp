/*
 * Checks what a RegisterClientObjectKind scope does to the object register: it installs the "otc"
 * kind, puts client components into the object kind, and registers the client script commands. The
 * fixture's world holds that scope in clientKind, so a test can end or renew it and then read the
 * register again. The type tests add an .ot text and an .otc text under one path, load the pair,
 * and look at the resulting type or at the error text. The register is reached through a free
 * function and not through the world, so the order in which kinds come and go matters.
 */
#include <gtest/gtest.h>

#include "client_objects_world.h"
#include "game/client/client_component_types.h"
#include "game/components/portal.h"
#include "game/script/script_commands.h"
#include "game/script/zuro.h"

namespace
{
    // Each test gets a fresh world, and with it a newly installed client kind, so a test may end
    // the scope without affecting the next one.
    class ClientKindTest : public ::testing::Test
    {
    protected:
        // Looks the registry up through the register on each call, so it still works after a test
        // has ended the client kind's scope.
        Game::ComponentRegistry& ObjectRegistry() { return *Game::GetGameObjectRegister()->GetKinds().firstRegistry; }
        ClientObjectsTest::World w;
    };

    TEST_F(ClientKindTest, InstallsTheClientKindAndReplacesPortalAndActorInTheObjectKind)
    {
        const Game::ObjectTypeKinds& kinds = Game::GetGameObjectRegister()->GetKinds();
        EXPECT_EQ(kinds.secondKind, L"otc");
        // Compares addresses: the register has to point at the scope's own registry, not at a
        // copy. The lookups below go through this pointer, hence the assertion that stops the
        // test.
        ASSERT_EQ(kinds.secondRegistry, &w.clientKind->GetRegistry());
        for (const char* name : {"Targetable", "Render", "ClientNPC", "ClientWorldItem", "ProximityTrigger", "BaseEvents", "ObjectSpawner", "SoundEmitter"})
            EXPECT_NE(kinds.secondRegistry->Find(name), nullptr) << name;
        // These two go into the object kind, not the client one; BaseEvents is in both.
        EXPECT_EQ(kinds.secondRegistry->Find("Portal"), nullptr);
        EXPECT_EQ(kinds.secondRegistry->Find("Actor"), nullptr);
        EXPECT_NE(ObjectRegistry().Find("BaseEvents"), nullptr);

        // Both files of one type: the .ot "Actor" and "Portal" build the client components, the
        // .otc sections come after the .ot ones.
        Game::GameObject& object = w.MakeClient(L"Metadata/ClientThing",
                                                L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nActor { }\nPortal { portal_to_town = true }\nBaseEvents { }",
                                                L"BaseEvents { }\nRender { }\nTargetable { attackable = true }\nSoundEmitter { delay = 5.0 sound_group = \"Audio/Wind.oggSG\" }");
        // The typed lookup tells the client class from any other component registered as "Actor".
        // Finding the name alone would not show which one was built.
        EXPECT_NE(object.GetComponent<Game::Components::ClientActor>("Actor"), nullptr);
        EXPECT_NE(object.GetComponent<Game::Components::ClientPortal>("Portal"), nullptr);
        EXPECT_NE(object.GetComponent<Game::Components::Render>("Render"), nullptr);
        auto* targetable = object.GetComponent<Game::Components::ClientTargetable>("Targetable");
        ASSERT_NE(targetable, nullptr);
        EXPECT_TRUE(targetable->IsAttackable());
        const Game::GameObjectTypeHandle handle = w.env.Load(L"Metadata/ClientThing");
        const Game::ObjectType& type = handle->GetType();
        // FindComponent gives a position in the type's component list, so the smaller number for
        // Portal, from the .ot, shows that it precedes Render, from the .otc.
        EXPECT_LT(type.FindComponent("Portal"), type.FindComponent("Render"));
    }

    // A component's dependencies must already be in the list when it is added. The first and last
    // cases hold the same two sections in opposite order: Targetable before Render is refused,
    // Render before Targetable loads.
    TEST_F(ClientKindTest, RequiredComponentsMustComeFirst)
    {
        struct Case
        {
            const wchar_t* path;
            const wchar_t* client;
            const char* error;
        };
        const Case cases[] = {
            {L"Metadata/TargetFirst", L"Targetable { }\nRender { }", "Error: Dependency Render of Targetable not satisfied\n"},
            {L"Metadata/NpcNoNpc", L"ClientNPC { }", "Error: Dependency NPC of ClientNPC not satisfied\n"},
            {L"Metadata/ItemNoItem", L"ClientWorldItem { }", "Error: Dependency WorldItem of ClientWorldItem not satisfied\n"},
            {L"Metadata/Unknown", L"Gizmo { }", "Error: Component Gizmo does not exist\n"},
            {L"Metadata/RenderOnly", L"Render { }\nTargetable { }", "<loaded>"},
        };
        for (const Case& c : cases)
        {
            w.env.AddType(c.path, L"Positioned { }\nAnimated { }");
            // Same path as the line above, but the last argument makes this the client file, so
            // the sections tested here follow Positioned and Animated.
            w.env.AddType(c.path, c.client, L"nothing", L"otc");
            const std::string error = w.LoadError(c.path);
            // Searches for a part of the text, so the loader may put more around the message.
            // "<loaded>" is the result expected when loading succeeds.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }

    TEST_F(ClientKindTest, ParametersAreTypedAndUnknownNamesRejected)
    {
        w.env.AddType(L"Metadata/Offset", L"Positioned { }\nAnimated { }");
        w.env.AddType(L"Metadata/Offset", L"Render { height_offset = 5 dampen_height = false display_text = \"Lamp\" }", L"nothing", L"otc");
        const Game::GameObjectTypeHandle handle = w.env.Load(L"Metadata/Offset");
        const Game::ObjectType& type = handle->GetType();
        // The cast to a reference throws std::bad_cast if the component found is not a RenderType,
        // so the checks below cannot read a wrong type.
        const auto& render = dynamic_cast<const Game::Components::RenderType&>(type.GetComponentType(static_cast<std::size_t>(type.FindComponent("Render"))));
        // The file says 5 without a decimal point: height_offset accepts an integer and stores
        // 5.0, whereas "r = 1" below is refused.
        EXPECT_EQ(render.heightOffset, 5.0f);
        EXPECT_FALSE(render.dampenHeight);
        EXPECT_EQ(render.displayText, L"Lamp");

        // An integer where only a float is taken, a bool as a number, and names the types lack.
        const wchar_t* const sections[] = {L"Render { r = 1 }", L"Render { bogus = 1.0 }", L"Render { has_light = 1 }", L"SoundEmitter { delay = 5 }",
                                           L"SoundEmitter { looping = true }"};
        int index = 0;
        for (const wchar_t* section : sections)
        {
            // A new path for each section, Metadata/Bad0 to Metadata/Bad4, keeps one bad type from
            // meeting another. The index is already raised when the failure message prints it, so
            // a message of 1 belongs to Bad0.
            const std::wstring path = L"Metadata/Bad" + std::to_wstring(index++);
            w.env.AddType(path, L"Positioned { }\nAnimated { }");
            w.env.AddType(path, section, L"nothing", L"otc");
            EXPECT_NE(w.LoadError(path), "<loaded>") << index;
        }
    }

    TEST_F(ClientKindTest, TheClientScriptCommandsAreRegisteredInTheirOrder)
    {
        const std::vector<std::wstring> expected = {L"HideMeshSegment", L"HideMeshSegments", L"ShowMeshSegments", L"HideAllMeshSegments",
                                                    L"ShowMeshSegment", L"ShowAllMeshSegments", L"Rotate180", L"EnableTargetable",
                                                    L"DisableTargetable", L"EnableHighlighting", L"DisableHighlighting", L"RemoveEffects",
                                                    L"ShowTutorialText", L"ShowChatMessage", L"PlayAudio", L"PlayTextAudio",
                                                    L"PlayGlobalAudio", L"PlayAudioOnAllOfMonsterVariety", L"CorruptEnvironment"};
        std::vector<std::wstring> table;
        for (const Game::ZUROCommand* c = Game::ClientScriptCommandsBegin(); c != Game::ClientScriptCommandsEnd(); ++c)
            table.emplace_back(c->name);
        // Compares the whole table at once, so a missing, added or moved command fails the test.
        EXPECT_EQ(table, expected);
        Game::ClearScriptCommands();
        // The old scope must end before the new one is made. Assigning directly would build the
        // new scope first and then destroy the old one, whose end removes the client kind. With
        // the commands cleared above, whatever is found below was registered by the new scope.
        w.clientKind.reset();
        w.clientKind = std::make_unique<Game::RegisterClientObjectKind>();
        for (const std::wstring& name : expected)
            EXPECT_NE(Game::FindScriptCommand(name), nullptr) << std::string(name.begin(), name.end());
    }

    TEST_F(ClientKindTest, ShutDownLeavesNoClientKindAndNoPortalOrActor)
    {
        w.clientKind.reset();
        const Game::ObjectTypeKinds& kinds = Game::GetGameObjectRegister()->GetKinds();
        EXPECT_TRUE(kinds.secondKind.empty());
        // The pointer must be cleared together with the name, since the registry belonged to the
        // scope that has just ended.
        EXPECT_EQ(kinds.secondRegistry, nullptr);
        // The earlier registrations are not restored.
        EXPECT_EQ(ObjectRegistry().Find("Portal"), nullptr);
        EXPECT_EQ(ObjectRegistry().Find("Actor"), nullptr);
        EXPECT_NE(ObjectRegistry().Find("BaseEvents"), nullptr);
    }

    // Does without the fixture, because its world would have the kinds installed already. The
    // environment's factories and both kinds are taken down first, the client kind before the
    // object kind it builds on, and the constructor must then throw.
    TEST(ClientKindScope, NeedsTheObjectKindFirst)
    {
        GameTest::TypeEnvironment env;
        env.factories.clear();
        env.clientKind.reset();
        env.objectKind.reset();
        EXPECT_THROW(Game::RegisterClientObjectKind{}, std::logic_error);
    }
}
