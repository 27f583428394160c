#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

#include "data/item_presentation_tables.h"
#include "data/item_type_register.h"
#include "data/monster_type_tables.h"
#include "game/client/render_item.h"
#include "items/base.h"
#include "item_test_support.h"
#include "pack/pack_builder.h"
#include "tests/fixtures/data/table_writer.h"
#include "utility/log.h"

namespace
{
    using Data::Testing::FieldValue;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;

    // The item fixture's data with sounds and icons: identities Look1 (drop sound Drop1) and Look3
    // (Drop3) name sounds, Look2 and Look4 none; each has an icon file. Sound row 0 is the sample's
    // "Clink", the flask's own sound.
    Data::Testing::DataFiles RenderItemData()
    {
        Data::Testing::DataFiles files = ItemsTest::ItemDataFiles();
        {
            TableWriter t(Data::SoundEffects_Row::kLayout);
            t.AddRow().Set(L"Id", L"Clink").Set(L"Path", L"Audio/Clink.ogg");
            t.AddRow().Set(L"Id", L"Drop1").Set(L"Path", L"Audio/Drop1.ogg");
            t.AddRow().Set(L"Id", L"Drop3").Set(L"Path", L"Audio/Drop3.ogg");
            files[t.Layout().Path()] = t.Write();
        }
        {
            TableWriter t(Data::ItemVisualIdentity_Row::kLayout);
            for (unsigned i = 1; i <= 4; ++i)
            {
                const std::wstring look = L"Look" + std::to_wstring(i);
                auto row = t.AddRow().Set(L"Id", FieldValue{look}).Set(L"ImageDetails", FieldValue{L"Art/2DItems/" + look + L".txt"})
                               .Set(L"AnimatedObject", FieldValue{L"Art/Items/" + look + L".ao"}).Set(L"Number", i);
                if (i == 1)
                    row.Set(L"Sound", Ref{1});
                if (i == 3)
                    row.Set(L"Sound", Ref{2});
                files[L"Art/2DItems/" + look + L".txt"] = Fixtures::Utf16Text(L"version 1\nimage \"Art/2DItems/" + look + L".dds\" 0\n");
            }
            // Look5 names a picture file that is not there, Look6 none at all.
            t.AddRow().Set(L"Id", FieldValue{L"Look5"}).Set(L"ImageDetails", FieldValue{L"Art/2DItems/Gone.txt"}).Set(L"Number", 5);
            t.AddRow().Set(L"Id", FieldValue{L"Look6"}).Set(L"Number", 6);
            files[t.Layout().Path()] = t.Write();
        }
        return files;
    }

    // The item world with the client kind "otc" installed and RenderItem sections for the ring and
    // the flask (both with Base) and the plain item (without).
    class RenderItemTest : public ::testing::Test
    {
    protected:
        RenderItemTest()
        {
            for (const wchar_t* path : {ItemsTest::kRing, ItemsTest::kFlask, ItemsTest::kPlain})
                world.files.files[std::wstring(path) + L".otc"] = L"version 2\r\nextends \"nothing\"\r\n\r\nRenderItem\r\n{\r\n}\r\n";
        }

        static std::wstring PathOf(const ::Resource::Handle<Audio::SoundBuffer>& sound) { return sound ? sound->Path() : L"<none>"; }
        static std::wstring PathOf(const ::Resource::Handle<UI::ImageDetails>& icon) { return icon ? icon->Path() : L"<none>"; }

        ItemsTest::ItemWorld world{RenderItemData()};
        Items::RegisterClientItemKind clientKind;
    };

    TEST_F(RenderItemTest, TheTypeTakesItsSoundsFromTheBaseItemTypeRow)
    {
        const auto plain = Items::GetItemType(ItemsTest::kRing);
        const auto* plainRender = plain->FindComponentType<Items::RenderItemType>();
        ASSERT_NE(plainRender, nullptr);
        EXPECT_EQ(PathOf(plainRender->GetDropSound()), L"Audio/Drop1.ogg") << "through the row's visual identity";
        EXPECT_EQ(PathOf(plainRender->GetUseSound()), L"<none>") << "the row names no sound of its own";
        EXPECT_EQ(plain->GetSerialisedCount() + 1, plain->GetComponentCount()) << "the client component is never on the wire";

        const auto flask = Items::GetItemType(ItemsTest::kFlask);
        const auto* flaskRender = flask->FindComponentType<Items::RenderItemType>();
        ASSERT_NE(flaskRender, nullptr);
        EXPECT_EQ(PathOf(flaskRender->GetUseSound()), L"Audio/Clink.ogg");
        EXPECT_EQ(PathOf(flaskRender->GetDropSound()), L"Audio/Drop1.ogg");

        // The type takes no parameters.
        Game::ObjectType owner(L"Metadata/Probe");
        Items::RenderItemType probe(owner);
        EXPECT_FALSE(probe.SetInt("volume", 1));
        EXPECT_FALSE(probe.SetFloat("volume", 1.0f));
        EXPECT_FALSE(probe.SetBool("volume", true));
        EXPECT_FALSE(probe.SetString("icon", L"x"));
    }

    // Each identity brings its icon; its sound becomes the drop sound, and an identity without one
    // clears the type's; the use sound stays the type's.
    TEST_F(RenderItemTest, AVisualIdentityReplacesIconAndDropSound)
    {
        const auto item = world.Make(ItemsTest::kFlask);
        auto* render = item->GetComponent<Items::RenderItem>();
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(PathOf(render->GetIcon()), L"<none>") << "no identity has arrived yet";
        EXPECT_EQ(PathOf(render->GetDropSound()), L"Audio/Drop1.ogg") << "the type's";

        auto* base = item->GetComponent<Items::Base>();
        base->SetVisualIdentityByKey(3);
        EXPECT_EQ(PathOf(render->GetIcon()), L"Art/2DItems/Look3.txt");
        EXPECT_EQ(PathOf(render->GetDropSound()), L"Audio/Drop3.ogg");

        base->SetVisualIdentityByKey(2);
        EXPECT_EQ(PathOf(render->GetIcon()), L"Art/2DItems/Look2.txt");
        EXPECT_EQ(PathOf(render->GetDropSound()), L"<none>") << "an identity without sound clears the type's";
        EXPECT_EQ(PathOf(render->GetType().GetUseSound()), L"Audio/Clink.ogg") << "the use sound never changes";

        // A second item of the type starts again from the type's drop sound.
        const auto other = world.Make(ItemsTest::kFlask);
        EXPECT_EQ(PathOf(other->GetComponent<Items::RenderItem>()->GetDropSound()), L"Audio/Drop1.ogg");
    }

    // The art is local content: a picture that is missing leaves the item without one (said once
    // per file), never unreadable.
    TEST_F(RenderItemTest, AnIdentityWithoutItsPictureLeavesTheItemWithoutOne)
    {
        const auto item = world.Make(ItemsTest::kFlask);
        auto* render = item->GetComponent<Items::RenderItem>();
        auto* base = item->GetComponent<Items::Base>();
        struct Warnings : Utility::Log
        {
            Warnings() : previous(Utility::CurrentLog) { Utility::CurrentLog = this; }
            ~Warnings() override { Utility::CurrentLog = previous; }
            void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel level, const std::string&, std::uint32_t, const std::wstring&) override
            {
                count += level == Utility::LogLevel::Warn ? 1 : 0;
            }
            Utility::Log* previous;
            int count = 0;
        } warnings;
        const struct
        {
            std::uint32_t key;
            const wchar_t* icon;
            int warnings;
        } cases[] = {{3, L"Art/2DItems/Look3.txt", 0}, {5, L"<none>", 1}, {6, L"<none>", 1}, {3, L"Art/2DItems/Look3.txt", 1}};
        for (const auto& c : cases)
        {
            EXPECT_NO_THROW(base->SetVisualIdentityByKey(c.key)) << c.key;
            EXPECT_EQ(PathOf(render->GetIcon()), c.icon) << c.key;
            EXPECT_EQ(warnings.count, c.warnings) << c.key;
        }
    }

    // Base must come first: a RenderItem section in the client file of a type without Base is
    // rejected, and the item kind "ot" does not know the component.
    TEST_F(RenderItemTest, RenderItemNeedsBaseBeforeIt)
    {
        auto loadError = [](const wchar_t* path) {
            try
            {
                Items::GetItemType(path);
            }
            catch (const std::exception& e)
            {
                return std::string(e.what());
            }
            return std::string("<loaded>");
        };
        EXPECT_NE(loadError(ItemsTest::kPlain).find("Error: Dependency Base of RenderItem not satisfied\n"), std::string::npos);

        const std::wstring ring = std::wstring(ItemsTest::kRing) + L".ot";
        world.files.files[ring] = L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nRenderItem\r\n{\r\n}\r\n";
        world.files.files.erase(std::wstring(ItemsTest::kRing) + L".otc");
        EXPECT_NE(loadError(ItemsTest::kRing).find("Error: Component RenderItem does not exist"), std::string::npos);
    }

    // The kind lives as long as its scope; then item types are read without the client file.
    TEST(RenderItemKind, TheScopeInstallsAndRemovesTheClientKind)
    {
        ItemsTest::ItemWorld world;
        auto kindOf = [](std::wstring_view name) -> const Game::ComponentRegistry* {
            for (const Items::ItemTypeRegister::Kind& kind : Data::GetItemTypeRegister()->Kinds())
                if (kind.name == name)
                    return kind.registry;
            return nullptr;
        };
        {
            Items::RegisterClientItemKind scope;
            ASSERT_EQ(kindOf(L"otc"), &scope.GetRegistry());
            ASSERT_NE(scope.GetRegistry().Find("RenderItem"), nullptr);
        }
        EXPECT_EQ(kindOf(L"otc"), nullptr);
        EXPECT_NE(kindOf(L"ot"), nullptr) << "the item kind stays";
    }
}
