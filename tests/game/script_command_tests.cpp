/*
 * Parses short event scripts and runs them on objects in a small world, checking both the errors
 * and the effects. Parse takes a type path and a text, because a command may refuse a type that
 * lacks the component it needs; RunEventScript then applies the result to an object. A command may
 * also name a target, as in door.HideMeshSegment, which is reached through a link of the object
 * running the script. Effects are read back from components, the registry or the recorded trace.
 * Scripts only flag objects for deletion, and a separate step of the world removes them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "utility/hash_name.h"
#include "animation/components/attached_animated_object.h"
#include "game/components/animated.h"
#include "game/components/npc.h"
#include "game/components/positioned.h"
#include "game/components/targetable.h"
#include "game/components/transitionable.h"
#include "game/object_registry.h"
#include "world_test_support.h"

using namespace GameTest;

namespace
{
    // Names the C++ type of the exception, not the moment it is thrown: in the error table even
    // the Runtime cases come from parsing.
    enum class Kind
    {
        Parse,
        Runtime,
        InvalidArgument,
        OutOfRange,
    };

    // The kind and message of what parsing the script throws.
    std::pair<Kind, std::string> Classify(WorldEnvironment& w, const std::wstring& type, const std::wstring& script)
    {
        // The handler for ZUROParseError stands before the one for std::runtime_error, which would
        // take the exception first if the class derives from it. std::invalid_argument and
        // std::out_of_range are logic errors, so their place among the handlers doesn't matter.
        try
        {
            w.Parse(type, script);
        }
        catch (const Game::ZUROParseError& e)
        {
            return {Kind::Parse, e.what()};
        }
        catch (const std::invalid_argument& e)
        {
            return {Kind::InvalidArgument, e.what()};
        }
        catch (const std::out_of_range& e)
        {
            return {Kind::OutOfRange, e.what()};
        }
        catch (const std::runtime_error& e)
        {
            return {Kind::Runtime, e.what()};
        }
        // Stands for a script that parsed without error. No expected message has this text, so
        // such a case fails on the message even where the expected kind is Parse.
        return {Kind::Parse, "<parsed>"};
    }

    // Sets up the types before any object is made. Plain has neither an animated object nor a
    // transition, which makes it the type for refusals, while Door, Npc, Hero and Zombie each
    // bring components that certain commands need.
    class ScriptCommandTest : public ::testing::Test
    {
    protected:
        ScriptCommandTest()
        {
            // The order of the segment names is the order of the mesh's visibility bits: frame is
            // 0, left is 1 and right is 2.
            w.AddAnimatedType(L"Art/Door", {{"open", 1500}, {"close", 800}, {"idle", 100}}, L"AttachedAnimatedObject { }\r\n",
                              L"AnimatedRender { }\r\nClientAnimationController { }\r\nSkinMesh { segments = \"frame left right\" }\r\nParticleEffects { }\r\n");
            w.AddAnimatedType(L"Art/Sword", {{"swing", 500}, {"glow", 200}});
            w.AddAnimatedType(L"Art/Shield", {{"swing", 500}, {"glow", 200}});

            w.AddType(L"Metadata/Plain", L"BaseEvents { no_serialise = true }");
            w.AddType(L"Metadata/Door", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\nAnimated { animated_object = \"Art/Door.ao\" }\nTransitionable { }");
            w.AddType(L"Metadata/Npc", L"BaseEvents { no_serialise = true }\nNPC { }");
            w.AddType(L"Metadata/Hero", L"BaseEvents { no_serialise = true }\nActor { }");
            w.AddType(L"Metadata/Zombie", L"BaseEvents { no_serialise = true }\nMonster { }\nTransitionable { }");
            w.AddType(L"Metadata/Lamp", L"BaseEvents { no_serialise = true }", L"ot");
            // Targetable is named only in the client's text for the lamp, so the targeting
            // commands have to find a component that the shared text doesn't list.
            w.AddType(L"Metadata/Lamp", L"Targetable { }", L"otc");
        }

        // Parses the script for the type and runs it on the object.
        void Run(Game::GameObject& object, const std::wstring& script)
        {
            // Parses against the object's own type, since the checks made while parsing depend on
            // it. Exceptions from either half reach the caller.
            Game::RunEventScript(w.Parse(object.GetTypePath(), script), object);
        }

        // The tile window wakes what it files; some cases need an object asleep.
        void Sleep(Game::GameObject* object)
        {
            // Sleep is requested only for an awake object, so a sleeping one may be passed too. A
            // failing ASSERT leaves this helper alone and the calling test goes on.
            if (w.world.registry.IsAwake(object->GetId()))
                w.world.registry.RequestSleep(object->GetId());
            ASSERT_TRUE(w.world.registry.IsAsleep(object->GetId()));
        }

        // Takes an object whose animated object has a skinned mesh, such as the door, because the
        // chain of pointers is followed without a check. The mesh still belongs to the object, so
        // the reference is good only while that lives.
        AnimationFixtures::SkinMesh& SkinMeshOf(Game::GameObject& object)
        {
            return *object.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject()->GetComponent<AnimationFixtures::SkinMesh>();
        }

        WorldEnvironment w;
    };

    // Nothing is run here: each error must come from Parse alone, with its exact text, down to the
    // final full stop that some messages have and others lack.
    TEST_F(ScriptCommandTest, EveryArgumentErrorHasItsTextAndType)
    {
        // The type is part of a case because it can decide the error: Transition() is refused on
        // Plain, while on Door it takes an extra argument to make it fail.
        struct Case
        {
            const wchar_t* type;
            const wchar_t* script;
            Kind kind;
            const char* message;
        };
        // The number of arguments is checked before the type. On Plain, which has no mesh,
        // HideMeshSegment() complains about the count and HideMeshSegment(left) about the skinned
        // mesh. The prefix "parent." calls a command through a target, which some commands refuse
        // outright.
        const Case cases[] = {
            // Client commands.
            {L"Metadata/Plain", L"EnableTargetable(x);", Kind::Parse, "EnableTargetable takes no arguments"},
            {L"Metadata/Plain", L"DisableTargetable(x);", Kind::Parse, "DisableTargetable takes no arguments"},
            {L"Metadata/Plain", L"EnableHighlighting(x);", Kind::Parse, "EnableHighlighting takes no arguments"},
            {L"Metadata/Plain", L"DisableHighlighting(x);", Kind::Parse, "DisableHighlighting takes no arguments"},
            {L"Metadata/Plain", L"parent.EnableTargetable();", Kind::Parse, "ZUROParseError: Function EnableTargetable can not be called indirectly."},
            {L"Metadata/Plain", L"HideMeshSegment();", Kind::Parse, "HideMeshSegment takes 1 argument."},
            {L"Metadata/Plain", L"HideMeshSegment(left);", Kind::Runtime, "HideMeshSegment: Animated object has no skinned mesh."},
            {L"Metadata/Plain", L"parent.HideMeshSegment(a, b);", Kind::Parse, "HideMeshSegment takes 1 argument."},
            {L"Metadata/Plain", L"ShowMeshSegment(a, b);", Kind::Parse, "ShowMeshSegment takes 1 argument."},
            {L"Metadata/Plain", L"ShowMeshSegment(left);", Kind::Runtime, "ShowMeshSegment: Animated object has no skinned mesh."},
            {L"Metadata/Plain", L"HideAllMeshSegments(a);", Kind::Parse, "HideAllMeshSegments takes no arguments."},
            {L"Metadata/Plain", L"HideAllMeshSegments();", Kind::Runtime, "HideAllMeshSegments: Animated object has no skinned mesh."},
            {L"Metadata/Plain", L"ShowAllMeshSegments(a);", Kind::Parse, "ShowAllMeshSegments takes no arguments."},
            {L"Metadata/Plain", L"ShowAllMeshSegments();", Kind::Runtime, "ShowAllMeshSegments: Animated object has no skinned mesh."},
            {L"Metadata/Plain", L"HideMeshSegments();", Kind::Parse, "Show/HideMeshSegments takes at least 1 argument."},
            {L"Metadata/Plain", L"ShowMeshSegments();", Kind::Parse, "Show/HideMeshSegments takes at least 1 argument."},
            {L"Metadata/Plain", L"Rotate180(a);", Kind::Parse, "Rotate180 takes no arguments"},
            {L"Metadata/Plain", L"RemoveEffects(a);", Kind::Parse, "RemoveEffects takes no arguments"},
            {L"Metadata/Plain", L"ShowTutorialText();", Kind::Parse, "ShowTutorialText takes one argument"},
            {L"Metadata/Plain", L"ShowChatMessage();", Kind::Parse, "ShowChatMessage takes [1-3] arguments"},
            {L"Metadata/Plain", L"ShowChatMessage(a, b, c, d);", Kind::Parse, "ShowChatMessage takes [1-3] arguments"},
            {L"Metadata/Plain", L"PlayAudio(a, b, c, d);", Kind::Parse, "PlayAudio takes 1, 2, 3, 6, or 9 arguments"},
            {L"Metadata/Plain", L"PlayAudio(a, b, c, d, e);", Kind::Parse, "PlayAudio takes 1, 2, 3, 6, or 9 arguments"},
            {L"Metadata/Plain", L"PlayTextAudio(a);", Kind::Parse, "PlayTextAudio takes 2, 3, 4, 7, or 10 arguments"},
            {L"Metadata/Plain", L"PlayTextAudio(a, b, c, d, e);", Kind::Parse, "PlayTextAudio takes 2, 3, 4, 7, or 10 arguments"},
            {L"Metadata/Plain", L"PlayGlobalAudio();", Kind::Parse, "PlayGlobalAudio takes 1, 2, or 3 arguments"},
            {L"Metadata/Plain", L"PlayAudioOnAllOfMonsterVariety(a);", Kind::Parse, "PlayAudioOnAllOfMonsterVariety takes 2, 3, or 4 arguments"},
            {L"Metadata/Plain", L"PlayAudioOnAllOfMonsterVariety(Metadata/Monsters/Nope, a.ogg);", Kind::Parse,
             "Monster Variety Metadata/Monsters/Nope does not exist!"},
            {L"Metadata/Plain", L"CorruptEnvironment(x);", Kind::Parse, "CorruptEnvironment: expected 0 or 1 as argument (or nothing)"},
            {L"Metadata/Plain", L"CorruptEnvironment(1, 0);", Kind::Parse, "RefreshEnvironment takes one or no arguments"},
            // Shared commands.
            {L"Metadata/Plain", L"PlayAnimation(open);", Kind::Parse, "No animated object was set."},
            {L"Metadata/Door", L"PlayAnimation(open, fly);", Kind::Runtime, "Animation not found: fly"},
            {L"Metadata/Door", L"parent.PlayAnimation(open);", Kind::Parse, "ZUROParseError: Function PlayAnimation can not be called indirectly."},
            {L"Metadata/Plain", L"Delete(a);", Kind::Parse, "Delete expects no arguments"},
            {L"Metadata/Plain", L"SpawnObject();", Kind::Parse, "SpawnObject takes 1 or 2 arguments."},
            {L"Metadata/Plain", L"SpawnObject(Metadata/Plain, random);", Kind::Runtime, "Unrecognised SpawnObject rotation type"},
            {L"Metadata/Plain", L"SpawnPermanentEffect(a);", Kind::Parse, "SpawnPermanentEffect takes 2 arguments."},
            {L"Metadata/Plain", L"SpawnEffect(a);", Kind::Parse, "SpawnEffect takes 2 arguments."},
            {L"Metadata/Plain", L"SpawnEffect(Art/Door.ao, fly);", Kind::Runtime, "Art/Door.ao doesn't have an animation fly"},
            {L"Metadata/Plain", L"SpawnPermanentEffect(Art/Door.ao, fly);", Kind::Runtime, "Art/Door.ao doesn't have an animation fly"},
            {L"Metadata/Plain", L"GoToAnimationEnd(a);", Kind::Parse, "GoToAnimationEnd takes no arguments"},
            {L"Metadata/Plain", L"GoToAnimationTreeEnd(a);", Kind::Parse, "GoToAnimationTreeEnd takes no arguments"},
            {L"Metadata/Plain", L"PlayAnimationByIndex();", Kind::Parse, "PlayAnimationByIndex takes 1 argument."},
            {L"Metadata/Plain", L"PlayAnimationByIndex(abc);", Kind::Parse, "PlayAnimationByIndex expects an integer argument."},
            {L"Metadata/Plain", L"TransitionAllOfType();", Kind::Parse, "TransitionAllOfType takes 1 or 2 arguments"},
            {L"Metadata/Plain", L"UntransitionAllOfType(a, 1, 2);", Kind::Parse, "UntransitionAllOfType takes 1 or 2 arguments"},
            {L"Metadata/Plain", L"DoAction();", Kind::Parse, "DoAction takes 1 argument"},
            {L"Metadata/Plain", L"parent.DoAction(a, b);", Kind::Parse, "DoAction takes 1 argument"},
            {L"Metadata/Plain", L"DetachAll(a);", Kind::Parse, "DetachAll takes no arguments"},
            {L"Metadata/Plain", L"DetachAllOfType();", Kind::Parse, "DetachAllOfType takes 1 argument"},
            {L"Metadata/Plain", L"PauseAnimation(a);", Kind::Parse, "PauseAnimation takes no arguments"},
            {L"Metadata/Plain", L"PauseAnimationTree(a);", Kind::Parse, "PauseAnimationTree takes no arguments"},
            {L"Metadata/Plain", L"FaceNearestPlayer(a);", Kind::Parse, "FaceNearestPlayer takes no arguments"},
            {L"Metadata/Door", L"Transition(a);", Kind::Parse, "Transition takes no arguments"},
            {L"Metadata/Plain", L"Transition();", Kind::Parse, "Transition: Type is not transitionable."},
            {L"Metadata/Plain", L"DeleteAllOfType();", Kind::Parse, "DeleteAllOfType takes 1 argument"},
            {L"Metadata/Plain", L"PlayAnimationTreeByIndex();", Kind::Parse, "PlayAnimationTreeByIndex takes 1 argument."},
            {L"Metadata/Plain", L"PlayAnimationTreeByIndex(x);", Kind::Parse, "PlayAnimationTreeByIndex expects an integer argument."},
            {L"Metadata/Plain", L"PlayAnimationType();", Kind::Parse, "PlayAnimationType() expects [1-3] arguments (type[, speed, seed])"},
            {L"Metadata/Plain", L"PlayAnimationType(idle);", Kind::Parse, "idle: animation type not found in PlayAnimationType()."},
            {L"Metadata/Plain", L"PlayAnimationType(Idle, fast);", Kind::Parse, "PlayAnimationType(): animation speed must be a floating-point value."},
            {L"Metadata/Plain", L"PlayAnimationType(Idle, 1, x);", Kind::Parse, "PlayAnimationType(): animation seed must be an integer value."},
            {L"Metadata/Plain", L"DetachAllContainingText();", Kind::Parse, "DetachAllContainingText takes one argument"},
            {L"Metadata/Npc", L"HideNPCMarker(a);", Kind::Parse, "HideNPCMarker takes no arguments"},
            {L"Metadata/Plain", L"HideNPCMarker();", Kind::Parse, "HideNPCMarker is reserved for NPCs"},
            {L"Metadata/Npc", L"ShowNPCMarker(a);", Kind::Parse, "ShowNPCMarker takes no arguments"},
            {L"Metadata/Plain", L"parent.ShowNPCMarker();", Kind::Parse, "ShowNPCMarker is reserved for NPCs"},
            {L"Metadata/Plain", L"StartSpawner(a);", Kind::Parse, "StartSpawner takes no arguments"},
            {L"Metadata/Plain", L"StartBlocking(a);", Kind::Parse, "StartBlocking takes no arguments"},
            {L"Metadata/Plain", L"StopBlocking(a);", Kind::Parse, "StopBlocking takes no arguments"},
            {L"Metadata/Plain", L"DisableProximityTrigger(a);", Kind::Parse, "DisableProximityTrigger takes no arguments"},
            {L"Metadata/Plain", L"SetProximityTriggerRadius();", Kind::Parse, "SetProximityTriggerRadius takes one arguments"},
            {L"Metadata/Plain", L"SetProximityTriggerRadius(abc);", Kind::InvalidArgument, "invalid stol argument"},
            {L"Metadata/Plain", L"SetProximityTriggerRadius(99999999999);", Kind::OutOfRange, "stol argument out of range"},
            {L"Metadata/Plain", L"TransitionAllOfType(Metadata/Door, x);", Kind::InvalidArgument, "invalid stol argument"},
            {L"Metadata/Plain", L"TransitionAllOfMonsterVariety();", Kind::Parse, "TransitionAllOfMonsterVariety takes 1 or 2 arguments"},
            {L"Metadata/Plain", L"TransitionAllOfMonsterVariety(Nope);", Kind::Parse, "Monster Variety Nope does not exist!"},
            {L"Metadata/Plain", L"PlayAnimationAttachedByIndex(a);", Kind::Parse, "PlayAnimationAttachedByIndex takes 2 arguments."},
            {L"Metadata/Plain", L"PlayAnimationAttachedByIndex(a, b);", Kind::Parse, "PlayAnimationAttachedByIndex expects an integer second argument."},
            {L"Metadata/Plain", L"AddAttached(a);", Kind::Parse, "AddAttached takes 2 arguments."},
            {L"Metadata/Plain", L"AddAttached(a, b);", Kind::Parse, "AddAttached expects an integer second argument."},
        };
        for (const Case& c : cases)
        {
            // Both parts are checked with EXPECT, so one wrong case doesn't hide those after it,
            // and the narrowed script in the output tells which one failed.
            const auto [kind, message] = Classify(w, c.type, c.script);
            EXPECT_EQ(message, c.message) << Utility::ToNarrowString(c.script);
            EXPECT_EQ(kind, c.kind) << Utility::ToNarrowString(c.script);
        }
        // The registry holds both tables: 31 shared and 19 client commands.
        EXPECT_EQ(Game::ScriptCommandRegistry().size(), 50u);
    }

    // Covers the number parsing beneath the commands, which needs no world. The unsigned and float
    // forms report failure by returning false, the long form by throwing, which is how a bad
    // radius ends as a standard exception in the error table.
    TEST(ScriptArgumentTest, Conversions)
    {
        struct Case
        {
            const wchar_t* text;
            bool ok;
            // Compared only when ok is true; the refused texts carry a 0 that is never looked at.
            std::uint32_t value;
        };
        // Leading blanks are skipped and anything after the digits is ignored, so "3abc" gives 3.
        // "-1" is accepted and wraps to 4294967295, while 4294967296, one more than 32 bits can
        // hold, is refused like a text without digits.
        for (const Case& c : {Case{L" 3", true, 3}, Case{L"3abc", true, 3}, Case{L"abc", false, 0}, Case{L"-1", true, 4294967295u},
                              Case{L"4294967296", false, 0}, Case{L"", false, 0}})
        {
            std::uint32_t value = 0;
            EXPECT_EQ(Game::ScriptArgumentToUnsigned(c.text, value), c.ok) << Utility::ToNarrowString(c.text);
            if (c.ok)
            {
                EXPECT_EQ(value, c.value) << Utility::ToNarrowString(c.text);
            }
        }
        float speed = 0.0f;
        // The number ends at the first character that can't belong to it, so 1.5 is taken and the
        // x dropped without an error.
        EXPECT_TRUE(Game::ScriptArgumentToFloat(L"1.5x", speed));
        EXPECT_EQ(speed, 1.5f);
        EXPECT_FALSE(Game::ScriptArgumentToFloat(L"fast", speed));
        EXPECT_EQ(Game::ScriptArgumentToLong(L"  -42abc"), -42);
        EXPECT_EQ(Game::ScriptArgumentToLong(L"+7"), 7);
        // The text begins with a character that is neither blank nor digit, so the conversion
        // stops at once and never gets to the 5.
        EXPECT_THROW(Game::ScriptArgumentToLong(L"\u4e00 5"), std::invalid_argument);
        // One more than 2147483647, the largest signed 32-bit number. The range ends there
        // whatever the width of long.
        EXPECT_THROW(Game::ScriptArgumentToLong(L"2147483648"), std::out_of_range);
    }

    // Follows the visibility bits, in the order frame, left, right, through each of the segment
    // commands. The direct form and the form with a target differ on purpose in how they treat an
    // unknown name.
    TEST_F(ScriptCommandTest, MeshSegmentsChangeACopyOfTheFirstMeshsBits)
    {
        Game::GameObject* door = w.Make(L"Metadata/Door", {10, 10});
        AnimationFixtures::SkinMesh& mesh = SkinMeshOf(*door);
        Run(*door, L"HideMeshSegment(left);");
        EXPECT_EQ(mesh.visible, (std::vector<bool>{true, false, true}));
        // Direct form: an unknown name throws when run.
        EXPECT_THROW(
            {
                try
                {
                    Run(*door, L"HideMeshSegment(door);");
                }
                catch (const std::runtime_error& e)
                {
                    EXPECT_STREQ(e.what(), "HideMeshSegment: Animated object has no segment named door");
                    // Thrown on so that the outer EXPECT_THROW sees it. Swallowing it here would
                    // make the check report that nothing was thrown, although the message was
                    // right.
                    throw;
                }
            },
            std::runtime_error);
        // Through a target an unknown name does nothing.
        Game::GameObject* lever = w.Make(L"Metadata/Plain", {12, 10});
        // The tag made from "door" is what the prefix "door." in the script is resolved by. The
        // script runs on the lever but changes the door's mesh.
        lever->AddLink(Game::MakeLinkTag(L"door"), door);
        Game::RunEventScript(w.Parse(L"Metadata/Plain", L"door.HideMeshSegment(nothing); door.ShowMeshSegment(left);"), *lever);
        EXPECT_EQ(mesh.visible, (std::vector<bool>{true, true, true}));
        // Several names: unknown ones are skipped, each known one applied on a fresh copy.
        const std::size_t applied = mesh.applied.size();
        // "nothing" is passed over, then frame and right are hidden one after the other; left
        // isn't named and stays visible.
        Run(*door, L"HideMeshSegments(nothing, frame, right);");
        EXPECT_EQ(mesh.visible, (std::vector<bool>{false, true, false}));
        // The mesh received two new sets of bits, one for each known name. The unknown name must
        // not cause a third.
        EXPECT_EQ(mesh.applied.size(), applied + 2);
        Run(*door, L"HideAllMeshSegments();");
        EXPECT_EQ(mesh.visible, (std::vector<bool>{false, false, false}));
        Run(*door, L"ShowAllMeshSegments();");
        EXPECT_EQ(mesh.visible, (std::vector<bool>{true, true, true}));
        // Through a target on an object without a skinned mesh: the run-time error.
        Game::GameObject* plain = w.Make(L"Metadata/Plain", {14, 10});
        lever->AddLink(Game::MakeLinkTag(L"plain"), plain);
        // The command takes no arguments and is written correctly; what it lacks is a mesh on the
        // linked object. Unlike an unknown segment name, this is an error through a target as
        // well.
        EXPECT_THROW(Game::RunEventScript(w.Parse(L"Metadata/Plain", L"plain.HideAllMeshSegments();"), *lever), std::runtime_error);
    }

    // Bones are counted from 0, so a skeleton of two has the bones 0 and 1. An index beyond them
    // attaches nothing and doesn't stop the script, so no exception is expected.
    TEST_F(ScriptCommandTest, AddAttachedRefusesABonePastTheSkeleton)
    {
        w.AddAnimatedType(L"Art/Rig", {{"idle", 100}}, L"AttachedAnimatedObject { }\r\n", L"ClientAnimationController { bones = 2 }\r\n");
        w.AddType(L"Metadata/Rig", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/Rig.ao\" }");
        Game::GameObject* rig = w.Make(L"Metadata/Rig", {10, 10});
        // Bound as a reference to the component's own list, so it shows what the later scripts
        // add. A copy taken here would stay empty.
        const auto& attachments = rig->GetComponent<Game::Components::Animated>("Animated")
                                      ->GetAnimatedObject()
                                      ->GetComponent<Animation::Components::AttachedAnimatedObject>()
                                      ->GetAttachments();
        // 2 is the first index past the end and 4294967295 the largest unsigned one, which would
        // turn into -1 if it were compared as a signed number.
        Run(*rig, L"AddAttached(Art/Sword.ao, 2); AddAttached(Art/Sword.ao, 4294967295);");
        EXPECT_TRUE(attachments.empty()) << "bones 2 and 4294967295 are past a skeleton of 2";
        Run(*rig, L"AddAttached(Art/Sword.ao, 1);");
        ASSERT_EQ(attachments.size(), 1u);
        EXPECT_EQ(attachments[0]->boneIndex, 1);
    }

    // Reads the effects from the trace: sounds with a place add an entry to positions, and each
    // command that gets through adds a line of text in the order it was run.
    TEST_F(ScriptCommandTest, AudioChatTutorialAndEnvironmentEvents)
    {
        Game::GameObject* lamp = w.Make(L"Metadata/Plain", {23, 46});
        Game::Components::Positioned& positioned = lamp->GetPositioned();
        // A quarter turn makes the cosine about 0 and the sine about 1, so swapped axes or a wrong
        // sign show clearly in the results.
        positioned.SetRotation(1.5707964f);
        const Utility::FloatPoint at = positioned.GetWorldPoint();
        // Offset (10, 0, 5) and velocity (1, 2, 3) turn with the facing of a quarter turn.
        Run(*lamp, L"PlayAudio(250, 2, 10, 0, 5, 1, 2, 3, Audio/Hum.ogg); PlayAudio(0, 0.5, Audio/Quiet.ogg);"
                   L"PlayAudio(1, 1, 3, 4, 0, Audio/Six.ogg);");
        // One position for each PlayAudio call, in script order: nine arguments, three arguments,
        // then six.
        ASSERT_EQ(w.trace.positions.size(), 3u);
        const Game::SoundPosition& p = w.trace.positions[0];
        // A vector (x, y) turns into (x cos - y sin, y cos + x sin). The offset (10, 0) becomes
        // about (0, 10) and is added to the object's point; the velocity (1, 2) becomes about (-2,
        // 1) and is not.
        const float c = std::cos(1.5707964f);
        const float s = std::sin(1.5707964f);
        EXPECT_FLOAT_EQ(p.x, 10.0f * c + at.x);
        EXPECT_FLOAT_EQ(p.y, 10.0f * s + at.y);
        EXPECT_FLOAT_EQ(p.velocityX, 1.0f * c - 2.0f * s);
        EXPECT_FLOAT_EQ(p.velocityY, 2.0f * c + 1.0f * s);
        // Turning happens in the plane only, so the third part of the velocity comes through
        // unchanged.
        EXPECT_FLOAT_EQ(p.velocityZ, 3.0f);
        // Without an offset: the object's own point; with six arguments no velocity.
        EXPECT_FLOAT_EQ(w.trace.positions[1].x, at.x);
        EXPECT_FLOAT_EQ(w.trace.positions[2].velocityX, 0.0f);
        // These calls leave out arguments to show the defaults. A lone chat text gets an empty
        // speaker and the number 3, and PlayGlobalAudio with one number gets 1 for the second.
        Run(*lamp, L"PlayGlobalAudio(7, Audio/Bell.ogg); ShowChatMessage(\"Hello there\"); ShowChatMessage(Guard, 5, Halt);"
                   L"PlayTextAudio(Guard, GuardHalt); ShowTutorialText(Welcome); CorruptEnvironment(2); CorruptEnvironment(0);");
        // The lines show how arguments are read. The 0.5 given for the quiet sound ends as 0, so
        // that number is taken as an integer, and CorruptEnvironment treats 2 like 1: only the 0
        // restores.
        EXPECT_EQ(w.trace.lines, (std::vector<std::string>{"audio Audio/Hum.ogg positioned 250 2", "audio Audio/Quiet.ogg positioned 0 0",
                                                           "audio Audio/Six.ogg positioned 1 1", "audio Audio/Bell.ogg global 7 1",
                                                           "chat [] Hello there 3", "chat [Guard] Halt 5", "text audio Guard GuardHalt 0 1",
                                                           "tutorial Welcome", "corrupt", "restore"}));
        // The tutorial shows only in the first difficulty.
        w.world.area->difficultyNumber = 2;
        // Emptied so that the check for no lines judges the next script alone.
        w.trace.lines.clear();
        Run(*lamp, L"ShowTutorialText(Welcome);");
        EXPECT_TRUE(w.trace.lines.empty());
        // Every awake and asleep monster of the variety; other objects are left alone.
        Game::GameObject* awake = w.Make(L"Metadata/Zombie", {40, 40});
        Game::GameObject* asleep = w.Make(L"Metadata/Zombie", {50, 40});
        w.world.registry.TryWake(awake->GetId());
        // One zombie is put to sleep on purpose. Two equal lines then prove that the command goes
        // through both the awake and the sleeping objects, while the lamp, which runs the script,
        // adds none.
        Sleep(asleep);
        Run(*lamp, L"PlayAudioOnAllOfMonsterVariety(5, Metadata/Monsters/Zombie, Audio/Groan.ogg);");
        EXPECT_EQ(w.trace.lines, (std::vector<std::string>{"audio Audio/Groan.ogg positioned 5 1", "audio Audio/Groan.ogg positioned 5 1"}));
    }

    // Compares the bits of the rotation, because the expected values depend on the exact constants
    // and on rounding to single precision. An equal angle computed in another way could differ in
    // the last bit.
    TEST_F(ScriptCommandTest, Rotate180StepsThroughTheSingleFloats)
    {
        Game::GameObject* object = w.Make(L"Metadata/Plain", {10, 10});
        // Parsed once and run three times: running a script doesn't use it up, and each run starts
        // from the rotation the previous one left.
        const Game::ZUROScript turn = w.Parse(L"Metadata/Plain", L"Rotate180();");
        Game::RunEventScript(turn, *object);
        // These bits are 3.1415925, the single float just below pi, reached by one half turn from
        // 0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(object->GetPositioned().GetRotation()), 0x40490FDAu);
        Game::RunEventScript(turn, *object);
        // Just below two pi: no wrap.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(object->GetPositioned().GetRotation()), 0x40C90FDAu);
        // The sum of 6.283185 and 3.1415925 goes past a full turn, so 6.2831855 is taken off.
        // Rounding of the sum makes the result the same bits as after the first half turn, so
        // repeated turns alternate between two values.
        Game::RunEventScript(turn, *object);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(object->GetPositioned().GetRotation()), 0x40490FDAu);
        // Targeting on the client component.
        Game::GameObject* lamp = w.Make(L"Metadata/Lamp", {20, 20});
        // Targeting and highlighting are separate switches on the component, so each needs its own
        // command to turn it off.
        Run(*lamp, L"DisableTargetable(); DisableHighlighting();");
        auto* targetable = lamp->GetComponent<Game::Components::Targetable>("Targetable");
        ASSERT_NE(targetable, nullptr);
        EXPECT_EQ(targetable->targetable, 0);
        EXPECT_EQ(targetable->highlighting, 0);
        Run(*lamp, L"EnableTargetable();");
        EXPECT_EQ(targetable->targetable, 1);
    }

    // Covers the link from the new object to its spawner and the three ways to choose its
    // rotation: keep the spawner's, turn it by half, or draw one at random.
    TEST_F(ScriptCommandTest, SpawnObjectLinksTheParentAndTurnsTheNewObject)
    {
        Game::GameObject* spawner = w.Make(L"Metadata/Plain", {30, 31});
        spawner->GetPositioned().SetRotation(4.0f);
        // Runs a script that must add one object and returns the object linked to the spawner as
        // its parent. Objects flagged for destruction are passed over, so the caller has to flag
        // each earlier result; otherwise several would match and the last one walked would be
        // returned.
        auto spawnedBy = [&](const std::wstring& script) {
            const std::size_t before = w.world.registry.AsleepCount() + w.world.registry.AwakeCount();
            Run(*spawner, script);
            // The flagged objects are still registered and count on both sides, so the difference
            // remains one.
            EXPECT_EQ(w.world.registry.AsleepCount() + w.world.registry.AwakeCount(), before + 1);
            Game::GameObject* newest = nullptr;
            // Looks through the sleeping objects and then the awake ones, since a new object may
            // be in either state by the time the script has ended.
            for (bool awake : {false, true})
            {
                std::vector<Game::GameObject*> objects;
                w.world.registry.CollectObjects(awake, objects);
                for (Game::GameObject* o : objects)
                    if (o->FindLink(Game::ParentLinkTag()) == spawner && !o->IsBeingDestroyed())
                        newest = o;
            }
            return newest;
        };
        Game::GameObject* kept = spawnedBy(L"SpawnObject(Metadata/Plain);");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetPositioned().GetRotation(), 4.0f);
        EXPECT_EQ(kept->GetPositioned().GetCell(), (Utility::Point{30, 31}));
        // Takes this object out of the next search without deleting it.
        kept->MarkBeingDestroyed();
        Game::GameObject* turned = spawnedBy(L"SpawnObject(Metadata/Plain, Inverse);");
        ASSERT_NE(turned, nullptr);
        // 4 + 3.1415925 is 7.1415925, more than a full turn, so 6.2831855 comes off and about
        // 0.8584 is left. The sum is written in the same order as it is computed, to round alike.
        EXPECT_EQ(turned->GetPositioned().GetRotation(), 4.0f + 3.1415925f - 6.2831855f);
        turned->MarkBeingDestroyed();
        // R draws k from the one generator: the rotation is k x pi / 128.
        Utility::RandomState = 12345;
        Game::GameObject* random = spawnedBy(L"SpawnObject(Metadata/Plain, Rotate);");
        ASSERT_NE(random, nullptr);
        // Sets the generator back to the state it had before the spawn, so that the draw below
        // repeats the one made by the command.
        Utility::RandomState = 12345;
        const std::uint32_t k = Utility::RandomBelow(256);
        const std::uint32_t after = Utility::RandomState;
        // 0.0078125 is 1 / 128. k runs from 0 to 255, so the largest rotation is 255 / 128 of pi,
        // about 6.2586, and no wrap is needed.
        EXPECT_EQ(random->GetPositioned().GetRotation(), static_cast<float>(k) * 0.0078125f * 3.1415925f);
        Utility::RandomState = 12345;
        random->MarkBeingDestroyed();
        spawnedBy(L"SpawnObject(Metadata/Plain, R);");
        // The short form R must leave the generator exactly where one draw below 256 leaves it. An
        // additional draw would shift the random values that follow.
        EXPECT_EQ(Utility::RandomState, after);
    }

    // Deletion has two stages: the script sets a flag, and the world removes the flagged objects
    // later. Between the two, the pointers stay valid and lookups by id still succeed.
    TEST_F(ScriptCommandTest, DeleteAllOfTypeOnlyFlags)
    {
        Game::GameObject* awakeDoor = w.Make(L"Metadata/Door", {10, 10});
        Game::GameObject* asleepDoor = w.Make(L"Metadata/Door", {20, 10});
        // One door sleeps and the other is woken, so the command has to reach both kinds.
        Sleep(asleepDoor);
        Game::GameObject* other = w.Make(L"Metadata/Plain", {30, 10});
        w.world.registry.TryWake(awakeDoor->GetId());
        Run(*other, L"DeleteAllOfType(Metadata/Door);");
        EXPECT_TRUE(awakeDoor->IsBeingDestroyed());
        EXPECT_TRUE(asleepDoor->IsBeingDestroyed());
        EXPECT_FALSE(other->IsBeingDestroyed());
        // Nothing was deleted by the command.
        EXPECT_EQ(w.world.registry.FindEntity(awakeDoor->GetId()), awakeDoor);
        EXPECT_EQ(w.world.registry.FindEntity(asleepDoor->GetId()), asleepDoor);
        // The world's step after its update deletes them; walks skip them meanwhile.
        std::vector<Game::GameObject*> visited;
        // The awake door is still registered but flagged, so the walk leaves it out and visits
        // only the object that ran the script.
        w.world.registry.ForEachAwake([&](Game::GameObject& o) { visited.push_back(&o); });
        EXPECT_EQ(visited, std::vector<Game::GameObject*>{other});
        const std::uint32_t otherId = other->GetId();
        // Removes both doors, the sleeping one included. Their pointers are dead from here on, and
        // only the plain object remains.
        w.world.DeleteCondemnedClientObjects();
        EXPECT_EQ(w.world.registry.AwakeCount() + w.world.registry.AsleepCount(), 1u);
        EXPECT_EQ(w.world.registry.FindEntity(otherId), other);
        // "Delete" on itself from inside an update: flagged, deleted after the walk.
        Game::GameObject* self = w.Make(L"Metadata/Plain", {40, 10});
        w.world.registry.TryWake(self->GetId());
        const Game::ZUROScript remove = w.Parse(L"Metadata/Plain", L"Delete();");
        // Removing an object in the middle of this walk would change the collection being walked.
        // The script therefore only flags it, and the lookup inside the callback must still find
        // it.
        w.world.registry.ForEachAwake([&](Game::GameObject& o) {
            if (&o != self)
                return;
            Game::RunEventScript(remove, o);
            EXPECT_TRUE(o.IsBeingDestroyed());
            EXPECT_EQ(w.world.registry.FindEntity(o.GetId()), &o);
        });
        w.world.DeleteCondemnedClientObjects();
        // The one left is the plain object from the first half, which was never flagged.
        EXPECT_EQ(w.world.registry.AwakeCount(), 1u);
    }

    // The fake actor records each action and animation it is asked to start, so the test sees the
    // ids, sequence numbers and targets that the commands hand over.
    TEST_F(ScriptCommandTest, DoActionStartsTheNamedActionOnItself)
    {
        Game::GameObject* hero = w.Make(L"Metadata/Hero", {10, 10});
        auto* actor = hero->GetComponent<FakeActor>("Actor");
        // Actions are looked up by the hash of their name. Wave has the id 17, and Dance is left
        // out to show what an unknown name does.
        actor->actions = {{Actions::HashName("Wave"), 17}};
        // Starts the counter at 32767, its last value before it wraps. An action gets the current
        // value and the counter then moves on, so the first one carries 0x7FFF and the second 0.
        actor->counter = 0x7FFF;
        Run(*hero, L"DoAction(Wave); DoAction(Dance);");
        ASSERT_EQ(actor->started.size(), 2u);
        EXPECT_EQ(actor->started[0].id, 17);
        EXPECT_EQ(actor->started[0].sequence, 0x7FFF);
        // The direct form has no other target to offer, so the hero is the target of its own
        // action.
        EXPECT_EQ(actor->started[0].target, hero);
        // A name the actor lacks still starts an action, with the id 0; the counter wrapped.
        EXPECT_EQ(actor->started[1].id, 0);
        EXPECT_EQ(actor->started[1].sequence, 0);
        // Through a target, the actor is found by name.
        Game::GameObject* caller = w.Make(L"Metadata/Plain", {12, 10});
        caller->AddLink(Game::MakeLinkTag(L"hero"), hero);
        // The script is parsed for Plain, which has no actor. The commands can be accepted all the
        // same, because the actor is only looked for on the linked object when they run.
        Game::RunEventScript(w.Parse(L"Metadata/Plain", L"hero.DoAction(Wave); hero.PlayAnimationType(Revive, 1.5, 7);"), *caller);
        ASSERT_EQ(actor->started.size(), 3u);
        EXPECT_EQ(actor->started[2].id, 17);
        ASSERT_EQ(actor->animations.size(), 1u);
        // The name Revive reaches the actor as the number 51, followed by the speed and seed as
        // written in the script.
        EXPECT_EQ(actor->animations[0].type, 51u);
        EXPECT_EQ(actor->animations[0].speed, 1.5f);
        EXPECT_EQ(actor->animations[0].seed, 7u);
    }

    // Two tests are combined: the pathing value of the cell and the distance to objects nearby.
    // The cases keep them apart by placing the objects and the set values far from each other.
    TEST_F(ScriptCommandTest, IsPositionBlocked)
    {
        w.AddType(L"Metadata/Boulder", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true object_size = 3 }");
        w.AddType(L"Metadata/Bush", L"BaseEvents { no_serialise = true }\nPositioned { object_size = 2 }");
        Game::GameObject* boulder = w.world.ConstructGameObject(w.env.Load(L"Metadata/Boulder"));
        ASSERT_TRUE(boulder->GetPositioned().PlaceAtCell(0, {30, 30}));
        Game::GameObject* bush = w.world.ConstructGameObject(w.env.Load(L"Metadata/Bush"));
        bush->GetPositioned().SetPositionAtCell({60, 30});
        // Gives two neighbouring cells the values 1 and 0, with no object close enough to affect
        // them.
        w.world.map.SetPathingValue({10, 60}, 0, 1);
        w.world.map.SetPathingValue({10, 61}, 0, 0);
        struct Case
        {
            std::int32_t size;
            bool strict;
            Utility::Point cell;
            bool blocked;
        };
        // For the boulder at (30, 30) with a size of 2, cell (32, 30) gives 2 - 2 = 0, below 1 and
        // so blocked; (33, 30) gives 1, which isn't. For the pathing value, 1 is below 2 but not
        // below 1, and -1 read as unsigned is 4294967295, above any value it is compared with
        // here.
        const Case cases[] = {
            // The boulder's reach: distance minus its size (2) below the size tested.
            {1, false, {32, 30}, true},
            {1, false, {33, 30}, false},
            {3, false, {34, 30}, true},
            // Size 0 is never blocked by the pathing value; objects still count.
            {0, false, {10, 61}, false},
            {0, false, {30, 30}, true},
            {0, false, {33, 30}, false},
            // The pathing value is compared unsigned: 1 blocks size 2, and a negative size always blocks.
            {2, false, {10, 60}, true},
            {1, false, {10, 60}, false},
            {-1, false, {80, 80}, true},
            // The bush files in the second list: only the strict test sees it.
            {1, false, {61, 30}, false},
            {1, true, {61, 30}, true},
            // Off the map the pathing value is 0.
            {1, false, {-3, 5}, true},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Game::IsPositionBlocked(w.world.map, c.size, c.strict, c.cell), c.blocked) << c.size << " " << c.cell.x << "," << c.cell.y;
    }

    // Checks commands that change a component's state, and which objects each of them reaches: the
    // one running the script, all of a type, or those of a monster variety.
    TEST_F(ScriptCommandTest, ComponentStateCommands)
    {
        // Transition on itself, of all of a type (asleep ones too), of monsters of a variety (awake only).
        Game::GameObject* door = w.Make(L"Metadata/Door", {10, 10});
        Game::GameObject* otherDoor = w.Make(L"Metadata/Door", {80, 80});
        // Put to sleep so that the commands for a whole type have to reach a sleeping object too.
        Sleep(otherDoor);
        auto state = [](Game::GameObject* o) { return o->GetComponent<Game::Components::Transitionable>("Transitionable")->GetState(); };
        Run(*door, L"Transition();");
        EXPECT_EQ(state(door), 2);
        // A second transition must leave the state at 2 instead of moving on or switching back.
        Run(*door, L"Transition();");
        EXPECT_EQ(state(door), 2);
        Game::GameObject* lever = w.Make(L"Metadata/Plain", {12, 10});
        Game::RunEventScript(w.Parse(L"Metadata/Plain", L"TransitionAllOfType(Metadata/Door);"), *lever);
        EXPECT_EQ(state(otherDoor), 2);
        // The number limits the command to the neighbourhood of the lever at (12, 10). The door at
        // (10, 10) goes back to 1, while the one at (80, 80) is out of reach and stays at 2.
        Game::RunEventScript(w.Parse(L"Metadata/Plain", L"UntransitionAllOfType(Metadata/Door, 5);"), *lever);
        EXPECT_EQ(state(door), 1);
        EXPECT_EQ(state(otherDoor), 2);
        // True although the state is 1 again, so this can't be worked out from the state alone.
        EXPECT_TRUE(door->GetComponent<Game::Components::Transitionable>("Transitionable")->IsTransitioned());
        Game::GameObject* zombie = w.Make(L"Metadata/Zombie", {40, 40});
        Game::GameObject* sleeper = w.Make(L"Metadata/Zombie", {44, 40});
        Sleep(sleeper);
        w.world.registry.TryWake(zombie->GetId());
        // Run with one zombie awake and one asleep. The sleeping one keeps its state 1, unlike
        // with the audio command for a variety, which reaches both.
        Game::RunEventScript(w.Parse(L"Metadata/Plain", L"TransitionAllOfMonsterVariety(Metadata/Monsters/Zombie);"), *lever);
        EXPECT_EQ(state(zombie), 2);
        EXPECT_EQ(state(sleeper), 1);
        // NPC marker: an event only when it changes.
        Game::GameObject* npc = w.Make(L"Metadata/Npc", {20, 20});
        auto* component = npc->GetComponent<Game::Components::NPC>("NPC");
        int markerEvents = 0;
        // The functor holds a reference to a local counter, so the marker must not change any more
        // once this function has ended.
        component->MarkerChangedEvent.SubscribeFunctor([&](Game::Components::NPC&) { ++markerEvents; });
        // The marker is shown from the start, so the first Show changes nothing. Hide is the first
        // event, the repeated Hide adds none, and the last Show is the second, which leaves the
        // marker at 1.
        Run(*npc, L"ShowNPCMarker(); HideNPCMarker(); HideNPCMarker(); ShowNPCMarker();");
        EXPECT_EQ(markerEvents, 2);
        EXPECT_EQ(component->marker, 1);
    }
}
