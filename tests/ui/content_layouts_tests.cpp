// The layouts of the sample content: every .ui file under content/ loads, and every error of every
// file is reported at once; the sample screens use every control type the factory knows.
#include "control_fixture.h"
#include "file/input_file_stream.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/collapsable_frame.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/context_menu.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/list_box.h"
#include "ui/controls/standard/progress_bar.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/table.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/text_box.h"
#include "utility/string_conversion.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <typeinfo>

using namespace UI;
using namespace UI::Controls;

namespace
{
    namespace fs = std::filesystem;
    const fs::path kContent = KESTRUNE_CONTENT_DIR;

    std::vector<std::uint8_t> ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::wstring PackPath(const fs::path& file) { return fs::relative(file, kContent).generic_wstring(); }

    // The UI files and 2D art of the sample content, as the sample pack holds them.
    std::vector<Fixtures::PackEntry> ContentEntries(std::vector<std::wstring>& layouts)
    {
        std::vector<Fixtures::PackEntry> entries;
        for (const fs::path& folder : {kContent / "Metadata" / "UI", kContent / "Art" / "2DArt"})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                {
                    entries.emplace_back(PackPath(entry.path()), ReadFile(entry.path()));
                    if (entry.path().extension() == ".ui")
                        layouts.push_back(PackPath(entry.path()));
                }
        std::sort(layouts.begin(), layouts.end());
        return entries;
    }

    // The names of the types registered so far, each with the class it must make.
    const std::pair<const wchar_t*, const std::type_info*> kRegistered[] = {
        {L"Frame", &typeid(Standard::Frame)},
        {L"Label", &typeid(Standard::Label)},
        {L"Picture", &typeid(Standard::Picture)},
        {L"AdvancedLabel", &typeid(Standard::AdvancedLabel)},
        {L"ImageButton", &typeid(Standard::ImageButton)},
        {L"Button", &typeid(Standard::Button)},
        {L"CheckBox", &typeid(Standard::CheckBox)},
        {L"RadioButton", &typeid(Standard::RadioButton)},
        {L"TextBox", &typeid(Standard::TextBox)},
        {L"ScrollableFrame", &typeid(Standard::ScrollableFrame)},
        {L"ListBox", &typeid(Standard::ListBox)},
        {L"ControlListBox", &typeid(Standard::ControlListBox)},
        {L"ComboBox", &typeid(Standard::ComboBox)},
        {L"ProgressBar", &typeid(Standard::ProgressBar)},
        {L"CollapsableFrame", &typeid(Standard::CollapsableFrame)},
        {L"ContextMenu", &typeid(Standard::ContextMenu)},
        {L"Table", &typeid(Standard::Table)},
        {L"TabContainer", &typeid(Standard::TabContainer)},
        {L"AdvancedTextBox", &typeid(Standard::AdvancedTextBox)},
    };

    class ContentLayoutsTest : public UITest::ControlTest
    {
    protected:
        void SetUp() override
        {
            ControlTest::SetUp();
            contentPack = std::make_unique<Fixtures::TestPack>(ContentEntries(layouts));
            contentReader = contentPack->Open();
            File::CurrentPack = contentReader.get();
            ImageLibrary::Get().Clear();
            File::InputFileStream definitions(L"Metadata/UI/ImageDefinitions.txt", File::CurrentPack);
            ImageLibrary::Get().ReadDefinitions(definitions);
            MarkupFormat::ClearTables();
        }
        void TearDown() override
        {
            MarkupFormat::ClearTables();
            ControlTest::TearDown();
        }
        static void Collect(const Element& element, std::set<std::wstring>& types)
        {
            for (const auto& [name, type] : kRegistered)
                if (typeid(element) == *type)
                    types.insert(name);
            for (const Element* child : element.children.Items())
                Collect(*child, types);
        }

        std::vector<std::wstring> layouts;
        std::unique_ptr<Fixtures::TestPack> contentPack;
        std::unique_ptr<File::PackFile> contentReader;
    };
}

TEST_F(ContentLayoutsTest, EverySampleLayoutLoadsAndTogetherTheyUseEveryRegisteredControl)
{
    ASSERT_FALSE(layouts.empty());
    std::wstring errors;
    std::set<std::wstring> used;
    for (const std::wstring& path : layouts)
    {
        UIRoot root;
        try
        {
            root.GetRootControl().LoadLayout(path);
            for (int frame = 0; frame < 3; ++frame)
                root.Update(16);
        }
        catch (const std::exception& error)
        {
            errors += path + L":\n" + Utility::ToWideStringReplacingInvalid(error.what()) + L"\n";
        }
        Collect(root.GetRootControl(), used);
        if (path == L"Metadata/UI/Samples/ControlGallery.ui")
        {
            // What the gallery's properties reached.
            Element* title = root.GetRootControl().children.FindByPath(L"gallery.title");
            Element* ok = root.GetRootControl().children.FindByPath(L"gallery.okButton");
            Element* badge = root.GetRootControl().children.FindByPath(L"gallery.badge");
            ASSERT_TRUE(title && ok && badge);
            EXPECT_EQ(title->GetTextSource()->GetText(), L"Gallery    of controls");
            EXPECT_GT(title->GetWidth(), 100.0f) << "sized to its text";
            EXPECT_EQ(ok->GetTextSource()->GetText(), L"ok");
            EXPECT_EQ(badge->GetRotationProperties()->GetRotation(), 0.5f);
            EXPECT_EQ(badge->GetSize(), (FloatSize{32, 32}));
        }
    }
    EXPECT_TRUE(errors.empty()) << Utility::ToNarrowString(errors);
    for (const auto& [name, type] : kRegistered)
        EXPECT_TRUE(used.contains(name)) << "no sample layout uses " << Utility::ToNarrowString(name);
}

TEST_F(ContentLayoutsTest, TheFactoryCreatesEveryControlRegisteredSoFar)
{
    std::set<std::wstring> known;
    for (const auto& [name, type] : kRegistered)
    {
        std::unique_ptr<Element> control(ControlFactory::Create(name));
        ASSERT_NE(control, nullptr) << Utility::ToNarrowString(name);
        EXPECT_TRUE(typeid(*control) == *type) << Utility::ToNarrowString(name);
        EXPECT_EQ(control->GetParent(), nullptr);
        EXPECT_EQ(control->GetUIRoot(), nullptr);
        known.insert(name);
    }
    // Every other name in the table belongs to a test's own doubles, never to an unlisted control.
    for (const auto& [name, creator] : ControlFactory::GetMap())
        if (!known.contains(name))
        {
            EXPECT_TRUE(name.find(L"Double") != std::wstring::npos || name.find(L"Probe") != std::wstring::npos)
                << "unlisted type " << Utility::ToNarrowString(name);
        }
    EXPECT_FALSE(ControlFactory::Exists(L"LayoutFrame"));
    EXPECT_FALSE(ControlFactory::Exists(L"FlowFrame"));
    EXPECT_FALSE(ControlFactory::Exists(L"ThemedLabel"));
    EXPECT_FALSE(ControlFactory::Exists(L"InGamePanel"));
    EXPECT_FALSE(ControlFactory::Exists(L"ButtonBase"));
    for (const wchar_t* codeOnly : {L"Slider", L"Scrollbar", L"ColourSwatchGrid", L"Timer", L"Animator", L"TabButton", L"TabList"})
        EXPECT_FALSE(ControlFactory::Exists(codeOnly)) << Utility::ToNarrowString(codeOnly);
}
