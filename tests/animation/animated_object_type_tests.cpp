#include <gtest/gtest.h>

#include <sstream>

#include "animation/animated_object_type.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/components/hull.h"
#include "animation_test_support.h"
#include "resource/exception.h"

namespace
{
    using AnimationTest::Environment;
    using AnimationTest::ErrorOf;
    using AnimationTest::RecordingType;

    // Two animations, so "idle" has index 0 and "walk" index 1; the tests compare default
    // animations by these numbers.
    const wchar_t* const Metadata = L"version 1 2 \"idle\" loop 1000 0 \"walk\" loop 500 0";

    // Lists the components in type order. The recording type is asked first because it knows its
    // own name; the other three are told apart by class. A component of any other class would be
    // left out of the list without a mark.
    std::vector<std::string> ComponentNames(const Animation::AnimatedObjectType& type)
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < type.GetObjectType().GetComponentCount(); ++i)
        {
            const Game::ComponentType& component = type.GetObjectType().GetComponentType(i);
            if (const auto* recording = dynamic_cast<const RecordingType*>(&component))
                names.push_back(recording->Name());
            else if (dynamic_cast<const Animation::Components::AnimationControllerType*>(&component))
                names.push_back("AnimationController");
            else if (dynamic_cast<const Animation::Components::HullType*>(&component))
                names.push_back("Hull");
            else if (dynamic_cast<const Animation::Components::AttachedAnimatedObjectType*>(&component))
                names.push_back("AttachedAnimatedObject");
        }
        return names;
    }

    TEST(AnimatedObjectTypeTest, BaseThenDerivedAndServerKindBeforeClientKind)
    {
        Environment env;
        env.AddFile(L"Metadata/A.amd", Metadata);
        env.AddTypes(L"Art/Base", L"AnimationController\r\n{\r\n\tmetadata = \"Metadata/A.amd\"\r\n\tdefault_animation = \"idle\"\r\n}\r\n",
                     L"AnimatedRender { colour = 1 scale = 2.5 }\r\n");
        env.AddTypes(L"Art/Derived", L"Hull { walk_tri = \"0 0 1 0 0 1\" }\r\nAnimationController { default_animation = \"walk\" }\r\n",
                     L"FixedMesh { name = \"a  b   c\" }\r\nAnimatedRender { scale = 3.0 }\r\n", L"Art/Base");
        const auto type = Animation::GetAnimatedObjectType(L"Art/Derived.ao");
        // The base's sections come first within each kind, and both server components come before
        // the client ones. AnimationController and AnimatedRender appear once although both files
        // name them: the derived section changes the inherited component and adds no second one.
        EXPECT_EQ(ComponentNames(*type), (std::vector<std::string>{"AnimationController", "Hull", "AnimatedRender", "FixedMesh"}));
        EXPECT_EQ(type->GetServerComponentCount(), 2u);
        EXPECT_EQ(type->GetStem(), L"Art/Derived");
        const auto* controller = type->GetComponentType<Animation::Components::AnimationControllerType>();
        ASSERT_NE(controller, nullptr);
        // The derived file's key replaced the base's value, the base's metadata stayed.
        EXPECT_EQ(controller->GetDefaultAnimation(), 1);
        EXPECT_EQ(controller->GetMetadata()->Path(), L"Metadata/A.amd");
        const auto& render = static_cast<const RecordingType&>(type->GetObjectType().GetComponentType(2));
        // The colour comes from the base and the scale from the derived file. Values are kept as
        // written, so 3.0 stays "3.0".
        EXPECT_EQ(render.values, (std::map<std::string, std::wstring>{{"colour", L"1"}, {"scale", L"3.0"}}));
        const auto& mesh = static_cast<const RecordingType&>(type->GetObjectType().GetComponentType(3));
        // Runs of white space inside a string become one space.
        EXPECT_EQ(mesh.values.at("name"), L"\"a b c\"");
        // While the first handle is held, asking again gives the same type and not a second copy.
        EXPECT_EQ(type, Animation::GetAnimatedObjectType(L"Art/Derived.ao"));
    }

    TEST(AnimatedObjectTypeTest, Errors)
    {
        Environment env;
        env.AddFile(L"Metadata/A.amd", Metadata);
        env.AddTypes(L"Art/Plain", L"", L"");
        // Adds the .ao file alone, so the missing .aoc is what gets reported.
        env.AddType(L"Art/NoClient", L"");
        // The base named here does not exist, which makes the error pass through two levels: the
        // missing file, then the note about the base class.
        env.AddTypes(L"Art/BadBase", L"", L"", L"Art/Missing");
        env.AddTypes(L"Art/Upper", L"Hull { walk_tri = TRUE }", L"");
        // SkinMesh without the ClientAnimationController it depends on; AnimatedRender alone does
        // not satisfy it.
        env.AddTypes(L"Art/Skin", L"", L"AnimatedRender { }\r\nSkinMesh { }\r\n");
        env.AddTypes(L"Art/Unknown", L"", L"Sparkle { }");
        env.AddTypes(L"Art/Loop", L"", L"", L"Art/Loop");
        // The animation name can only be resolved through metadata, and none is given, so a name
        // that is valid elsewhere is reported as invalid.
        env.AddTypes(L"Art/NoMetadata", L"AnimationController { default_animation = \"idle\" }", L"");
        env.AddTypes(L"Art/BadDefault", L"AnimationController { metadata = \"Metadata/A.amd\" default_animation = \"run\" }", L"");
        env.AddTypes(L"Art/Unvalidated", L"AnimationController { randomise_start_position = true }", L"");
        env.AddTypes(L"Art/IntMetadata", L"AnimationController { metadata = 3 }", L"");
        // The messages are compared whole, with their line ends. The extension check respects
        // case, so ".AO" is refused just like a path with no extension.
        const struct
        {
            const wchar_t* path;
            std::wstring message;
        } cases[] = {
            {L"Art/Plain.AO", L"Filename must end with .ao"},
            {L"Art/Plain", L"Filename must end with .ao"},
            {L"Art/NoClient.ao", L"Error: Art/NoClient.aoc is non-virtual and does not have a physical file\n"},
            {L"Art/BadBase.ao", L"Error: Art/Missing.ao is non-virtual and does not have a physical file\n\nAbove errors are from base class: Art/Missing\n"},
            {L"Art/Upper.ao", L"Error: Unknown literal type\n"},
            {L"Art/Skin.ao", L"Error: Dependency ClientAnimationController of SkinMesh not satisfied\n"},
            {L"Art/Unknown.ao", L"Error: Component Sparkle does not exist\n"},
            {L"Art/NoMetadata.ao", L"Default animation set to invalid valueidle"},
            {L"Art/BadDefault.ao", L"Default animation set to invalid valuerun"},
            {L"Art/Unvalidated.ao", L"Metadata file not specified"},
            {L"Art/IntMetadata.ao", L"Error: Variable metadata does not exist or is not of type int\n"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ErrorOf([&] { Animation::GetAnimatedObjectType(c.path); }), c.message) << Utility::ToNarrowString(c.path);
        // A base error is renamed after the derived stem; a type that extends itself is refused.
        try
        {
            Animation::GetAnimatedObjectType(L"Art/BadBase.ao");
        }
        catch (const Resource::Exception& e)
        {
            EXPECT_EQ(e.Name(), L"Art/BadBase");
        }
        // Only part of this message is checked. A type that names itself as its base has to be
        // stopped with an error, since following the chain would never end.
        EXPECT_NE(ErrorOf([] { Animation::GetAnimatedObjectType(L"Art/Loop.ao"); }).find(L"form a cycle"), std::wstring::npos);
    }

    TEST(AnimatedObjectTypeTest, TheTwoHundredFiftySixthComponentIsTooMany)
    {
        Environment env;
        // Static so that the lambda below can use it without a capture, and so that the strings
        // outlive the factories that were given their c_str(). It is cleared first because it
        // keeps its contents if the test runs again in the same process.
        static std::vector<std::string> names;
        names.clear();
        for (int i = 0; i < 256; ++i)
            names.push_back("C" + std::to_string(i));
        // The existing client kind is taken down before the installer is exchanged and then built
        // anew, so that its registry holds the factories of this test.
        env.clientKind.reset();
        Animation::SetClientComponentInstaller([](Animation::ClientComponentRegistry& registry) {
            class Factory : public Game::ComponentTypeFactory
            {
            public:
                Factory(Game::ComponentRegistry& r, const char* name) : ComponentTypeFactory(r, name) {}
                Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new RecordingType(owner, GetName(), {}); }
            };
            // The list is complete by now. Growing it after this point could move the strings and
            // leave the names handed out here dangling.
            for (const std::string& name : names)
                registry.Add<Factory>(name.c_str());
        });
        env.clientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();
        std::wstring sections;
        // 255 sections are the most that load. All 256 names have a factory, so the failure with
        // C255 added comes from the count and not from an unknown component.
        for (int i = 0; i < 255; ++i)
            sections += L"C" + std::to_wstring(i) + L" { }\r\n";
        env.AddTypes(L"Art/Full", L"", sections);
        EXPECT_EQ(Animation::GetAnimatedObjectType(L"Art/Full.ao")->GetObjectType().GetComponentCount(), 255u);
        env.AddTypes(L"Art/Over", L"", sections + L"C255 { }\r\n");
        EXPECT_EQ(ErrorOf([] { Animation::GetAnimatedObjectType(L"Art/Over.ao"); }), L"Too many components in object");
    }

    TEST(AnimatedObjectTypeTest, VirtualTypesTakeTheirAssetsFromTheTablesForTheirLoadOnly)
    {
        Environment env;
        env.AddFile(L"Metadata/A.amd", Metadata);
        env.AddFile(L"Metadata/B.amd", L"version 1 1 \"wave\" loop 100 0");
        env.AddTypes(L"Metadata/FmtParent", L"", L"AnimatedRender { }\r\nFixedMesh { colour = 2 }\r\n");
        env.AddTypes(L"Metadata/Parent", L"AnimationController { metadata = \"Metadata/A.amd\" default_animation = \"walk\" }",
                     L"AnimatedRender { }\r\nClientAnimationController { }\r\nSkinMesh { }\r\n");
        // This handle is held to look at the register after the loads; its index has to be empty
        // again once they return.
        const auto registerHandle = Animation::GetAnimatedObjectRegister();
        const auto fixed = Animation::GetFixedMeshObjectType(L"Art/Rock.ao", L"Art/Rock.fmt");
        // Index 1 is the FixedMesh that comes from the parent, after AnimatedRender at 0. It keeps
        // the parent's colour 2 and is prepared with the mesh file given for this one load.
        const auto& mesh = static_cast<const RecordingType&>(fixed->GetObjectType().GetComponentType(1));
        EXPECT_EQ(mesh.prepared, L"Art/Rock.fmt");
        EXPECT_EQ(mesh.values.at("colour"), L"2");
        EXPECT_EQ(fixed, Animation::GetFixedMeshObjectType(L"Art/Rock.ao", L"Art/Rock.fmt"));
        // The entries serve only while the type is loading. One left behind could be picked up by
        // a later load of the same path.
        for (const wchar_t* table : {L"fmt_table", L"ast_table", L"amd_table", L"sm_table"})
            EXPECT_TRUE(Animation::GetAnimatedObjectTable(table)->Entries().empty()) << Utility::ToNarrowString(table);
        EXPECT_TRUE(registerHandle->index.Entries().empty());

        const auto skinned = Animation::GetSkinnedMeshObjectType(L"Art/Wolf.ao", L"Art/Wolf.ast", L"Metadata/B.amd", L"Art/Wolf.sm");
        const auto* controller = skinned->GetComponentType<Animation::Components::AnimationControllerType>();
        ASSERT_NE(controller, nullptr);
        // The table's metadata replaced the parent's; the default chosen by name keeps its index.
        EXPECT_EQ(controller->GetMetadata()->Path(), L"Metadata/B.amd");
        // The parent resolved "walk" to index 1 through A.amd. B.amd has a single animation,
        // "wave" at index 0, so the 1 can only have come from the parent.
        EXPECT_EQ(controller->GetDefaultAnimation(), 1);
        // The parent's components are numbered with the server's first: AnimationController 0,
        // AnimatedRender 1, ClientAnimationController 2, SkinMesh 3. The .ast goes to the third
        // and the .sm to the fourth.
        EXPECT_EQ(static_cast<const RecordingType&>(skinned->GetObjectType().GetComponentType(2)).prepared, L"Art/Wolf.ast");
        EXPECT_EQ(static_cast<const RecordingType&>(skinned->GetObjectType().GetComponentType(3)).prepared, L"Art/Wolf.sm");
        for (const wchar_t* table : {L"fmt_table", L"ast_table", L"amd_table", L"sm_table"})
            EXPECT_TRUE(Animation::GetAnimatedObjectTable(table)->Entries().empty());
        EXPECT_TRUE(registerHandle->index.Entries().empty());
        // A physical stem is not prepared from a table: only virtual loads have entries.
        EXPECT_TRUE(static_cast<const RecordingType&>(Animation::GetAnimatedObjectType(L"Metadata/FmtParent.ao")->GetObjectType().GetComponentType(1)).prepared.empty());
    }

    TEST(AnimatedObjectTypeTest, TableEntriesAreFoundByExactKeyInSortedOrder)
    {
        Environment env;
        auto table = Animation::GetAnimatedObjectTable(L"fmt_table");
        {
            // "b" is added before "a" but "a" is found at the front, so the table sorts by key and
            // does not keep the order of arrival. Both entries leave the table when this scope
            // ends.
            Animation::AnimatedObjectTable::ScopedEntry b(table, L"b", L"2");
            Animation::AnimatedObjectTable::ScopedEntry a(table, L"a", L"1");
            ASSERT_EQ(table->Entries().size(), 2u);
            EXPECT_EQ(*table->Entries()[0].key, L"a");
            EXPECT_EQ(*table->Find(L"b").value, L"2");
            // Case matters, and a key that only contains a known one does not match.
            EXPECT_FALSE(table->Find(L"B"));
            EXPECT_FALSE(table->Find(L"ab"));
        }
        EXPECT_TRUE(table->Entries().empty());
    }

    TEST(AnimatedObjectTypeTest, EveryWrittenSectionReadsBackToTheSameType)
    {
        Environment env;
        env.AddFile(L"Metadata/A.amd", Metadata);
        env.AddTypes(L"Art/Full",
                     L"AnimationController { metadata = \"Metadata/A.amd\" default_animation = \"walk\" randomise_start_position = true }\r\n"
                     L"AttachedAnimatedObject { attached_object = \"3 Art/Sword Of  Kings.ao\" }\r\n"
                     L"Hull { walk_tri = \"0 0 1 0 0 1\" proj_tri = \"0 0 2 0 0 2.5\" }\r\n",
                     L"");
        env.AddTypes(L"Art/Sword Of Kings", L"", L"");
        // The same components with as little set as possible, so that values left at their
        // defaults go through the round trip too.
        env.AddTypes(L"Art/Bare", L"AnimationController { metadata = \"Metadata/A.amd\" }\r\nAttachedAnimatedObject { }\r\nHull { }\r\n", L"");
        for (const wchar_t* stem : {L"Art/Full", L"Art/Bare"})
        {
            // Joins the text of all components in type order. The client files are empty in this
            // test, so the result holds server sections only and can be fed back as an .ao file.
            auto write = [](const Animation::AnimatedObjectType& type) {
                std::wostringstream text;
                for (std::size_t i = 0; i < type.GetObjectType().GetComponentCount(); ++i)
                    static_cast<const Animation::AnimatedObjectComponentType&>(type.GetObjectType().GetComponentType(i)).WriteAsText(text);
                return text.str();
            };
            const std::wstring first = write(*Animation::GetAnimatedObjectType(std::wstring(stem) + L".ao"));
            // The written text becomes a new type under another stem, because the first stem could
            // be answered from the type already loaded. Writing that type has to give the same
            // text again.
            env.AddTypes(std::wstring(stem) + L"Again", first, L"");
            EXPECT_EQ(write(*Animation::GetAnimatedObjectType(std::wstring(stem) + L"Again.ao")), first);
            if (std::wstring(stem) == L"Art/Full")
            {
                EXPECT_NE(first.find(L"\tattached_object = \"3 Art/Sword Of Kings.ao\"\r\n"), std::wstring::npos) << Utility::ToNarrowString(first);
            }
        }
    }

    TEST(AnimatedObjectTest, BuildsInTypeOrderInitialisesAfterAndUndoesAFailure)
    {
        Environment env;
        env.AddFile(L"Metadata/A.amd", Metadata);
        env.AddTypes(L"Art/Empty", L"", L"");
        env.AddTypes(L"Art/Two", L"AnimationController { metadata = \"Metadata/A.amd\" }", L"AnimatedRender { }\r\nBoneGroups { }\r\n");
        env.AddTypes(L"Art/Fails", L"", L"AnimatedRender { }\r\nBoneGroups { fail_initialise = true }\r\n");
        {
            // An object with no components can still be updated and searched. It leaves no events,
            // since the list checked below begins with the second object.
            Animation::AnimatedObject empty(Animation::GetAnimatedObjectType(L"Art/Empty.ao"));
            empty.Update(0.5f);
            EXPECT_EQ(empty.GetComponent("AnimationController"), nullptr);
        }
        {
            // The scope matters: the log is compared after the object is gone, so the destroy
            // events are part of the list.
            Animation::AnimatedObject two(Animation::GetAnimatedObjectType(L"Art/Two.ao"));
            EXPECT_NE(two.GetComponent<Animation::Components::AnimationController>(), nullptr);
            EXPECT_EQ(two.GetComponent("Hull"), nullptr);
            two.Update(0.1f);
        }
        // Both components are created before either is initialised, and each already sees the
        // controller when it is created. Updates run in type order and destruction in reverse.
        EXPECT_EQ(AnimationTest::Log().events,
                  (std::vector<std::string>{"create AnimatedRender sees controller", "create BoneGroups sees controller", "initialise AnimatedRender",
                                            "initialise BoneGroups", "update AnimatedRender", "update BoneGroups", "destroy BoneGroups",
                                            "destroy AnimatedRender"}));
        AnimationTest::Log() = {};
        // More components with frame work than the object keeps beside itself: each is still
        // updated once a frame, in type order.
        env.AddTypes(L"Art/Many", L"AnimationController { metadata = \"Metadata/A.amd\" }",
                     L"AnimatedRender { }\r\nBoneGroups { }\r\nFixedMesh { }\r\nClientAnimationController { }\r\nSkinMesh { }\r\n");
        {
            Animation::AnimatedObject many(Animation::GetAnimatedObjectType(L"Art/Many.ao"));
            many.Update(0.1f);
            many.Update(0.1f);
        }
        std::vector<std::string> created, updated;
        for (const std::string& event : AnimationTest::Log().events)
        {
            // Both prefixes are seven characters long. A create event has more text after the
            // name, so the name is cut at the next space: "create AnimatedRender sees controller"
            // gives the 14 characters of "AnimatedRender". An update event ends with the name.
            if (event.starts_with("create "))
                created.push_back(event.substr(7, event.find(' ', 7) - 7));
            if (event.starts_with("update "))
                updated.push_back(event.substr(7));
        }
        ASSERT_EQ(created.size(), 5u);
        std::vector<std::string> twice = created;
        // Two frames should log the whole creation order twice in a row. A component that was
        // skipped, repeated or moved would change the sequence.
        twice.insert(twice.end(), created.begin(), created.end());
        EXPECT_EQ(updated, twice);
        AnimationTest::Log() = {};
        // BoneGroups fails after both components exist, so the constructor has to destroy them
        // itself: the object's own destructor does not run when its constructor throws. A live
        // count of 0 with AnimatedRender destroyed last shows that this happened in reverse order.
        EXPECT_EQ(ErrorOf([] { Animation::AnimatedObject failing(Animation::GetAnimatedObjectType(L"Art/Fails.ao")); }), L"initialise failed");
        EXPECT_EQ(AnimationTest::Log().live, 0);
        EXPECT_EQ(AnimationTest::Log().events.back(), "destroy AnimatedRender");
    }
}
