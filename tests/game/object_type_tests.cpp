/*
 * Feeds small type files held in memory to the object type loader and checks either the text of
 * the error or the component values that come out. A typical test enters a path in the register,
 * adds the file text, loads the type by path and reads the result back through the test component
 * types; TypeEnvironment provides the files, kinds and factories for this and must be alive
 * throughout. Other tests work directly on the parts around the loader: the component limit, the
 * path hashes, the type index, the factory registry and the register's own sources. The last ones
 * check what a loaded type gives its objects, such as serialisation tests and placeholder
 * expansion.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "file/file_exceptions.h"
#include "file/murmur_hash2.h"
#include "resource/replaced_names.h"
#include "data/level_tables.h"
#include "game/components/base_events.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game_test_support.h"

using namespace GameTest;

namespace
{
    class ObjectTypeTest : public ::testing::Test
    {
    protected:
        // A type the register knows, with its own files.
        void Known(const std::wstring& path) { Game::GetGameObjectRegister()->Insert(path, L""); }

        // Turns the outcome of a load into a string that can be compared. A resource error must
        // also carry the path asked for, unless the caller switches that check off; other
        // exceptions give their plain text. A load that succeeds gives "<loaded>", which no
        // expected message equals, so an error that fails to appear shows up as a mismatch.
        std::wstring LoadError(const std::wstring& path, bool namedAfterType = true)
        {
            try
            {
                env.Load(path);
            }
            catch (const Resource::Exception& error)
            {
                if (namedAfterType)
                {
                    EXPECT_EQ(error.Name(), path);
                }
                return error.Message();
            }
            catch (const std::exception& error)
            {
                return Utility::ToWideString(error.what());
            }
            return L"<loaded>";
        }

        // Finds a component type by name and casts it without a check, so it may be used only for
        // names registered through TestFactory: Test, Other, Needy and Client. The reference
        // belongs to the loaded type and is good only while a handle keeps that type.
        TestType& Component(const Game::GameObjectTypeHandle& type, const char* name)
        {
            const int index = type->GetType().FindComponent(name);
            EXPECT_GE(index, 0) << name;
            return static_cast<TestType&>(type->GetType().GetComponentType(static_cast<std::size_t>(index)));
        }

        TypeEnvironment env;
    };

    struct ParseErrorCase
    {
        const wchar_t* file;
        const wchar_t* message;
    };

    TEST_F(ObjectTypeTest, EveryParseErrorHasItsText)
    {
        // The rows follow the parser through the file: version, extends, component, variable,
        // literal. In the type errors the message names the kind of literal that was read, not the
        // kind the variable has: count is an integer, so "x" is reported as string, and speed = 1
        // as int. A block cut off after a value is read as the start of another variable, hence
        // the message with an empty name.
        const ParseErrorCase cases[] = {
            {L"", L"Error: Expected version \n"},
            {L"versio 2", L"Error: Expected version \n"},
            {L"version 3", L"Error: Wrong version number\n"},
            {L"version two", L"Error: Wrong version number\n"},
            {L"version 2 extend \"nothing\"", L"Error: Expected extends\n"},
            {L"version 2 extends nothing", L"Error: Could not extract superclass\n"},
            {L"version 2 extends \"nothing", L"Error: Could not extract superclass\n"},
            {L"version 2 extends \"nothing\" Bogus { }", L"Error: Component Bogus does not exist\n"},
            {L"version 2 extends \"nothing\" Needy { }", L"Error: Dependency Test of Needy not satisfied\n"},
            {L"version 2 extends \"nothing\" Test count = 1 }", L"Error: Expected {\n"},
            {L"version 2 extends \"nothing\" Test { count 1 }", L"Error: Expected an '=' after variable count\n"},
            {L"version 2 extends \"nothing\" Test { count =", L"Error: Unexpected end of file\n"},
            {L"version 2 extends \"nothing\" Test { text = \"abc def", L"Error: Unexpected end of file in string literal\n"},
            {L"version 2 extends \"nothing\" Test { count = \"x\" }", L"Error: Variable count does not exist or is not of type string\n"},
            {L"version 2 extends \"nothing\" Test { count = true }", L"Error: Variable count does not exist or is not of type bool\n"},
            {L"version 2 extends \"nothing\" Test { count = 1.0 }", L"Error: Variable count does not exist or is not of type float\n"},
            {L"version 2 extends \"nothing\" Test { speed = 1 }", L"Error: Variable speed does not exist or is not of type int\n"},
            {L"version 2 extends \"nothing\" Test { count = TRUE }", L"Error: Unknown literal type\n"},
            {L"version 2 extends \"nothing\" Test { speed = x.5 }", L"Error: Unknown literal type\n"},
            {L"version 2 extends \"nothing\" Test { count = 3", L"Error: Expected an '=' after variable \n"},
            {L"version 2 extends \"nothing\" Test { _stringx = \"a\" }", L"Error: Variable _stringx does not exist or is not of type string\n"},
            {L"version 2 extends \"nothing\" Positioned { blocking = 1 }", L"Error: Variable blocking does not exist or is not of type int\n"},
        };
        int n = 0;
        for (const ParseErrorCase& c : cases)
        {
            // A new path for each row, Metadata/Bad0 onwards, keeps the rows from sharing a type.
            const std::wstring path = L"Metadata/Bad" + std::to_wstring(n++);
            // Registered because a listed path may lack its "otc" file; otherwise that missing
            // file could be an error of its own.
            Known(path);
            env.AddFile(path + L".ot", c.file);
            EXPECT_EQ(LoadError(path), c.message) << Utility::ToNarrowString(c.file);
        }
    }

    TEST_F(ObjectTypeTest, MissingFilesOfNonVirtualTypesFail)
    {
        // Both files are missing here, and the error names the "ot" one: that kind is looked at
        // first.
        EXPECT_EQ(LoadError(L"Metadata/Missing"), L"Error: Metadata/Missing.ot is non-virtual and does not have a physical file\n");
        // Known, with an "ot" file but no "otc" file: the client kind is skipped.
        Known(L"Metadata/OnlyOt");
        env.AddType(L"Metadata/OnlyOt", L"Test { count = 4 }");
        // The temporary handle lives until the end of the full expression, which is long enough to
        // read count from the type.
        EXPECT_EQ(Component(env.Load(L"Metadata/OnlyOt"), "Test").count, 4);
        // Unknown, with an "ot" file: the missing "otc" file fails.
        env.AddType(L"Metadata/Unlisted", L"");
        EXPECT_EQ(LoadError(L"Metadata/Unlisted"), L"Error: Metadata/Unlisted.otc is non-virtual and does not have a physical file\n");
    }

    TEST_F(ObjectTypeTest, ErrorsOfBaseTypesCarryTheChain)
    {
        for (const wchar_t* path : {L"Metadata/A", L"Metadata/B", L"Metadata/C"})
            Known(path);
        env.AddType(L"Metadata/A", L"", L"Metadata/B");
        env.AddType(L"Metadata/B", L"", L"Metadata/C");
        env.AddType(L"Metadata/C", L"Test { count = oops }");
        // The innermost error comes first, and each level adds the base it was loading as the
        // error passes outwards: C, then B. A is not in the text because it is the type asked for,
        // and the exception carries it as its name.
        EXPECT_EQ(LoadError(L"Metadata/A"), L"Error: Unknown literal type\n"
                                            L"\nAbove errors are from base class: Metadata/C\n"
                                            L"\nAbove errors are from base class: Metadata/B\n");
    }

    // A base chain that comes back to a type it passed through is an error naming the chain, not
    // a recursion until the stack runs out.
    TEST_F(ObjectTypeTest, CyclicBaseChainsAreTypeErrors)
    {
        for (const wchar_t* path : {L"Metadata/Self", L"Metadata/Ping", L"Metadata/Pong"})
            Known(path);
        env.AddType(L"Metadata/Self", L"", L"Metadata/Self");
        env.AddType(L"Metadata/Ping", L"", L"Metadata/Pong");
        env.AddType(L"Metadata/Pong", L"", L"Metadata/Ping");
        // A virtual type standing in for itself, as a monster variety whose base type is its own id.
        Game::GetGameObjectRegister()->Insert(L"Metadata/Variety", L"Metadata/Variety");

        // The chain is written from the type asked for to its second appearance. The lines after
        // it come from unwinding one base level each, so the self-reference has one and the pair
        // Ping and Pong has two, the innermost first.
        EXPECT_EQ(LoadError(L"Metadata/Self"), L"Error: The base types of Metadata/Self form a cycle: Metadata/Self -> Metadata/Self\n"
                                               L"\nAbove errors are from base class: Metadata/Self\n");
        EXPECT_EQ(LoadError(L"Metadata/Ping"), L"Error: The base types of Metadata/Ping form a cycle: Metadata/Ping -> Metadata/Pong -> Metadata/Ping\n"
                                               L"\nAbove errors are from base class: Metadata/Ping\n"
                                               L"\nAbove errors are from base class: Metadata/Pong\n");
        EXPECT_EQ(LoadError(L"Metadata/Variety"), L"Error: The base types of Metadata/Variety form a cycle: Metadata/Variety -> Metadata/Variety\n"
                                                  L"\nAbove errors are from base class: Metadata/Variety\n");
        // Nothing of the failed loads stays behind: a sound type still loads afterwards.
        env.AddType(L"Metadata/Self", L"Test { count = 3 }");
        EXPECT_EQ(Component(env.Load(L"Metadata/Self"), "Test").count, 3);
    }

    TEST_F(ObjectTypeTest, ExtendsChainsInheritAndOverride)
    {
        Known(L"Metadata/Base");
        Known(L"Metadata/Derived");
        // The values to follow: object_size 3 is stored as 2, scale 150 as 1.5, and the run of
        // spaces in the text shrinks to a single one. speed and text are not set again by the
        // derived type, so they must come through from here.
        env.AddType(L"Metadata/Base", L"Positioned { object_size = 3 scale = 150 }\nTest { count = 1 speed = 2.5 text = \"a   b\" }");
        // Needy requires Test, which is satisfied by the block above it. "True" is accepted as
        // well as "true", though "TRUE" is not, and 12abc is read as the integer 12 with the
        // letters dropped.
        env.AddType(L"Metadata/Derived", L"Test { count = 2 flag = True }\nOther { text = \"\" count = 12abc }\nNeedy { }", L"Metadata/Base");
        env.AddType(L"Metadata/Derived", L"Client { flag = true }", L"nothing", L"otc");
        const auto type = env.Load(L"Metadata/Derived");
        const Game::GameObjectType& t = type->GetType();
        // Positioned and Test keep the places the base gave them, Other and Needy follow, and
        // Client comes last because the "otc" file is read after the "ot" file. Only the first
        // four are counted as networked.
        ASSERT_EQ(t.GetComponentCount(), 5u);
        EXPECT_EQ(t.FindComponent("Positioned"), 0);
        EXPECT_EQ(t.FindComponent("Test"), 1);
        EXPECT_EQ(t.FindComponent("Client"), 4);
        EXPECT_EQ(t.GetNetworkedCount(), 4u);
        EXPECT_EQ(t.GetPositionedType().sizeMinusOne, 2);
        EXPECT_FLOAT_EQ(t.GetPositionedType().scale, 1.5f);
        const TestType& test = Component(type, "Test");
        EXPECT_EQ(test.count, 2);
        EXPECT_FLOAT_EQ(test.speed, 2.5f);
        EXPECT_TRUE(test.flag);
        EXPECT_EQ(test.text, L"a b");
        EXPECT_EQ(Component(type, "Other").text, L"");
        EXPECT_EQ(Component(type, "Other").count, 12);
        EXPECT_TRUE(Component(type, "Client").flag);
        // Every level completes its components with its own path, the most derived last.
        EXPECT_EQ(test.dataRows, (std::vector<std::wstring>{L"Metadata/Base", L"Metadata/Derived"}));
        EXPECT_EQ(Component(type, "Needy").dataRows, (std::vector<std::wstring>{L"Metadata/Derived"}));
        EXPECT_EQ(Component(type, "Client").dataRows, (std::vector<std::wstring>{L"Metadata/Derived"}));
    }

    TEST_F(ObjectTypeTest, VirtualTypesReadTheirParentsFilesAndTheirOwnRows)
    {
        Known(L"Metadata/Chests/Chest");
        env.AddType(L"Metadata/Chests/Chest", L"Test { count = 7 }");
        // Gold has no file of its own. The second argument names the type whose files stand in for
        // it, which makes it virtual and keeps the missing file from being an error.
        Game::GetGameObjectRegister()->Insert(L"Metadata/Chests/Gold", L"Metadata/Chests/Chest");
        const auto type = env.Load(L"Metadata/Chests/Gold");
        const TestType& test = Component(type, "Test");
        EXPECT_EQ(test.count, 7);
        // The parent's level is completed with the parent's path and Gold's with its own, so a row
        // for Gold can still override what the parent's row set.
        EXPECT_EQ(test.dataRows, (std::vector<std::wstring>{L"Metadata/Chests/Chest", L"Metadata/Chests/Gold"}));
        // The key is made from the type's own path, not from the path its files were read from;
        // otherwise all chests would share one key.
        EXPECT_EQ(type->GetType().GetPathKey(), Game::HashTypePath(L"Metadata/Chests/Gold"));
    }

    TEST_F(ObjectTypeTest, TemporaryStringsKeepUnclaimedStringVariables)
    {
        Known(L"Metadata/Strings");
        env.AddType(L"Metadata/Strings", L"Test { _string2 = \"two words\" _string0 = \"x\" }");
        env.Load(L"Metadata/Strings");
        // The digit after _string is the position in the list, whatever the order in the file:
        // _string2 makes the list three long, _string0 fills the front and the unset place 1 stays
        // empty. TypeEnvironment clears the list when it goes, so earlier tests leave nothing in
        // it.
        EXPECT_EQ(Game::TemporaryStrings(), (std::vector<std::wstring>{L"x", L"", L"two words"}));
    }

    TEST_F(ObjectTypeTest, BaseEventsDecidesSideAndSerialisation)
    {
        Known(L"Metadata/Plain");
        Known(L"Metadata/ClientOnly");
        Known(L"Metadata/Both");
        env.AddType(L"Metadata/Plain", L"");
        env.AddType(L"Metadata/ClientOnly", L"BaseEvents { client_only = true no_serialise = true }");
        env.AddType(L"Metadata/Both", L"BaseEvents { server_only = true client_only = true }");
        const auto plain = env.Load(L"Metadata/Plain");
        EXPECT_TRUE(plain->GetType().IsSerialised());
        EXPECT_EQ(plain->GetType().GetSide(), 0u);
        const auto clientOnly = env.Load(L"Metadata/ClientOnly");
        EXPECT_FALSE(clientOnly->GetType().IsSerialised());
        EXPECT_EQ(clientOnly->GetType().GetSide(), 1u);
        // server_only is read first, so client_only is the setting that fails. The name check is
        // off because this test looks only at the text.
        EXPECT_EQ(LoadError(L"Metadata/Both", false), L"Can't set client_only because object was already server_only");
    }

    TEST(ObjectTypeLimits, TheTwoHundredFiftySixthComponentFails)
    {
        // Filled completely before the first c_str() is taken, since a growing vector moves its
        // strings and would leave earlier pointers dangling. Being static, the names also outlive
        // the type, and starting at the current size makes a repeated run add nothing.
        static std::vector<std::string> names;
        for (int i = names.size(); i < 256; ++i)
            names.push_back(std::string("C").append(std::to_string(i)));
        Game::ObjectType type(L"Metadata/Many");
        TestFactory* none = nullptr;
        (void)none;
        for (int i = 0; i < 255; ++i)
            type.AddComponentType(std::make_unique<TestType>(type), names[static_cast<std::size_t>(i)].c_str());
        EXPECT_EQ(type.GetComponentCount(), 255u);
        try
        {
            // Index 255 is the 256th component. The limit is 255, and the count checked below
            // shows that the refused component leaves the type as it was.
            type.AddComponentType(std::make_unique<TestType>(type), names[255].c_str());
            FAIL() << "no error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Too many components in object");
        }
        EXPECT_EQ(type.GetComponentCount(), 255u);
    }

    TEST(ObjectTypeKeys, TypeKeysHashTheLowBytesAndLinkTagsBothBytes)
    {
        // U+0141 has the low byte of 'A': type keys cannot tell them apart, link tags can.
        EXPECT_EQ(Game::HashTypePath(L"Metadata/\u0141"), Game::HashTypePath(L"Metadata/A"));
        // Type keys use one byte of each character, so U+0141 and 'A' both give 0x41. Link tags
        // take two, 41 01 against 41 00, and so differ.
        EXPECT_NE(Game::MakeLinkTag(L"\u0141"), Game::MakeLinkTag(L"A"));
        // "parent" spelled out as UTF-16 little-endian: 6 characters make 12 bytes. The literal
        // has one more zero at its end, which the length of 12 leaves out of the hash.
        const char parent[] = "p\0a\0r\0e\0n\0t\0";
        EXPECT_EQ(Game::ParentLinkTag(), Utility::MurmurHash2Seed0(12, parent));
        // The same word as a type path is hashed over 6 bytes, one for each character, so a type
        // key and a link tag of one text are not interchangeable.
        EXPECT_EQ(Game::HashTypePath(L"parent"), Utility::MurmurHash2(6, "parent", 0));
        EXPECT_EQ(Game::MakeLinkTag(L""), 0u);
    }

    TEST(ObjectTypeIndexTest, InsertingAPathTwiceKeepsOneEntryWithTheLaterParent)
    {
        Game::ObjectTypeIndex index;
        const std::wstring a = L"Metadata/A", b = L"Metadata/B", p1 = L"P1", p2 = L"P2";
        index.Insert(&a, &p1);
        index.Insert(&b, nullptr);
        index.Insert(&a, &p2);
        ASSERT_EQ(index.Entries().size(), 2u);
        // The entries are kept in ascending key order, which depends on the hashes and not on the
        // order of insertion.
        EXPECT_LT(index.Entries()[0].key, index.Entries()[1].key);
        // Compares addresses: the index stores the pointers it is given instead of copying the
        // strings, so a caller has to keep those strings alive while the entry is used.
        EXPECT_EQ(index.Find(Game::HashTypePath(a))->parentPath, &p2);
        index.Erase(std::wstring_view(a));
        EXPECT_EQ(index.Find(Game::HashTypePath(a)), nullptr);
    }

    // A name has one slot in the registry. The later factory takes it over, and destroying either
    // factory empties it, so second is still alive at the end but can no longer be found by name.
    TEST(ComponentRegistryTest, ASecondFactoryReplacesTheFirstAndEitherRemovesTheName)
    {
        Game::ComponentRegistry registry;
        auto first = std::make_unique<TestFactory>(registry, "Same");
        auto second = std::make_unique<TestFactory>(registry, "Same");
        EXPECT_EQ(registry.Find("Same"), second.get());
        first.reset();
        EXPECT_EQ(registry.Find("Same"), nullptr);
    }
}

namespace
{
    TEST(GameObjectRegisterTest, TablesThenTheRegisterFileFillTheIndex)
    {
        TypeEnvironment env;
        const auto chests = Data::GetChestsTable();
        ASSERT_FALSE(chests->Rows().empty());
        const std::wstring chest(chests->Rows()[0].Id());
        const auto varieties = Data::GetMonsterVarietiesTable();
        ASSERT_FALSE(varieties->Rows().empty());
        const std::wstring variety(varieties->Rows()[0].Id());
        const std::wstring longPath(300, L'x');
        // Line breaks, tabs and spaces all separate paths. The long one has 300 characters and is
        // cut after 254, which leaves a second path of 300 - 254 = 46; the chest's path repeats
        // one that the table already supplied.
        env.AddFile(Game::GameObjectRegister::ResourcePath, L"Metadata/Listed\r\n\t" + longPath + L" " + chest);
        Resource::Manager cache;
        // A separate register with its own cache, built after the file text was set. The
        // environment took its register while that file was still empty, so it would not show
        // these paths.
        Game::GameObjectRegister reg(Game::GameObjectRegister::ResourcePath, cache);
        auto entry = [&reg](const std::wstring& path) { return reg.GetIndex().Find(Game::HashTypePath(path)); };
        ASSERT_NE(entry(L"Metadata/Listed"), nullptr);
        EXPECT_EQ(*entry(L"Metadata/Listed")->parentPath, L"");
        // A token longer than 254 characters makes several paths.
        ASSERT_NE(entry(longPath.substr(0, 254)), nullptr);
        ASSERT_NE(entry(longPath.substr(254)), nullptr);
        EXPECT_EQ(entry(longPath.substr(254))->path->size(), 46u);
        // The register file, read last, takes the chest row's path over with an empty base.
        EXPECT_EQ(*entry(chest)->parentPath, L"");
        ASSERT_NE(entry(variety), nullptr);
        // A monster variety gets the object type of its table row as its parent, while chest rows
        // share Metadata/Chests/Chest, as the check on the second row shows.
        EXPECT_EQ(*entry(variety)->parentPath, std::wstring(varieties->Rows()[0].ObjectType()));
        if (chests->Rows().size() > 1)
        {
            const std::wstring second(chests->Rows()[1].Id());
            EXPECT_EQ(*entry(second)->parentPath, L"Metadata/Chests/Chest");
        }
        // An unknown hash gives an empty handle and not an exception.
        EXPECT_FALSE(reg.FindTypeByHash(0x12345678u));
    }

    TEST(GameObjectRegisterTest, MonsterLevelTypesAreAddedOnce)
    {
        TypeEnvironment env;
        const auto varieties = Data::GetMonsterVarietiesTable();
        const Data::MonsterVarieties_Row& row = varieties->Rows()[0];
        const std::wstring base(row.ObjectType());
        Game::GetGameObjectRegister()->Insert(base, L"");
        env.AddType(base, L"Test { count = 9 }");
        Game::GameObjectRegisterHandle reg = Game::GetGameObjectRegister();
        // Static because the lambda must have no captures to become a plain function pointer,
        // which the unary plus forces. The assignment after it matters when the test is run again
        // in one process, since the initialiser runs only once.
        static int added = 0;
        added = 0;
        reg->typeAddedEvent.Subscribe(+[](const Data::RowReference&) { ++added; });
        const Data::RowReference variety = Data::GetMonsterVarietiesRow(0, varieties);
        // The level becomes part of the path, so level 12 of a variety is cached as its id
        // followed by "@12". The second request finds that type and raises no event, while level
        // 13 further down is a new type and raises one more.
        const auto first = reg->GetMonsterLevelType(variety, 12);
        const auto second = reg->GetMonsterLevelType(variety, 12);
        EXPECT_EQ(added, 1);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->Path(), std::wstring(row.Id()) + L"@12");
        // Test has index 1 although the file lists nothing before it: place 0 is already taken in
        // a loaded type.
        EXPECT_EQ(static_cast<TestType&>(first->GetType().GetComponentType(1)).count, 9);
        reg->GetMonsterLevelType(variety, 13);
        EXPECT_EQ(added, 2);
        EXPECT_THROW(reg->GetMonsterLevelType(Data::RowReference(), 1), std::invalid_argument);
    }

    // Metadata files in which one type's file is listed but cannot be opened any more.
    class VanishingFile : public Game::MetadataFiles
    {
    public:
        explicit VanishingFile(Game::MetadataFiles& rest) : rest_(rest) {}
        // Claiming that the file exists gets the loader past its check for a physical file, so
        // that the failure comes from Open. MemoryFiles alone cannot produce this: a path it does
        // not hold is reported as absent from the start.
        bool Exists(const std::wstring& path) override { return path == L"Metadata/Renamed.ot" || rest_.Exists(path); }
        std::unique_ptr<std::wistream> Open(const std::wstring& path) override
        {
            if (path == L"Metadata/Renamed.ot")
                throw File::FileNotFound(path, File::ErrorFileNotFound);
            return rest_.Open(path);
        }

    private:
        Game::MetadataFiles& rest_;
    };

    TEST(ObjectTypeReplacementTest, AMissingTypeFileIsTakenFromItsReplacementNameWhileTheTableIsActive)
    {
        TypeEnvironment env;
        for (const wchar_t* path : {L"Metadata/Renamed", L"Metadata/NewName"})
            Game::GetGameObjectRegister()->Insert(path, L"");
        env.AddType(L"Metadata/NewName", L"Test { count = 6 }");
        VanishingFile files(env.files);
        Game::SetMetadataFiles(&files);
        Resource::SetReplacedName(L"Metadata/Renamed", L"Metadata/NewName");
        // The replacement table is shared by the whole process. Undoing it in a destructor also
        // covers the early return of a failed ASSERT, and an empty new name takes the entry out
        // again.
        struct Restore
        {
            ~Restore()
            {
                Resource::SetReplacementTableActive(false);
                Resource::SetReplacedName(L"Metadata/Renamed", L"");
            }
        } restore;

        // Inactive (as the program starts): the missing file is the error.
        EXPECT_THROW(Game::GetObjectType(L"Metadata/Renamed"), File::FileNotFound);
        Game::GameObjectTypeHandle none;
        EXPECT_FALSE(Game::GameObjectTypeResource::LoadReplacement(L"Metadata/Renamed", none, Resource::Manager::GetGlobal()));
        EXPECT_FALSE(none);

        Resource::SetReplacementTableActive(true);
        const Game::GameObjectTypeHandle type = Game::GetObjectType(L"Metadata/Renamed");
        ASSERT_TRUE(type);
        // The type keeps the path it was really loaded from, so code that compares paths sees the
        // new name and not the one asked for.
        EXPECT_EQ(type->Path(), L"Metadata/NewName");
        EXPECT_EQ(static_cast<TestType&>(type->GetType().GetComponentType(1)).count, 6);
        // Asked again, the same replacement comes from the cache.
        EXPECT_EQ(Game::GetObjectType(L"Metadata/Renamed"), type);
        // A path without a replacement still fails with the missing file.
        Resource::SetReplacedName(L"Metadata/Renamed", L"");
        // The handle above still keeps the replacement type alive, and yet the old path fails: the
        // cached type is reached only through the table entry.
        EXPECT_THROW(Game::GetObjectType(L"Metadata/Renamed"), File::FileNotFound);
        // The wrapper is destroyed before env, so the global pointer has to go back to env's own
        // files while both still exist.
        Game::SetMetadataFiles(&env.files);
    }

    // Whichever flag is written first decides how the two are combined, so the same pair of flags
    // in another order gives a different test. A type without flags gives its objects no test at
    // all, and a caller has to check for null before using it.
    TEST(BaseEventsTest, QuestFlagsChooseTheSerialisationTest)
    {
        TypeEnvironment env;
        const auto names = Data::QuestFlagNames();
        ASSERT_GE(names.size(), 2u);
        const std::wstring a(names[0].name), b(names[1].name);
        const std::uint32_t flagA = static_cast<std::uint32_t>(Data::FindQuestFlag(a));
        const std::uint32_t flagB = static_cast<std::uint32_t>(Data::FindQuestFlag(b));
        for (const wchar_t* path : {L"Metadata/StopFirst", L"Metadata/StartFirst", L"Metadata/BadFlag", L"Metadata/NoFlags"})
            Game::GetGameObjectRegister()->Insert(path, L"");
        env.AddType(L"Metadata/StopFirst", L"BaseEvents { serialisation_stop_flag = \"" + b + L"\" serialisation_start_flag = \"" + a + L"\" }");
        env.AddType(L"Metadata/StartFirst", L"BaseEvents { serialisation_start_flag = \"" + a + L"\" serialisation_stop_flag = \"" + b + L"\" }");
        env.AddType(L"Metadata/BadFlag", L"BaseEvents { serialisation_start_flag = \"NoSuchFlag\" }");
        env.AddType(L"Metadata/NoFlags", L"");
        TestWorld world;
        Game::GameObject* stopFirst = world.ConstructGameObject(env.Load(L"Metadata/StopFirst"));
        Game::GameObject* startFirst = world.ConstructGameObject(env.Load(L"Metadata/StartFirst"));
        EXPECT_EQ(world.ConstructGameObject(env.Load(L"Metadata/NoFlags"))->serialisationTest, nullptr);
        ASSERT_NE(stopFirst->serialisationTest, nullptr);
        ASSERT_NE(startFirst->serialisationTest, nullptr);
        // The player component is built by hand on a plain object, because the tests need only
        // something that carries quest flags.
        Game::GameObject* holder = world.ConstructGameObject(env.Load(L"Metadata/NoFlags"));
        Game::Components::Player player(*holder);
        // Neither flag: "not has(stop) or has(start)" holds, "has(start) and not has(stop)" does not.
        EXPECT_TRUE(stopFirst->serialisationTest(*stopFirst, player));
        EXPECT_FALSE(startFirst->serialisationTest(*startFirst, player));
        // Flag n is bit n - 1 of the player's set.
        player.SetQuestFlag(flagA, true);
        // With only the start flag set, "has(start) and not has(stop)" becomes true.
        EXPECT_TRUE(startFirst->serialisationTest(*startFirst, player));
        player.SetQuestFlag(flagB, true);
        // With both flags set the two forms differ again: the stop flag ends the start-first form,
        // while in the stop-first form the start flag alone is enough to hold it true.
        EXPECT_FALSE(startFirst->serialisationTest(*startFirst, player));
        EXPECT_TRUE(stopFirst->serialisationTest(*stopFirst, player));
        try
        {
            env.Load(L"Metadata/BadFlag");
            FAIL();
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Message(), L"NoSuchFlag is not a valid quest flag");
        }
    }

    TEST(PlaceholderTest, TypePathsExpandTheirPlaceholdersOnce)
    {
        TypeEnvironment env;
        Game::GetGameObjectRegister()->Insert(L"Metadata/Spawner", L"");
        env.AddType(L"Metadata/Spawner", L"");
        TestWorld world;
        Game::GameObject* object = world.ConstructGameObject(env.Load(L"Metadata/Spawner"));
        std::wstring out;
        // Only the first occurrence of a placeholder is replaced, so the second %this% stays in
        // the result as text.
        Game::ExpandTypePlaceholders(L"%this%/%this%/%area%", out, *object);
        EXPECT_EQ(out, L"Metadata/Spawner/%this%/%area%");  // no area: the world's placeholders stay
        world.area = Game::World::AreaDescription{L"Map2Tower", L"Tower", L"Cruel", 2};
        // %difficulty% does not match inside %difficultyname%, because the closing percent sign is
        // part of the name. The area id Map2Tower comes out as "chaos", whereas the id 1_1_town
        // below is used unchanged.
        Game::ExpandTypePlaceholders(L"A%difficulty%_%difficultyname%_%areaname%_%area%", out, *object);
        EXPECT_EQ(out, L"A2_Cruel_Tower_chaos");
        world.area->id = L"1_1_town";
        // The output string still holds the previous result here; the expansion overwrites it and
        // does not append.
        Game::ExpandTypePlaceholders(L"%area%", out, *object);
        EXPECT_EQ(out, L"1_1_town");
    }
}
