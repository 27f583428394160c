// Loading a layout screen of 1,000 controls (ten panels of a hundred children, each child with an
// id, a location, a size, a colour and a text) from a file on disk, against two baselines in the
// same run: scanning the same text into tokens alone, and building the same tree in code with the
// same setters. The ratios tell what the parsing and the lookups cost over the bare work.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/style_variables.h"
#include "ui/loader/scanner.h"
#include "ui/renderer_2d.h"

namespace
{
    using UI::Controls::Container;
    using UI::Controls::Standard::Frame;

    constexpr int kPanels = 10;
    // Each panel makes 1 + 99 = 100 controls, so ten panels give the 1,000 that the counter
    // reports.
    constexpr int kChildren = 99;  // plus the panel: 100 controls per panel

    // The loop bounds and values here are mirrored by hand in BM_BuildInCode; change both together
    // or the ratio compares different trees.
    std::wstring ScreenText()
    {
        std::wstring text = L"<DEFINITIONS>\nconst $gap = 4;\nconst $colour = argb(255, 10, 20, 30);\n";
        for (int p = 0; p < kPanels; ++p)
        {
            text += L"begin Frame id = Panel" + std::to_wstring(p) + L"; size = 50%, 400; location = " + std::to_wstring(p * 10) +
                    L"px, centre;\n";
            // Item ids restart at 0 in each panel, so Item0 occurs ten times in the screen. For c
            // = 3 the location reads "$gap, 12 + $gap", which is (4, 16) with the gap of 4.
            for (int c = 0; c < kChildren; ++c)
                text += L"  begin Frame id = Item" + std::to_wstring(c) + L"; size = 100, 20; location = $gap, " +
                        std::to_wstring(c * 4) + L" + $gap; background_colour = $colour; clip = true; end\n";
            text += L"end\n";
        }
        return text;
    }

    // Holds the screen text on disk for as long as the object lives; the destructor deletes the
    // file.
    struct ScreenFile
    {
        ScreenFile()
        {
            char name[] = "/tmp/kestrune-ui-load-XXXXXX";
            // mkstemp fills in the X characters of the array in place, so the path is copied only
            // afterwards. The descriptor is closed because the stream opens the file again by
            // name.
            const int fd = ::mkstemp(name);
            if (fd >= 0)
                ::close(fd);
            path = name;
            std::ofstream out(path, std::ios::binary);
            // The bytes FF FE are the UTF-16 little-endian byte order mark, so each character
            // follows low byte first. Two bytes are enough because the text is plain ASCII.
            out.put(char(0xFF)).put(char(0xFE));
            for (const wchar_t c : ScreenText())
                out.put(char(c & 0xFF)).put(char((c >> 8) & 0xFF));
        }
        ~ScreenFile() { std::remove(path.c_str()); }
        std::string path;
    };

    void SetUpRenderer()
    {
        auto& r = UI::Renderer2D::Get();
        // Equal reference and back buffer sizes keep layout units and pixels the same, which the
        // fixed numbers in BM_BuildInCode rely on.
        r.referenceWidth = r.backBufferWidth = 1920;
        r.referenceHeight = r.backBufferHeight = 1080;
        r.uiScaleFactor = 1.0f;
        r.ComputeScale();
    }

    void BM_LoadScreen(benchmark::State& state)
    {
        SetUpRenderer();
        const ScreenFile file;
        const std::wstring path(file.path.begin(), file.path.end());
        for (auto _ : state)
        {
            // The clearing and the destruction of the root both fall inside the timed loop, so
            // they count towards each pass.
            UI::Controls::ClearStyleTables();
            Container root;
            root.LoadLayout(path);
            benchmark::DoNotOptimize(root.children.Size());
        }
        state.counters["controls"] = kPanels * (kChildren + 1);
    }
    BENCHMARK(BM_LoadScreen)->Unit(benchmark::kMillisecond);

    void BM_ScanOnly(benchmark::State& state)
    {
        const std::wstring text = ScreenText();
        // Converted once before the loop, so the passes time neither the text building nor any
        // file reading.
        const std::u16string units(text.begin(), text.end());
        for (auto _ : state)
        {
            UI::Loader::Scanner scanner(L"screen.ui", units);
            std::size_t tokens = 0;
            while (scanner.Scan().kind != UI::Loader::kTokenEnd)
                ++tokens;
            benchmark::DoNotOptimize(tokens);
        }
    }
    BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

    void BM_BuildInCode(benchmark::State& state)
    {
        SetUpRenderer();
        for (auto _ : state)
        {
            Container root;
            for (int p = 0; p < kPanels; ++p)
            {
                auto* panel = new Frame();
                root.children.Append(panel);
                panel->SetName(L"Panel" + std::to_wstring(p));
                // The layout's values worked out by hand: 50% of 1920 is 960, and centring a
                // height of 400 in 1080 gives (1080 - 400) / 2 = 340.
                panel->SetSizeXY(960.0f, 400.0f);
                panel->SetPosition(float(p * 10), 340.0f);
                for (int c = 0; c < kChildren; ++c)
                {
                    auto* item = new Frame();
                    panel->children.Append(item);
                    item->SetName(L"Item" + std::to_wstring(c));
                    item->SetSizeXY(100.0f, 20.0f);
                    item->SetPosition(4.0f, float(c * 4 + 4));
                    // The same colour as argb(255, 10, 20, 30): FF, 0A, 14, 1E.
                    item->SetBackgroundColour(0xFF0A141Eu);
                    item->SetClipping(true);
                }
            }
            benchmark::DoNotOptimize(root.children.Size());
        }
    }
    BENCHMARK(BM_BuildInCode)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
