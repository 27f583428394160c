/*
 * Checks the logic of the loading, waiting and area loading states with a fake screen root in
 * place of the UI toolkit. The fixture installs a factory that hands each state a FakeRoot, the
 * state stack or a direct call drives the state, and the tests then read what the fake recorded:
 * layouts loaded, texts, pictures, updates and resets. Tests that need tips or areas also build a
 * small data pack first, since the states read both from it. The last test adds a null device and
 * the real image library to see how a loaded texture changes the picture's size.
 */
#include "app/loading_screen_root.h"
#include "app/loading_states.h"
#include "app/state_manager.h"
#include "data/monster_world_tables.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_writer.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"
#include "tests/renderer/dds_writer.h"
#include "ui/image_library.h"
#include "resource/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace
{
    using ::testing::ElementsAre;

    // A control of the fake layout: the text and picture the states give it.
    struct FakeControl : States::ScreenControl
    {
        void SetText(const std::wstring& value) override { text = value; }
        const std::shared_ptr<const States::ScreenImage>& Image() const override { return image; }
        void SetImage(std::shared_ptr<const States::ScreenImage> value) override { image = std::move(value); }
        // Neither sizing call computes a size. Each leaves a word in the same list, so a test can
        // see which one the state chose, and in what order.
        void SizeToImage() override { sizing.push_back("to image"); }
        void ReapplySize() override { sizing.push_back("again"); }

        std::wstring text;
        std::shared_ptr<const States::ScreenImage> image;
        std::vector<std::string> sizing;
    };

    // A root that "loads" a layout by making the controls the three layouts hold.
    struct FakeRoot : States::ScreenRoot
    {
        // Logs the attempt before it can fail, so loads also counts failed ones. Controls are made
        // only when a path is first loaded: making them again would replace the objects and lose
        // the text and picture already set.
        bool LoadLayoutOnce(const std::wstring& path) override
        {
            loads.push_back(path);
            if (failLoads)
                return false;
            // The same five controls are made whatever the path is, so a state that looks up a
            // control of another layout would not be noticed here.
            if (loaded.insert(path).second)
                for (const wchar_t* name : {L"waitingStateBackgroundFrame", L"waitingStateBackgroundFrame.noticeFrame.notice",
                                            L"loading_screen_area_image", L"loading_screen_area_name", L"loading_screen_tip_label"})
                    controls[name] = std::make_unique<FakeControl>();
            return true;
        }
        // Forgets the loaded paths together with the controls. If the paths stayed, the next entry
        // would find its layout already loaded and get no controls. Pointers from Find or Control
        // are invalid after this.
        void Reset() override
        {
            ++resets;
            loaded.clear();
            controls.clear();
        }
        void Update(float accumulated, float elapsed) override { updates.emplace_back(accumulated, elapsed); }
        void Render() override { ++renders; }
        // Claims a single message number, so a test can tell that the root's answer comes back
        // through the state and the stack.
        bool HandleWindowMessage(Platform::WindowHandle, std::uint32_t message, Platform::WParam, Platform::LParam) override
        {
            return message == 0x100;
        }
        int OnDeviceReset(const Platform::SurfaceDescription&) override { return resetResult; }
        // Gives null for an unknown name, which is also what a state gets after a failed load.
        States::ScreenControl* Find(const std::wstring& path) override
        {
            const auto found = controls.find(path);
            return found == controls.end() ? nullptr : found->second.get();
        }
        // The cast is valid because controls holds nothing but FakeControl objects, and a null
        // result stays null.
        FakeControl* Control(const std::wstring& name) { return static_cast<FakeControl*>(Find(name)); }

        bool failLoads = false;
        int resetResult = 0;
        // A log that Reset leaves alone, unlike loaded, which holds just the paths in effect now.
        std::vector<std::wstring> loads;
        std::set<std::wstring> loaded;
        std::map<std::wstring, std::unique_ptr<FakeControl>> controls;
        int resets = 0;
        int renders = 0;
        std::vector<std::pair<float, float>> updates;
    };

    class LoadingStates : public ::testing::Test
    {
    protected:
        // The factory is shared by the whole program, so it is set before a test creates a state
        // and cleared in TearDown. Otherwise a later test would be given fake roots as well.
        void SetUp() override
        {
            States::SetScreenRootFactory([] { return std::make_unique<FakeRoot>(); });
        }
        void TearDown() override { States::SetScreenRootFactory(nullptr); }

        // Valid only because SetUp makes each root a FakeRoot. The reference lives as long as the
        // state does.
        static FakeRoot& RootOf(States::ScreenState& state) { return static_cast<FakeRoot&>(state.Root()); }

        // The sample tables with two areas that have loading pictures, and the tips file.
        static Data::Testing::DataFiles Files(const std::wstring& tips)
        {
            auto files = Data::Testing::SampleDataFiles();
            Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
            areas.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"The Grey Coast").Set(L"LoadingScreenImage", L"Art/Loading/Coast.dds");
            areas.AddRow().Set(L"Id", L"1_1_town").Set(L"Name", L"Harbour Camp").Set(L"LoadingScreenImage", L"Art/Loading/Camp.dds");
            files[L"Data/WorldAreas.dat"] = areas.Write();
            // Empty text leaves the file out of the pack altogether, which is how a test asks for
            // a missing tips file and not an empty one.
            if (!tips.empty())
                files[L"Metadata/tips.txt"] = Fixtures::Utf16Text(tips);
            return files;
        }

        States::StateManager stack_;
    };

    TEST_F(LoadingStates, NamesFlagsAndLayouts)
    {
        States::LoadingState loading;
        States::WaitingState waiting;
        States::AreaLoadingState area;
        // None of the three stops the updates below it. The two full screens stop the drawing
        // below, while the waiting state lets it go on, so the screen beneath stays visible.
        struct Expected
        {
            States::ScreenState* state;
            const wchar_t* name;
            bool stopUpdate, stopRender, modal;
            const wchar_t* layout;
        };
        for (const Expected& e : {Expected{&loading, L"LoadingState", false, true, false, L"Metadata/UI/LoadingState/LoadingScreen.ui"},
                                  Expected{&waiting, L"WaitingState", false, false, true, L"Metadata/UI/LoadingState/WaitingState.ui"},
                                  Expected{&area, L"AreaLoadingState", false, true, true,
                                           L"Metadata/UI/LoadingState/AreaLoadingScreen.ui"}})
        {
            EXPECT_EQ(e.state->GetName(), e.name);
            EXPECT_EQ(e.state->StopsUpdateBelow(), e.stopUpdate) << e.state->GetName();
            EXPECT_EQ(e.state->StopsRenderBelow(), e.stopRender) << e.state->GetName();
            EXPECT_EQ(e.state->IsModal(), e.modal) << e.state->GetName();
            EXPECT_EQ(e.state->Layout(), e.layout);
        }
    }

    TEST_F(LoadingStates, LoadingStateThroughTheStack)
    {
        auto loading = std::make_shared<States::LoadingState>();
        // The root can be reached before the state is entered, so the test can hold on to it and
        // watch the first load.
        FakeRoot& root = RootOf(*loading);
        stack_.ChangeState(loading);
        EXPECT_THAT(root.loads, ElementsAre(L"Metadata/UI/LoadingState/LoadingScreen.ui"));
        stack_.FrameMove(0, 250);
        stack_.FrameMove(0, 500);
        ASSERT_EQ(root.updates.size(), 2u);
        // The stack counts milliseconds and the root gets seconds: 250 and then 500 add up to
        // 0.75, while the second argument is the last step alone, 0.5.
        EXPECT_FLOAT_EQ(root.updates[1].first, 0.75f) << "accumulated time";
        EXPECT_FLOAT_EQ(root.updates[1].second, 0.5f);

        Platform::NullDevice device(Platform::PresentParameters{});
        // Set to 0 first, so that the 1 read back can only come from drawing the state.
        device.SetRenderState(Platform::kRsSrgbWriteEnable, 0);
        stack_.FrameRender(device, 0, 0);
        EXPECT_EQ(root.renders, 1);
        std::uint32_t srgb = 0;
        device.GetRenderState(Platform::kRsSrgbWriteEnable, srgb);
        EXPECT_EQ(srgb, 1u);
        EXPECT_TRUE(stack_.HandleWindowMessage(0, 0x100, 0, 0));
        EXPECT_FALSE(stack_.HandleWindowMessage(0, 0x101, 0, 0));
        // A negative result from the root is passed on as a failure. A positive one is not, so 7
        // comes back as 0.
        root.resetResult = -5;
        EXPECT_EQ(stack_.OnDeviceReset(device, {}), -5);
        root.resetResult = 7;
        EXPECT_EQ(stack_.OnDeviceReset(device, {}), 0);

        stack_.PopStates(1);
        EXPECT_EQ(root.resets, 1);
    }

    TEST_F(LoadingStates, WaitingStateShowsItsNoticeAndForgetsItsControls)
    {
        auto waiting = std::make_shared<States::WaitingState>();
        FakeRoot& root = RootOf(*waiting);
        stack_.PushState(waiting);
        ASSERT_NE(waiting->Notice(), nullptr);
        EXPECT_EQ(root.Control(L"waitingStateBackgroundFrame.noticeFrame.notice")->text, L"Contacting Server...");
        stack_.PopStates(1);
        // Leaving resets the root, which destroys the controls, so a notice kept by the state
        // would point at freed memory.
        EXPECT_EQ(waiting->Notice(), nullptr);
        EXPECT_EQ(root.resets, 1);

        // A layout that does not load: nothing found, nothing set, the state still updates and draws.
        root.failLoads = true;
        stack_.PushState(waiting);
        EXPECT_EQ(waiting->Notice(), nullptr);
        stack_.FrameMove(0, 16);
        // This is the test's only frame, so the one update recorded belongs to the entry whose
        // layout failed.
        EXPECT_EQ(root.updates.size(), 1u);
    }

    TEST_F(LoadingStates, AreaTipsWalkTheShuffledListAndReshuffleWhenTheyWrap)
    {
        Data::Testing::DataPack pack(Files(L"Tip A\r\nTip B\r\n"));
        auto area = std::make_shared<States::AreaLoadingState>();
        std::uint32_t tick = 1;
        int shuffles = 0;
        // Stands in for the clock that feeds the shuffle. The state asks it once per shuffle, so
        // counting the calls counts the shuffles, and the rising value keeps the runs repeatable.
        area->SetTickSource([&] {
            ++shuffles;
            return tick++;
        });
        FakeRoot& root = RootOf(*area);
        // Looks the label up on each call, because leaving the state destroys the old one.
        const auto shown = [&] { return root.Control(L"loading_screen_tip_label")->text; };

        // The index moves on before a tip is shown. With two tips the first entry shows index 1,
        // the second would reach 2 and so reshuffles and starts at 0, and the third shows index 1
        // without a shuffle.
        stack_.PushState(area);
        EXPECT_EQ(shuffles, 1);
        ASSERT_EQ(area->Tips().size(), 2u);
        EXPECT_EQ(area->CurrentTipIndex(), 1) << "the first shown tip is the one at index 1";
        // Compared with the state's own list, as the order depends on the shuffle and is not fixed
        // here.
        EXPECT_EQ(shown(), area->Tips()[1]);
        stack_.PopStates(1);

        stack_.PushState(area);
        EXPECT_EQ(shuffles, 2) << "wrapping reshuffles";
        EXPECT_EQ(area->CurrentTipIndex(), 0);
        EXPECT_EQ(shown(), area->Tips()[0]);
        stack_.PopStates(1);

        stack_.PushState(area);
        EXPECT_EQ(shuffles, 2);
        EXPECT_EQ(area->CurrentTipIndex(), 1);
        EXPECT_EQ(shown(), area->Tips()[1]);
        // However often the list was shuffled, it must still hold the same tips, with none lost or
        // doubled.
        EXPECT_THAT(area->Tips(), ::testing::UnorderedElementsAre(L"Tip A", L"Tip B"));
    }

    TEST_F(LoadingStates, TipsFileReading)
    {
        const std::wstring longLine(300, L'x');
        // 255 characters is the longest line accepted as a tip.
        const std::wstring limit(255, L'y');
        struct Case
        {
            std::wstring text;
            std::vector<std::wstring> tips;
        };
        // An overlong line ends the reading and is not merely skipped, so "Four" and the last
        // "after" are lost while the tips before them stay. Empty lines are skipped, a line of
        // blanks counts as a tip, and the last line needs no line end.
        const Case cases[] = {
            {L"One\r\nTwo\r\n" + longLine + L"\r\nFour\r\n", {L"One", L"Two"}},
            {L"\r\n\r\nA\r\n   \r\n\nB", {L"A", L"   ", L"B"}},
            {limit + L"\nafter", {limit, L"after"}},
            {limit + L"\r\nafter\r\n", {limit, L"after"}}, // the CR of a CRLF file is no character of the tip
            {limit + L"z\nafter", {}},
            {L"", {}},
        };
        for (const Case& c : cases)
        {
            std::wistringstream stream(c.text);
            EXPECT_EQ(States::ReadTips(stream), c.tips) << c.text.size() << " characters";
        }

        // Through the state: a single tip is shown on every entry.
        Data::Testing::DataPack pack(Files(L"Only tip\r\n"));
        auto area = std::make_shared<States::AreaLoadingState>();
        // With one tip each step runs past the end and wraps back to index 0, so repeated entries
        // cover the wrap as well as the first reading.
        for (int i = 0; i < 3; ++i)
        {
            stack_.PushState(area);
            EXPECT_EQ(RootOf(*area).Control(L"loading_screen_tip_label")->text, L"Only tip");
            stack_.PopStates(1);
        }
    }

    TEST_F(LoadingStates, MissingTipsFailTheFirstEntryOnly)
    {
        Data::Testing::DataPack pack(Files(L""));
        auto area = std::make_shared<States::AreaLoadingState>();
        try
        {
            // Enter is called directly, so the exception reaches this test without passing through
            // the stack.
            area->Enter();
            FAIL() << "a missing tips file must be reported";
        }
        catch (const Resource::Exception& e)
        {
            EXPECT_EQ(e.Name(), L"Metadata/tips.txt");
            EXPECT_EQ(e.Message(), L"Couldn't open file");
        }
        // The second entry must succeed although the file is still missing: the error is reported
        // once, and after that the screen works with no tips and an empty label.
        stack_.PushState(area);
        EXPECT_TRUE(area->Tips().empty());
        EXPECT_EQ(RootOf(*area).Control(L"loading_screen_tip_label")->text, L"");
    }

    TEST_F(LoadingStates, AreaTextsAndPictureComeFromWorldAreas)
    {
        Data::Testing::DataPack pack(Files(L"A tip\r\n"));
        auto areas = Data::GetWorldAreasTable();
        auto area = std::make_shared<States::AreaLoadingState>();
        FakeRoot& root = RootOf(*area);

        // Before the state was ever entered: stored, no control touched.
        area->SetArea((*areas)[0]);
        EXPECT_EQ(area->AreaName(), L"The Grey Coast");
        ASSERT_NE(area->AreaImage(), nullptr);
        EXPECT_EQ(area->AreaImage()->texturePath, L"Art/Loading/Coast.dds");
        // Setting the area must not load the layout by itself. That waits until the state is
        // entered.
        EXPECT_TRUE(root.controls.empty());

        stack_.PushState(area);
        // Both pointers stay good until the state is popped, so they can be used to watch the
        // change of area below.
        FakeControl* name = root.Control(L"loading_screen_area_name");
        FakeControl* picture = root.Control(L"loading_screen_area_image");
        EXPECT_EQ(name->text, L"The Grey Coast");
        EXPECT_EQ(picture->image->texturePath, L"Art/Loading/Coast.dds");
        EXPECT_THAT(picture->sizing, ElementsAre("again")) << "a texture not loaded keeps the control's size";

        // While shown: the new area replaces both; the same image again changes nothing.
        area->SetArea((*areas)[1]);
        EXPECT_EQ(name->text, L"Harbour Camp");
        EXPECT_EQ(picture->image->texturePath, L"Art/Loading/Camp.dds");
        area->SetArea((*areas)[1]);
        // One sizing came from entering and one from the change to the second area. Setting that
        // area again adds none, so the count stays at 2.
        EXPECT_EQ(picture->sizing.size(), 2u);

        stack_.PopStates(1);
        EXPECT_EQ(area->AreaImage(), nullptr) << "leaving drops the picture";
        EXPECT_EQ(area->AreaName(), L"Harbour Camp") << "the name stays";
        // Two lookups of one path give the same shared object. Comparing pointers is therefore
        // enough to tell whether the picture has changed.
        EXPECT_EQ(States::FindTextureImage(L"Art/Loading/Camp.dds"), States::FindTextureImage(L"Art/Loading/Camp.dds"));
    }

    // The picture of an area whose texture loads is the texture's size, and the control is sized to
    // it; a texture the pack lacks is a picture not loaded. A view made before the device existed
    // does not hide the texture once the image library loads it.
    TEST_F(LoadingStates, AreaPictureReportsALoadedTextureAndItsSize)
    {
        auto files = Files(L"A tip\r\n");
        // A picture 64 wide and 32 high: the sides differ, so swapped width and height would be
        // noticed.
        files[L"Art/Loading/Coast.dds"] = DdsWriter::Chain(64, 32, 1, 0xFF336699u);
        Data::Testing::DataPack pack(files);
        auto areas = Data::GetWorldAreasTable();
        // The library is shared by the whole program, so an image left for this path by an earlier
        // test must go first.
        UI::ImageLibrary::Get().Clear();

        // No device yet: the texture cannot be made.
        const auto before = States::FindTextureImage(L"Art/Loading/Coast.dds");
        EXPECT_FALSE(before->textureLoaded);

        Platform::NullDevice device(Platform::PresentParameters{});
        auto& manager = Resource::GetDeviceResourceManager();
        manager.OnDeviceCreated(device);
        manager.OnDeviceReset(device);
        // Drops the image made without a device, so that the next lookup has to make it again, now
        // with a device to load the texture on.
        UI::ImageLibrary::Get().Clear();
        {
            // The inner block ends the life of the state, and of the picture it holds, before the
            // library and the device are taken down.
            auto area = std::make_shared<States::AreaLoadingState>();
            FakeRoot& root = RootOf(*area);
            area->SetArea((*areas)[0]);
            ASSERT_NE(area->AreaImage(), nullptr);
            // before is still held here, so the new view cannot have been given the same address
            // and the comparison is reliable.
            EXPECT_NE(area->AreaImage(), before) << "the library made a new image, and so a new view";
            EXPECT_TRUE(area->AreaImage()->textureLoaded);
            EXPECT_FLOAT_EQ(area->AreaImage()->width, 64.0f);
            EXPECT_FLOAT_EQ(area->AreaImage()->height, 32.0f);
            EXPECT_EQ(States::FindTextureImage(L"Art/Loading/Coast.dds"), area->AreaImage()) << "the same image, the same view";

            stack_.PushState(area);
            FakeControl* picture = root.Control(L"loading_screen_area_image");
            ASSERT_NE(picture, nullptr);
            // With the texture loaded the control takes the picture's size. For a picture not
            // loaded there is no size to take, and the control's own is applied again, as the
            // second area shows.
            EXPECT_THAT(picture->sizing, ElementsAre("to image"));

            // Camp.dds is not in the pack.
            area->SetArea((*areas)[1]);
            EXPECT_FALSE(picture->image->textureLoaded);
            EXPECT_THAT(picture->sizing, ElementsAre("to image", "again"));
            stack_.PopStates(1);
        }
        // The library lets go of its images first, then the manager hears of the loss and the
        // destruction of the device, and the collection comes last, when those holders are gone.
        UI::ImageLibrary::Get().Clear();
        manager.OnDeviceLost();
        manager.OnDeviceDestroyed();
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
    }
}
