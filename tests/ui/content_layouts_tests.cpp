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
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/list_box.h"
#include "ui/controls/standard/progress_bar.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/table.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/text_box.h"
#include "utility/string_conversion.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <typeinfo>

using namespace UI;
using namespace UI::Controls;

namespace
{
    namespace fs = std::filesystem;
    // Every pack name is this folder's relative path, and the picture test joins names found in
    // the sources straight onto it, so it must be the folder that holds Metadata and Art.
    const fs::path kContent = KESTRUNE_CONTENT_DIR;

    std::vector<std::uint8_t> ReadFile(const fs::path& path)
    {
        // Binary mode keeps the bytes as they are on disk, and the stream-buffer iterators skip no
        // whitespace, which matters for art. A file that cannot be opened gives an empty vector
        // rather than an error.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The generic form has forward slashes on every platform: the gallery under kContent becomes
    // "Metadata/UI/Samples/ControlGallery.ui", the very spelling the gallery check below compares
    // with.
    std::wstring PackPath(const fs::path& file) { return fs::relative(file, kContent).generic_wstring(); }

    // The UI files and 2D art of the sample content, as the sample pack holds them.
    std::vector<Fixtures::PackEntry> ContentEntries(std::vector<std::wstring>& layouts)
    {
        std::vector<Fixtures::PackEntry> entries;
        for (const fs::path& folder : {kContent / "Metadata" / "UI", kContent / "Art" / "2DArt"})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                {
                    // Every regular file goes into the pack, whatever its extension, since layouts
                    // refer to definition files and art by name; only the .ui files are also
                    // appended to the caller's list.
                    entries.emplace_back(PackPath(entry.path()), ReadFile(entry.path()));
                    if (entry.path().extension() == ".ui")
                        layouts.push_back(PackPath(entry.path()));
                }
        // Directory iteration has no specified order, so sorting keeps the order of the layouts,
        // and with it the error report, the same from run to run.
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

    // Runs the base fixture's screen on the sample content instead of its small test pack. The
    // base's own pack stays open underneath but is no longer the current one, so a lookup through
    // File::CurrentPack sees only content files.
    class ContentLayoutsTest : public UITest::ControlTest
    {
    protected:
        void SetUp() override
        {
            // The base must go first: it sets up the device and renderer and also sets
            // File::CurrentPack to its own pack, which would undo the assignment below if it ran
            // later.
            ControlTest::SetUp();
            // Building the entries also fills layouts, so the list the tests loop over and the
            // pack they load from come from the same walk of the folders.
            contentPack = std::make_unique<Fixtures::TestPack>(ContentEntries(layouts));
            contentReader = contentPack->Open();
            File::CurrentPack = contentReader.get();
            // Drops the base fixture's definitions such as "img32x16", so that an image is found
            // only if the sample's definition files name it.
            ImageLibrary::Get().Clear();
            File::InputFileStream definitions(L"Metadata/UI/ImageDefinitions.txt", File::CurrentPack);
            ImageLibrary::Get().ReadDefinitions(definitions);
            // The markup tables outlive a single test, so they are cleared here and again in
            // TearDown: nothing read from another pack is carried into these tests, and nothing
            // read from this one is carried out.
            MarkupFormat::ClearTables();
        }
        void TearDown() override
        {
            MarkupFormat::ClearTables();
            ControlTest::TearDown();
        }
        // Walks the tree depth first, starting with the element itself. The typeid comparison asks
        // for the exact class, so an element of a class derived from a listed one does not count
        // as a use of the listed one.
        static void Collect(const Element& element, std::set<std::wstring>& types)
        {
            for (const auto& [name, type] : kRegistered)
                if (typeid(element) == *type)
                    types.insert(name);
            for (const Element* child : element.children.Items())
                Collect(*child, types);
        }

        std::vector<std::wstring> layouts;
        // Declared before the reader so that it is destroyed after it. By then the base TearDown
        // has already set File::CurrentPack to null, so no pointer to the closed reader remains
        // there.
        std::unique_ptr<Fixtures::TestPack> contentPack;
        std::unique_ptr<File::PackFile> contentReader;
    };
}

TEST_F(ContentLayoutsTest, EverySampleLayoutLoadsAndTogetherTheyUseEveryRegisteredControl)
{
    // With no layouts the loop would run zero times and the error text would stay empty, so the
    // loading half of the test would pass without having loaded anything.
    ASSERT_FALSE(layouts.empty());
    std::wstring errors;
    std::set<std::wstring> used;
    for (const std::wstring& path : layouts)
    {
        // Each layout gets a root of its own, so elements and names of one file cannot satisfy or
        // disturb the checks of the next.
        UIRoot root;
        try
        {
            root.GetRootControl().LoadLayout(path);
            // Loading alone does not run the per-frame work. Three updates of 16 ms are inside the
            // try block too, so an exception thrown while updating is reported against the
            // layout's path just like a load error.
            for (int frame = 0; frame < 3; ++frame)
                root.Update(16);
        }
        catch (const std::exception& error)
        {
            // The error is stored instead of failing at once, so the loop goes on to the remaining
            // files. The message may hold bytes that are not valid text, hence the conversion that
            // replaces them.
            errors += path + L":\n" + Utility::ToWideStringReplacingInvalid(error.what()) + L"\n";
        }
        // Outside the try block, so whatever a failing layout had already put into the tree still
        // counts as used; a load error is then not doubled by a misleading "no sample layout uses"
        // message.
        Collect(root.GetRootControl(), used);
        if (path == L"Metadata/UI/Samples/ControlGallery.ui")
        {
            // What the gallery's properties reached.
            Element* title = root.GetRootControl().children.FindByPath(L"gallery.title");
            Element* ok = root.GetRootControl().children.FindByPath(L"gallery.okButton");
            Element* badge = root.GetRootControl().children.FindByPath(L"gallery.badge");
            // The lines below dereference all three pointers. A failure here leaves the whole test
            // at once, so the layouts after the gallery are not loaded and the errors collected so
            // far are not printed.
            ASSERT_TRUE(title && ok && badge);
            // The run of four spaces is deliberate in the comparison: the text has to arrive with
            // its inner whitespace unchanged, not collapsed to a single space.
            EXPECT_EQ(title->GetTextSource()->GetText(), L"Gallery    of controls");
            EXPECT_GT(title->GetWidth(), 100.0f) << "sized to its text";
            EXPECT_EQ(ok->GetTextSource()->GetText(), L"ok");
            // Exact comparison is fine for this value, because 0.5 has an exact binary
            // representation; a value such as 0.1 would need a tolerance.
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
        // The factory returns a raw pointer that the caller owns, so it is wrapped at once and
        // freed at the end of each round.
        std::unique_ptr<Element> control(ControlFactory::Create(name));
        // This has to be an ASSERT: typeid on a dereferenced null pointer of a polymorphic type
        // throws, and the lines after it call methods on the control.
        ASSERT_NE(control, nullptr) << Utility::ToNarrowString(name);
        EXPECT_TRUE(typeid(*control) == *type) << Utility::ToNarrowString(name);
        // A new control must not be attached to anything: parent and root are expected to be null
        // until somebody appends it to a tree.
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
    // None of these names contains "Double" or "Probe", so the loop above would report them if
    // they were in the map; here the lookup by name is asked directly as well.
    EXPECT_FALSE(ControlFactory::Exists(L"LayoutFrame"));
    EXPECT_FALSE(ControlFactory::Exists(L"FlowFrame"));
    EXPECT_FALSE(ControlFactory::Exists(L"ThemedLabel"));
    EXPECT_FALSE(ControlFactory::Exists(L"InGamePanel"));
    EXPECT_FALSE(ControlFactory::Exists(L"ButtonBase"));
    for (const wchar_t* codeOnly : {L"Slider", L"Scrollbar", L"ColourSwatchGrid", L"Timer", L"Animator", L"TabButton", L"TabList"})
        EXPECT_FALSE(ControlFactory::Exists(codeOnly)) << Utility::ToNarrowString(codeOnly);
}

namespace
{
    const std::wstring kUiImages = L"Art/2DArt/UIImages/";
    const std::vector<std::wstring> kBorderPieces = {L"TopLeft", L"Top", L"TopRight", L"Left", L"Right", L"BottomLeft", L"Bottom", L"BottomRight"};

    // Joins every first part with every second part, first parts outermost: two borders and four
    // sides give eight names, beginning with "12x5_InventoryBorderLeft". If either list is empty
    // the result is empty, which in the table below means that nothing is checked.
    std::vector<std::wstring> Cross(const std::vector<std::wstring>& firsts, const std::vector<std::wstring>& seconds)
    {
        std::vector<std::wstring> out;
        for (const std::wstring& first : firsts)
            for (const std::wstring& second : seconds)
                out.push_back(first + second);
        return out;
    }

    // Names the client builds from a literal and a suffix, by the literal (under kUiImages): the
    // suffixes the code appends. An empty list marks names made from content or item data (rarity
    // and socket colour names, social states, map pins), which the suites of those controls draw.
    std::map<std::wstring, std::vector<std::wstring>> BuiltNames()
    {
        // Keys are compared with the whole literal, not as prefixes, so "Borders/" and
        // "Borders/Border3" are separate entries and neither covers the other. The
        // "HUD/EntityFrame" entry yields 4 x 4 = 16 names, from "HUD/EntityFrameNormalLeft" to
        // "HUD/EntityFrameUniqueRight". A new stem in the sources needs an entry here, otherwise
        // the bare stem is looked up as an image.
        return {
            {L"Borders/", Cross({L"12x5_InventoryBorder", L"10x6_InventoryBorder"}, {L"Left", L"Right", L"Top", L"Bottom"})},
            {L"Borders/Border3", kBorderPieces},
            {L"Borders/InventoryGlow", kBorderPieces},
            {L"Borders/TradeInventoryGlow", kBorderPieces},
            {L"Buttons/", Cross({L"ExpandButton", L"CollapseButton"}, {L"Normal", L"Hover", L"Pressed"})},
            {L"HUD/EntityFrame", Cross({L"Normal", L"Magic", L"Rare", L"Unique"}, {L"Left", L"Repeat", L"Middle", L"Right"})},
            {L"HUD/Number", {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"}},
            {L"HUD/Shield", {L"0", L"1", L"2", L"3"}},
            {L"InventoryPanel/WeaponSwap", {L"1", L"2"}},
            {L"Items/Background", {L"1x1", L"1x2", L"1x3", L"1x4", L"2x1", L"2x2", L"2x3", L"2x4"}},
            {L"Social/Icon", {L"StrDexInt", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"}},
            {L"Items/", {}},
            {L"Social/", {}},
            {L"WaypointPopups/", {}},
            {L"WorldPanel/", {}},
        };
    }

    // Every "Art/2DArt/UIImages/..." literal of the client's sources, with a file that names it.
    std::map<std::wstring, std::string> NamedInSources()
    {
        // Includes the opening quote, so only text at the start of a string literal matches, with
        // or without an L before it.
        const std::string start = "\"Art/2DArt/UIImages/";
        std::map<std::wstring, std::string> named;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KESTRUNE_SOURCE_DIR) / "src"))
        {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::size_t at = source.find(start); at != std::string::npos; at = source.find(start, at + 1))
            {
                // Skips the 20 characters of the prefix and runs to the closing quote: the literal
                // "Art/2DArt/UIImages/HUD/Shield" is stored as "HUD/Shield", the form the keys of
                // BuiltNames have.
                const std::size_t from = at + start.size(), end = source.find_first_of("\"\n", from);
                // Reaching a line end or the end of the file before a quote means this is no
                // complete literal, so it is skipped. emplace keeps the first file found for a
                // name; later files with the same literal change nothing.
                if (end != std::string::npos && source[end] == '"')
                    named.emplace(Utility::ToWideString(source.substr(from, end - from)), fs::relative(path, KESTRUNE_SOURCE_DIR).generic_string());
            }
        }
        return named;
    }
}

// Every UI image the client names, whole or as a stem it completes, is defined by the sample's
// definition files on a sheet the sample holds: a control whose art is missing draws nothing and
// lays out at size 0, which the suites' own test art hides.
TEST_F(ContentLayoutsTest, EveryUiImageTheClientNamesIsInTheSample)
{
    // SetUp has read only ImageDefinitions.txt; the panels' images are defined in a file of their
    // own, and a name may come from either.
    File::InputFileStream panels(L"Metadata/UI/PanelImageDefinitions.txt", File::CurrentPack);
    ImageLibrary::Get().ReadDefinitions(panels);
    const std::map<std::wstring, std::vector<std::wstring>> built = BuiltNames();
    const std::map<std::wstring, std::string> named = NamedInSources();
    // A wrong source folder or a changed prefix would leave few or no names to check, and the test
    // would then pass for the wrong reason.
    ASSERT_GT(named.size(), 200u) << "the sources were not found";
    std::vector<std::wstring> missing;
    // Held to the end, so that each sheet is read once rather than once per image.
    std::vector<std::shared_ptr<Image>> held;
    // An image counts as missing in three cases: no definition, a definition whose texture did not
    // load, or a size of zero in either axis. The result is kept in held even when null, which is
    // harmless as the vector is only there for ownership.
    const auto check = [&](const std::wstring& name, const std::string& where) {
        const std::shared_ptr<Image> image = held.emplace_back(ImageLibrary::Get().Find(kUiImages + name));
        if (!image || !image->texture || image->width == 0 || image->height == 0)
            missing.push_back(name + L" (" + Utility::ToWideString(where) + L")");
    };
    for (const auto& [name, where] : named)
    {
        // A literal listed as a stem is not looked up itself, only with its suffixes: "HUD/Number"
        // becomes "HUD/Number0" to "HUD/Number9". An empty suffix list therefore checks nothing,
        // and any other literal is taken as a complete name.
        const auto stem = built.find(name);
        if (stem == built.end())
            check(name, where);
        else
            for (const std::wstring& suffix : stem->second)
                check(name + suffix, where);
    }
    std::wstring list;
    for (const std::wstring& name : missing)
        list += L"\n  " + name;
    EXPECT_TRUE(missing.empty()) << missing.size() << " images named by the client are not in the sample:" << Utility::ToNarrowString(list);
}

// Every other picture the client names by a whole path ("Art/2DArt/...", outside the UI images'
// sheets, with its file extension: the pointer, the window's icon, the minimap's player mark, the
// bone-group trails' texture) is a file of the sample; the fonts are not pictures, and the pack
// gets them at build time.
TEST(SamplePictures, EveryOtherPictureTheClientNamesIsInTheSample)
{
    const std::string start = "\"Art/2DArt/";
    std::map<std::string, std::string> named;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KESTRUNE_SOURCE_DIR) / "src"))
    {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::size_t at = source.find(start); at != std::string::npos; at = source.find(start, at + 1))
        {
            // Only the quote is skipped here, unlike in NamedInSources, so the name keeps its
            // "Art/2DArt/" start and can be joined to kContent as it is.
            const std::size_t from = at + 1, end = source.find_first_of("\"\n", from);
            if (end == std::string::npos || source[end] != '"')
                continue;
            const std::string name = source.substr(from, end - from);
            // The extension test is what separates whole paths from stems and fonts: a literal
            // without .png or .dds, in lower case, is left out.
            if (!name.starts_with("Art/2DArt/UIImages/") && (name.ends_with(".png") || name.ends_with(".dds")))
                named.emplace(name, fs::relative(path, KESTRUNE_SOURCE_DIR).generic_string());
        }
    }
    EXPECT_GE(named.size(), 4u) << "the sources were not found";
    std::string missing;
    for (const auto& [name, where] : named)
        if (!fs::is_regular_file(kContent / name))
            missing += "\n  " + name + " (" + where + ")";
    EXPECT_TRUE(missing.empty()) << "pictures named by the client are not in the sample:" << missing;
}

namespace
{
    // The character-creation screen in a front-end screen area (a frame of the screen's size in
    // both axes' scale, as the pre-game state gives it) on windows of other shapes than the 16:10
    // of the reference: a narrower window is fewer units across.
    class CreateCharacterScreenLayoutTest : public ContentLayoutsTest, public ::testing::WithParamInterface<std::pair<std::uint32_t, std::uint32_t>>
    {
    protected:
        void SetUp() override
        {
            // The base fixture sets an 800 x 600 reference, so it has to run before the sizes
            // below are written, or it would overwrite them.
            ContentLayoutsTest::SetUp();
            Renderer2D& r = Renderer2D::Get();
            // Taken after the base SetUp, so these are the fixture's values, in the order
            // reference width and height, then back buffer width and height; TearDown puts them
            // back by index.
            saved = {r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight};
            r.referenceWidth = 2560;
            r.referenceHeight = 1600;
            r.backBufferWidth = GetParam().first;
            r.backBufferHeight = GetParam().second;
            // The scale is derived from the four sizes, so it must be computed again whenever they
            // change, here and after they are restored.
            r.ComputeScale();
        }
        void TearDown() override
        {
            Renderer2D& r = Renderer2D::Get();
            r.referenceWidth = saved[0];
            r.referenceHeight = saved[1];
            r.backBufferWidth = saved[2];
            r.backBufferHeight = saved[3];
            r.ComputeScale();
            ContentLayoutsTest::TearDown();
        }
        std::array<std::uint32_t, 4> saved{};
    };
}

// With the form at its tallest (a private league's password shown) and the league pop-out shown
// beside the league box, every shown control lies inside the window and the form covers no class.
TEST_P(CreateCharacterScreenLayoutTest, EveryShownControlLiesInsideTheWindowAndTheFormCoversNoClass)
{
    auto* area = new Standard::Frame();
    ui->GetRootControl().children.Append(area);
    area->SetScaleMode(kScaleBoth);
    area->SetSizeXY(2560.0f, 1600.0f);
    area->LoadLayout(L"Metadata/UI/PreGameState/CreateCharacterScreen.ui");
    Element* form = area->children.FindByPath(L"cc_main_frame");
    Element* password = area->children.FindByPath(L"cc_main_frame.password_frame");
    Element* box = area->children.FindByPath(L"cc_main_frame.combobox_frame.league_combobox");
    Element* league = area->children.FindByPath(L"cc_league_frame");
    ASSERT_TRUE(form && password && box && league);
    password->SetVisible(true);
    // The form is made taller by hand by exactly the height of the password frame, to reach the
    // tallest shape the test is about.
    form->SetSizeXY(form->GetWidth(), form->GetHeight() + password->GetHeight());
    league->SetVisible(true);
    // Position and width are multiplied by the control's scale to give screen pixels: with a scale
    // of 0.5, a box at 100 that is 300 wide puts the pop-out's left edge at 200. Its own top is
    // kept.
    league->SetScreenPosition({(box->GetScreenX() + box->GetWidth()) * box->GetScale().x, league->GetScreenY() * league->GetScale().y});
    // The changes above are followed by a few frames so that the layout settles before any
    // rectangle is read.
    for (int frame = 0; frame < 3; ++frame)
        ui->Update(16);

    const FloatRect formRect = form->GetScreenRect();
    for (const wchar_t* key : {L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"})
    {
        Element* overlay = area->children.FindByPath(std::wstring(L"class_overlay_") + key);
        ASSERT_NE(overlay, nullptr) << Utility::ToNarrowString(key);
        const FloatRect r = overlay->GetScreenRect();
        // Two rectangles are apart if one lies wholly to one side of the other, so one true
        // comparison is enough. Touching edges pass: an overlay ending at 400 beside a form
        // starting at 400 does not overlap it.
        EXPECT_TRUE(r.right <= formRect.left || r.left >= formRect.right || r.bottom <= formRect.top || r.top >= formRect.bottom)
            << Utility::ToNarrowString(key) << " lies under the form";
    }

    const float width = float(GetParam().first), height = float(GetParam().second);
    std::vector<std::pair<Element*, std::wstring>> pending;
    for (Element* child : area->children.Items())
        pending.emplace_back(child, child->GetName());
    std::size_t checked = 0;
    while (!pending.empty())
    {
        // Copied, not bound by reference, because pop_back destroys the entry on the next line.
        auto [element, path] = pending.back();
        pending.pop_back();
        // Leaving before the children are queued drops the whole subtree, so a visible child of a
        // hidden element is not checked.
        if (!element->IsVisible())
            continue;
        // Children are queued before the size test below, so those of a container with zero width
        // or height are still checked. The path only serves the failure message, with "?" for an
        // unnamed element.
        for (Element* child : element->children.Items())
            pending.emplace_back(child, path + L"/" + (child->GetName().empty() ? L"?" : child->GetName()));
        if (element->GetWidth() <= 0.0f || element->GetHeight() <= 0.0f)
            continue;
        const FloatRect r = element->GetScreenRect();
        ++checked;
        // One pixel of slack on each side allows for rounding: in a window 1024 wide a right edge
        // of 1025 passes and 1025.5 fails.
        EXPECT_TRUE(r.left >= -1.0f && r.top >= -1.0f && r.right <= width + 1.0f && r.bottom <= height + 1.0f)
            << Utility::ToNarrowString(path) << " at (" << r.left << ", " << r.top << ") - (" << r.right << ", " << r.bottom << ") leaves the "
            << width << " x " << height << " window";
    }
    // Guards the walk itself: if the screen came up hidden or nearly empty, the loop would find
    // nothing outside the window and pass.
    EXPECT_GT(checked, 25u) << "the form's parts and the overlays are part of the walk";
}

// The first two sizes, 4:3 and 5:4, are narrower than the 16:10 reference; the next two have its
// shape at half and full size; the last two are wider, at or close to 16:9.
INSTANTIATE_TEST_SUITE_P(WindowSizes, CreateCharacterScreenLayoutTest,
                         ::testing::Values(std::make_pair(1024u, 768u), std::make_pair(1280u, 1024u), std::make_pair(1280u, 800u),
                                           std::make_pair(2560u, 1600u), std::make_pair(1920u, 1080u), std::make_pair(1366u, 768u)));
