// One UI frame's tree work over 10,000 elements: an update walk over the shown elements and one hit
// test at a point that moves every frame. The baseline is a flat loop over the same elements doing
// the same per-element work (the update call and a point-in-rectangle test), the least a frame can
// cost. A steady-state frame must not allocate: every allocation of the program is counted through
// the replaced global operator new, and a frame that allocates fails the benchmark.
//
// The update walk here is the plain depth-first walk the UI root's frame runs (the UI root's own
// walk is built with its input routing).
//
// A second pair measures a screen of real controls: 1,000 labels, buttons and frames loaded from a
// layout file, updated and drawn through the UI root each frame on the null device, against the
// same flat loop over that screen's elements (and, in the same run, the flat loop above).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "allocation_counter.h"
#include "bench_screen.h"
#include "platform/device/null_device.h"
#include "platform/text/text_font.h"
#include "renderer/device_resource_manager.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/ui_root.h"
#include "ui/renderer_2d.h"

namespace
{
    using UI::Controls::Element;

    class Cell : public Element
    {
    public:
        Cell(float w, float h) : width(w), height(h) {}
        float GetWidth() const override { return width; }
        float GetHeight() const override { return height; }
        void Update(float total, float elapsed) override { sum += total + elapsed; }
        void Draw(const UI::Controls::DrawContext&) override {}
        float width, height;
        float sum = 0.0f;
    };

    // 100 rows of 99 cells under the root: 10,000 elements with the root and the rows.
    struct Screen
    {
        UI::Controls::UIRoot root;
        std::vector<Element*> all;

        Screen()
        {
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.referenceWidth = 1024;
            renderer.referenceHeight = 768;
            renderer.backBufferWidth = 1600;
            renderer.backBufferHeight = 1200;
            renderer.ComputeScale();
            Element& top = root.GetRootControl();
            all.push_back(&top);
            for (int row = 0; row < 100; ++row)
            {
                auto* line = new Cell(1000.0f, 7.0f);
                line->SetPosition(0.0f, float(row) * 7.5f);
                top.children.Append(line);
                all.push_back(line);
                for (int column = 0; column < 99; ++column)
                {
                    auto* cell = new Cell(9.0f, 6.0f);
                    cell->SetPosition(float(column) * 10.0f, 0.5f);
                    line->children.Append(cell);
                    all.push_back(cell);
                }
            }
        }
    };

    void UpdateWalk(Element& element, float total, float elapsed)
    {
        if (!element.IsVisible())
            return;
        element.Update(total, elapsed);
        for (Element* child : element.children.Items())
            UpdateWalk(*child, total, elapsed);
    }

    UI::FloatPoint PointOfFrame(int frame) { return {float((frame * 37) % 1500), float((frame * 53) % 1150)}; }

    void BM_TreeFrame(benchmark::State& state)
    {
        Screen screen;
        Element& top = screen.root.GetRootControl();
        int frame = 0;
        for (; frame < 100; ++frame)  // warm-up
            benchmark::DoNotOptimize(top.FindControlAt(PointOfFrame(frame)));
        const std::uint64_t before = Bench::Allocations();
        for (auto _ : state)
        {
            UpdateWalk(top, float(frame) * 0.016f, 0.016f);
            benchmark::DoNotOptimize(top.FindControlAt(PointOfFrame(frame++)));
        }
        const std::uint64_t allocations = Bench::Allocations() - before;
        state.counters["allocations"] = double(allocations);
        state.counters["elements"] = double(screen.all.size());
        if (allocations != 0)
            state.SkipWithError("a steady-state frame allocated on the heap");
    }
    BENCHMARK(BM_TreeFrame);

    void BM_BaselineFlatLoop(benchmark::State& state)
    {
        Screen screen;
        // Each element's pixel rectangle, as a flat hit test would keep it.
        std::vector<UI::FloatRect> rects;
        for (Element* e : screen.all)
            rects.push_back(e->GetScreenRect());
        int frame = 0;
        for (auto _ : state)
        {
            const float total = float(frame) * 0.016f;
            const UI::FloatPoint p = PointOfFrame(frame++);
            Element* hit = nullptr;
            for (std::size_t i = 0; i < screen.all.size(); ++i)
            {
                screen.all[i]->Update(total, 0.016f);
                const UI::FloatRect& r = rects[i];
                if (p.x >= r.left && p.y >= r.top && r.right > p.x && r.bottom > p.y)
                    hit = screen.all[i];
            }
            benchmark::DoNotOptimize(hit);
        }
    }
    BENCHMARK(BM_BaselineFlatLoop);
}

namespace
{
    // 40 rows, each a frame of 12 labels and 12 buttons: 1,000 controls (each button also holds
    // its label).
    constexpr int kRows = 40;
    constexpr int kPerRow = 12;

    std::wstring ControlScreenText()
    {
        std::wstring text = L"<DEFINITIONS>\nbegin Frame id = screen; size = 100%, 100%; location = 0, 0; font = \"DejaVu Sans\", 12, false, false;\n";
        for (int row = 0; row < kRows; ++row)
        {
            text += L"begin Frame id = Row" + std::to_wstring(row) + L"; size = 1900, 26; location = 0, " + std::to_wstring(row * 26) + L";\n";
            for (int i = 0; i < kPerRow; ++i)
            {
                const std::wstring x = std::to_wstring(i * 150);
                text += L"  begin Label id = L" + std::to_wstring(i) + L"; location = " + x + L", 4; text = \"Label " +
                        std::to_wstring(row * kPerRow + i) + L"\"; end\n";
                text += L"  begin Button id = B" + std::to_wstring(i) + L"; size = 80, 24; location = " + x +
                        L" + 60, 1; propagate_properties = true; font = \"DejaVu Sans\", 12, false, false; text = \"Go\"; end\n";
            }
            text += L"end\n";
        }
        return text + L"end\n";
    }

    class Silence : public UI::Controls::Standard::ClickSoundPlayer
    {
    public:
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
        void Play(const UI::Controls::Standard::ClickSound&) override {}
    };

    // The screen loaded into a UI root over the null device, with the fonts and the renderer up.
    struct ControlScreen
    {
        Silence silence;
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<UI::Controls::UIRoot> root;
        std::vector<Element*> all;
        std::vector<UI::FloatRect> rects;
        std::size_t controls = 0;

        ControlScreen()
        {
            UI::Controls::Standard::SetClickSoundPlayer(&silence);
            static const std::vector<std::uint8_t> fontBytes = UIBench::ReadFontFile(UIBench::kDejaVuSans);
            static const bool fontAdded = [] {
                std::uint32_t faces = 0;
                return Platform::FontFiles::Add(fontBytes, faces) != 0;
            }();
            if (!fontAdded)
                std::fprintf(stderr, "DejaVu Sans is not installed: the labels draw no text\n");
            UIBench::StartRenderer(device, 1920, 1080);

            char name[] = "/tmp/kestrune-ui-screen-XXXXXX";
            const int fd = ::mkstemp(name);
            if (fd >= 0)
                ::close(fd);
            {
                std::ofstream out(name, std::ios::binary);
                out.put(char(0xFF)).put(char(0xFE));
                for (const wchar_t c : ControlScreenText())
                    out.put(char(c & 0xFF)).put(char((c >> 8) & 0xFF));
            }
            const std::string path = name;
            // The rich labels of the buttons read the named colours from the working folder: an
            // empty list in a folder of its own.
            char folder[] = "/tmp/kestrune-ui-colours-XXXXXX";
            const std::filesystem::path previous = std::filesystem::current_path();
            if (::mkdtemp(folder) != nullptr)
            {
                std::filesystem::create_directories(std::filesystem::path(folder) / "Metadata" / "UI");
                std::ofstream(std::filesystem::path(folder) / "Metadata" / "UI" / "named_colours.txt", std::ios::binary) << "\xFF\xFE";
                std::filesystem::current_path(folder);
            }
            root = std::make_unique<UI::Controls::UIRoot>();
            root->GetRootControl().LoadLayout(std::wstring(path.begin(), path.end()));
            std::filesystem::current_path(previous);
            std::filesystem::remove_all(folder);
            std::remove(name);
            Collect(root->GetRootControl());
            for (Element* element : all)
            {
                rects.push_back(element->GetScreenRect());
                controls += dynamic_cast<UI::Controls::Standard::Label*>(element) != nullptr ||
                            dynamic_cast<UI::Controls::Standard::Button*>(element) != nullptr ||
                            (dynamic_cast<UI::Controls::Standard::Frame*>(element) != nullptr &&
                             dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(element) == nullptr);
            }
        }
        ~ControlScreen()
        {
            root.reset();
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            UI::Controls::Standard::SetClickSoundPlayer(nullptr);
        }
        void Collect(Element& element)
        {
            all.push_back(&element);
            for (Element* child : element.children.Items())
                Collect(*child);
        }
        void Frame()
        {
            const std::uint64_t start = Bench::Allocations();
            root->Update(16);
            const std::uint64_t updated = Bench::Allocations();
            device.BeginScene();
            root->Render();
            device.EndScene();
            updateAllocations += updated - start;
            renderAllocations += Bench::Allocations() - updated;
        }
        std::uint64_t updateAllocations = 0, renderAllocations = 0;
    };

    void BM_LoadedScreenFrame(benchmark::State& state)
    {
        ControlScreen screen;
        for (int frame = 0; frame < 10; ++frame)  // warm-up: layout settles, glyphs reach the atlas
            screen.Frame();
        screen.updateAllocations = screen.renderAllocations = 0;
        for (auto _ : state)
            screen.Frame();
        const double frames = double(state.iterations());
        state.counters["allocations_per_frame"] = double(screen.updateAllocations + screen.renderAllocations) / frames;
        state.counters["update_allocations"] = double(screen.updateAllocations) / frames;
        state.counters["render_allocations"] = double(screen.renderAllocations) / frames;
        state.counters["elements"] = double(screen.all.size());
        state.counters["controls"] = double(screen.controls);
    }
    BENCHMARK(BM_LoadedScreenFrame);

    // The flat loop of BM_BaselineFlatLoop over the loaded screen's elements.
    void BM_BaselineFlatLoopScreen(benchmark::State& state)
    {
        ControlScreen screen;
        int frame = 0;
        for (auto _ : state)
        {
            const float total = float(frame) * 0.016f;
            const UI::FloatPoint p = PointOfFrame(frame++);
            Element* hit = nullptr;
            for (std::size_t i = 0; i < screen.all.size(); ++i)
            {
                screen.all[i]->Update(total, 0.016f);
                const UI::FloatRect& r = screen.rects[i];
                if (p.x >= r.left && p.y >= r.top && r.right > p.x && r.bottom > p.y)
                    hit = screen.all[i];
            }
            benchmark::DoNotOptimize(hit);
        }
        state.counters["elements"] = double(screen.all.size());
    }
    BENCHMARK(BM_BaselineFlatLoopScreen);
}

BENCHMARK_MAIN();
