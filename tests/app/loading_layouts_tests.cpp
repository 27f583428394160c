// The three loading screens with the UI toolkit's root and loader and the layouts under content/,
// driven through the state stack.
#include "app/loading_states.h"
#include "app/state_manager.h"
#include "data/monster_world_tables.h"
#include "pack/pack_builder.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/ui/recording_device.h"
#include "ui/controls/element.h"
#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace
{
    // Reads a file of the content folder in binary mode, so line ends and the encoding arrive
    // unchanged. A missing file fails the test but still returns, with no bytes, because an ASSERT
    // cannot be used in a function that returns a value.
    std::vector<std::uint8_t> ContentFile(const std::string& relative)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + relative, std::ios::binary);
        EXPECT_TRUE(in) << relative;
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // No root factory is set here, so the states build their own root. The stack is a member and
    // therefore new for each test.
    class LoadingLayouts : public ::testing::Test
    {
    protected:
        // Builds the pack's contents: the sample tables with one area of known name and picture,
        // the tips and the three layouts. The result is a plain collection, so a test can replace
        // or erase entries before it makes the pack.
        static Data::Testing::DataFiles Files()
        {
            auto files = Data::Testing::SampleDataFiles();
            Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
            areas.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"The Grey Coast").Set(L"LoadingScreenImage", L"Art/Loading/Coast.dds");
            files[L"Data/WorldAreas.dat"] = areas.Write();
            // With a single tip, the text on the area screen does not depend on how the tips are
            // shuffled.
            files[L"Metadata/tips.txt"] = Fixtures::Utf16Text(L"Only tip\r\n");
            for (const char* name : {"LoadingScreen.ui", "WaitingState.ui", "AreaLoadingScreen.ui"})
            {
                const std::string path = std::string("Metadata/UI/LoadingState/") + name;
                // Copying character by character into a wide string is enough because these paths
                // are plain ASCII.
                files[std::wstring(path.begin(), path.end())] = ContentFile(path);
            }
            return files;
        }

        // The text the state or the layout gave a label found under the state's root.
        static std::wstring LabelText(States::ScreenState& state, const std::wstring& path)
        {
            States::ScreenControl* control = state.Root().Find(path);
            // Failures come back as text naming the path, so a comparison shows what was missing
            // and the test does not crash on a null pointer.
            if (control == nullptr)
                return L"<not found: " + path + L">";
            auto* label = dynamic_cast<UI::Controls::Standard::Label*>(control->GetElement());
            return label ? label->GetText() : L"<not a label: " + path + L">";
        }

        States::StateManager stack_;
    };

    TEST_F(LoadingLayouts, EachStateLoadsItsLayoutAndFillsItsControls)
    {
        // The pack comes before the states, because entering a state reads its layout and the area
        // table is read from the same files.
        Data::Testing::DataPack pack(Files());

        auto loading = std::make_shared<States::LoadingState>();
        stack_.PushState(loading);
        EXPECT_EQ(LabelText(*loading, L"loadingScreenFrame.loadingTitle"), L"Loading...");
        stack_.FrameMove(0, 16);
        stack_.PopStates(1);
        EXPECT_EQ(loading->Root().Find(L"loadingScreenFrame"), nullptr) << "leaving clears the root";
        // The same state object is entered a second time, so leaving must not use it up.
        stack_.PushState(loading);
        EXPECT_NE(loading->Root().Find(L"loadingScreenFrame"), nullptr) << "entering again loads the layout again";
        stack_.PopStates(1);

        auto waiting = std::make_shared<States::WaitingState>();
        stack_.PushState(waiting);
        ASSERT_NE(waiting->Notice(), nullptr);
        // Compares the elements behind the two controls, so the controls themselves need not be
        // the same object.
        EXPECT_EQ(waiting->Notice()->GetElement(), waiting->Root().Find(L"waitingStateBackgroundFrame.noticeFrame.notice")->GetElement());
        EXPECT_EQ(LabelText(*waiting, L"waitingStateBackgroundFrame.noticeFrame.notice"), L"Contacting Server...");
        stack_.PopStates(1);
        // The notice exists only while the state is entered. Code that holds the state has to ask
        // again and check for null.
        EXPECT_EQ(waiting->Notice(), nullptr);

        auto area = std::make_shared<States::AreaLoadingState>();
        // The area is set before the state is entered, so its name has to be remembered and put
        // into the label once the layout exists.
        area->SetArea((*Data::GetWorldAreasTable())[0]);
        stack_.PushState(area);
        EXPECT_EQ(LabelText(*area, L"loading_screen_area_name"), L"The Grey Coast");
        EXPECT_EQ(LabelText(*area, L"loading_screen_tip_label"), L"Only tip");
        States::ScreenControl* picture = area->Root().Find(L"loading_screen_area_image");
        ASSERT_NE(picture, nullptr);
        // The cast gives null if the layout declares another kind of control under this name,
        // which the next check reports.
        auto* shown = dynamic_cast<UI::Controls::Standard::Picture*>(picture->GetElement());
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(shown->GetImage(), nullptr);
        // Files() adds no texture for this path, so the check is about identity: the control must
        // show the image library's own object for it, not a copy.
        EXPECT_EQ(shown->GetImage(), UI::ImageLibrary::Get().FindTextureImage(L"Art/Loading/Coast.dds"));
        stack_.FrameMove(0, 16);
        EXPECT_FALSE(stack_.HandleWindowMessage(Platform::WindowHandle{}, 0x0200, 0, 0)) << "the layout has no control that takes the pointer";
        stack_.PopStates(1);
    }

    TEST_F(LoadingLayouts, ALayoutThatDoesNotLoadLeavesAnEmptyRoot)
    {
        // Covers two ways to fail: a layout file whose text does not load, and one that is not in
        // the pack at all. Both edits have to be made before the pack is built from the files.
        auto files = Files();
        files[L"Metadata/UI/LoadingState/WaitingState.ui"] = Fixtures::Utf16Text(L"<DEFINITIONS>\nbegin Nope end\n");
        files.erase(L"Metadata/UI/LoadingState/LoadingScreen.ui");
        Data::Testing::DataPack pack(files);

        auto waiting = std::make_shared<States::WaitingState>();
        stack_.PushState(waiting);
        // The state is on the stack and still has no notice, so being entered does not guarantee
        // one.
        EXPECT_EQ(waiting->Notice(), nullptr);
        EXPECT_EQ(waiting->Root().Find(L"waitingStateBackgroundFrame"), nullptr);
        // Updating and leaving must also work with nothing under the root.
        stack_.FrameMove(0, 16);
        stack_.PopStates(1);

        auto loading = std::make_shared<States::LoadingState>();
        stack_.PushState(loading);
        EXPECT_EQ(loading->Root().Find(L"loadingScreenFrame"), nullptr) << "a missing layout file is not fatal";
        stack_.FrameMove(0, 16);
        stack_.PopStates(1);
    }

    // The waiting screen drawn through the stack: its dimming frame and its notice panel reach the
    // device.
    TEST_F(LoadingLayouts, WaitingScreenDrawsThroughTheUIRoot)
    {
        Data::Testing::DataPack pack(Files());
        UITest::RecordingDevice device;
        UI::Renderer2D& renderer = UI::Renderer2D::Get();
        // The reference size equals the back buffer and the scale factor is 1, so the layout is
        // not stretched. ComputeScale works from these values and so follows them.
        renderer.referenceWidth = renderer.backBufferWidth = 800;
        renderer.referenceHeight = renderer.backBufferHeight = 600;
        renderer.uiScaleFactor = 1.0f;
        renderer.ComputeScale();
        auto& manager = Resource::GetDeviceResourceManager();
        // The resource manager learns of the device before the renderer does, and for both
        // creation comes before reset. The renderer's results are asserted, because drawing would
        // mean nothing after a failure.
        manager.OnDeviceCreated(device);
        manager.OnDeviceReset(device);
        renderer.uiSettingsLoaded = true;
        ASSERT_EQ(renderer.OnCreateDevice(device), Platform::kOk);
        ASSERT_EQ(renderer.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);

        auto waiting = std::make_shared<States::WaitingState>();
        stack_.PushState(waiting);
        ASSERT_EQ(device.BeginScene(), Platform::kOk);
        stack_.FrameRender(device, 0, 0);
        device.EndScene();
        // A recorded draw can carry its colours in its vertices or in a separate list, so both are
        // gathered before searching.
        std::vector<std::uint32_t> colours;
        for (const UITest::RecordedDraw& draw : device.draws)
        {
            for (const UI::SpriteVertex& vertex : draw.vertices)
                colours.push_back(vertex.colour);
            colours.insert(colours.end(), draw.userColours.begin(), draw.userColours.end());
        }
        const auto drawn = [&](std::uint32_t colour) { return std::find(colours.begin(), colours.end(), colour) != colours.end(); };
        // The top byte is the alpha: 0xA0 is 160 of 255, so this is black at about 63 percent,
        // which darkens what lies below without hiding it.
        EXPECT_TRUE(drawn(0xA0000000u)) << "the dimming background; draws: " << device.draws.size() << ", colours: " << ::testing::PrintToString(colours);
        // Accepts a colour that is fully opaque and not black. 0xA0000000 fails on its alpha and
        // 0xFF000000 on its colour, so neither the dimming nor plain black can pass for the panel.
        EXPECT_TRUE(std::any_of(colours.begin(), colours.end(), [](std::uint32_t c) { return c >> 24 == 0xFF && (c & 0xFFFFFF) != 0; }))
            << "the notice panel (opaque, its colour in linear light)";
        // The state leaves while the device still exists, so its controls are gone before the
        // device resources are taken down.
        stack_.PopStates(1);

        // Takes down in the opposite order to the setup: the renderer first, then the manager,
        // each told of the loss before the destruction. Unused resources are collected after that.
        renderer.OnLostDevice();
        renderer.OnDestroyDevice();
        manager.OnDeviceLost();
        manager.OnDeviceDestroyed();
        UITest::CollectUnusedResources();
    }
}
