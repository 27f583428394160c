// Labels of 40 characters drawn on the GL backend (llvmpipe, headless through EGL): plain text
// through the plain-text path and through a laid-out text whose layout and lines are kept, and
// outlined and glowing text (halo cache on and off), against the same glyph quads sent straight
// through the sprite batch in the same run. Every frame ends with the GL pipeline drained, so the
// rasteriser's work is counted too. The counter labels_per_ms is the figure to compare.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <benchmark/benchmark.h>

#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "platform/text/text_font.h"
#include "renderer/device_resource_manager.h"
#include "allocation_counter.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"
#include "ui/text_layout.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr std::uint32_t kWidth = 640, kHeight = 480;
    constexpr int kLabels = 24;  // per frame, one a row
    const std::wstring kText = L"Forty characters of a label in the UI!!.";
    // The array size includes the terminating null, hence the minus 1. The text is repeated here
    // because the size of a std::wstring object says nothing about its length, so both literals
    // have to be changed together.
    static_assert(sizeof(L"Forty characters of a label in the UI!!.") / sizeof(wchar_t) - 1 == 40);

    // The simplest text format: no markup is interpreted, and the whole source becomes one white
    // run in one font. The font has to be set before the layout parses a text.
    class OneRun : public UI::TextFormat
    {
    public:
        UI::FontDescriptor font;
        void Parse(std::vector<UI::TextRun>& runs, std::wstring& plain, const std::wstring& source) override
        {
            plain = source;
            UI::TextRun run;
            run.length = std::int32_t(source.size());
            run.font = font;
            run.colour = 0xFFFFFFFFu;
            runs.push_back(run);
        }
        // Scale and default style are ignored, so a run has exactly the font and colour that Parse
        // gives it.
        void SetScale(float) override {}
        void SetDefaultStyle(const UI::FontDescriptor&, std::uint32_t, std::uint32_t) override {}
    };

    // Keeps the glyph quads the font hands out for a text.
    struct Capture : Platform::GlyphSink
    {
        std::shared_ptr<Platform::Texture> atlas;
        std::vector<Platform::GlyphQuad> quads;
        // Quads are appended, so several calls for one text add up, while atlas holds the texture
        // of the last call. The colour is dropped, since the replay passes its own.
        void DrawGlyphs(const std::shared_ptr<Platform::Texture>& a, std::span<const Platform::GlyphQuad> q, std::uint32_t) override
        {
            atlas = a;
            quads.insert(quads.end(), q.begin(), q.end());
        }
    };

    // One headless GL device with the UI's renderer and a font, made once for the process.
    struct Scene
    {
        // Declared before the renderer, so it is destroyed after it: members go in reverse order,
        // and the renderer never outlives its device.
        std::unique_ptr<Platform::GlDevice> device;
        UI::Renderer2D renderer;
        UI::FontDescriptor font;
        // Stays false on every early return of the constructor. The device may then be null, so
        // nothing may draw a frame before checking this.
        bool ready = false;

        Scene()
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
            {
                std::fprintf(stderr, "no GL context: %s\n", error.c_str());
                return;
            }
            device = Platform::GlDevice::Create(std::move(context), {kWidth, kHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!device)
                return;
            std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::uint32_t faces = 0;
            // An unreadable font file ends here too: the stream then yields no bytes, and a result
            // of 0 is taken as failure.
            if (Platform::FontFiles::Add(bytes, faces) == 0)
                return;
            // The same order as UIBench::StartRenderer, resource manager first and then the
            // renderer, but on this scene's own Renderer2D and with the results checked.
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(*device);
            manager.OnDeviceReset(*device);
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = kWidth;
            renderer.referenceHeight = kHeight;
            if (renderer.OnCreateDevice(*device) != Platform::kOk || renderer.OnResetDevice(*device, device->GetBackBufferDescription()) != Platform::kOk)
                return;
            font = UI::FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, 14);
            // Looking the font up here is what lets BM_RawGlyphQuads dereference the result of
            // GetD3DXFont without a test of its own.
            ready = UI::GetD3DXFont(font) != nullptr;
        }

        UI::DrawContext Context() { return {{0, 0}, {1, 1}, &renderer.batch}; }
        // Rows are 19 pixels high and touch each other: label 0 covers y 4 to 23 and label 23
        // covers 441 to 460, which still fits the height of 480. More labels or a larger step must
        // keep the last row on the screen.
        UI::FloatRect Row(int label) const { return {4.0f, float(label * 19 + 4), float(kWidth - 4), float(label * 19 + 23)}; }

        template <typename Draw>
        void Frame(Draw&& draw)
        {
            device->BeginScene();
            renderer.batch.Begin();
            for (int label = 0; label < kLabels; ++label)
                draw(label);
            renderer.batch.End();
            device->EndScene();
            glFinish();
        }
    };

    // Built by the first benchmark that asks for it. A failed setup is not tried again, so every
    // benchmark of the run is then skipped with an error.
    Scene& GetScene()
    {
        static Scene scene;
        return scene;
    }

    void Report(benchmark::State& state, std::uint64_t allocationsBefore)
    {
        // kIsRate divides the value by the elapsed seconds, and the 1000 turns that into
        // milliseconds. 1000 frames in 0.5 s give 1000 * 24 / 1000 = 24, divided by 0.5 = 48
        // labels per ms.
        state.counters["labels_per_ms"] = benchmark::Counter(double(state.iterations()) * kLabels / 1000.0, benchmark::Counter::kIsRate);
        state.counters["allocations_per_label"] = double(Bench::ThreadAllocations() - allocationsBefore) / (double(state.iterations()) * kLabels);
    }

    template <typename Draw>
    void Run(benchmark::State& state, Draw&& draw)
    {
        Scene& scene = GetScene();
        if (!scene.ready)
        {
            state.SkipWithError("no GL device or font");
            return;
        }
        scene.Frame(draw);  // warm: glyphs rasterised, caches filled
        // Read after the warming frame, so what that frame allocates to fill caches is not charged
        // to the labels.
        const std::uint64_t before = Bench::ThreadAllocations();
        for (auto _ : state)
            scene.Frame(draw);
        Report(state, before);
    }

    // The baseline: the glyph quads of each label, taken from the font once, drawn straight
    // through the sprite batch.
    void BM_RawGlyphQuads(benchmark::State& state)
    {
        Scene& scene = GetScene();
        // Run makes the same check, but the font is already used below, before Run is reached.
        if (!scene.ready)
        {
            state.SkipWithError("no GL device or font");
            return;
        }
        // One capture per label, because each label is laid out in its own row and its quads are
        // replayed as they were captured.
        std::vector<Capture> labels(kLabels);
        for (int label = 0; label < kLabels; ++label)
        {
            const UI::FloatRect row = scene.Row(label);
            // The casts lose nothing, as Row yields whole numbers: label 1 gives 4, 23, 636, 42.
            Platform::Rect rect{std::int32_t(row.left), std::int32_t(row.top), std::int32_t(row.right), std::int32_t(row.bottom)};
            UI::GetD3DXFont(scene.font)->DrawText(&labels[std::size_t(label)], kText, rect, 0, 0xFFFFFFFFu);
        }
        Run(state, [&](int label) {
            const Capture& capture = labels[std::size_t(label)];
            scene.renderer.batch.BeginTextGroup();
            scene.renderer.batch.DrawGlyphQuads(capture.atlas, capture.quads, 0xFFFFFFFFu);
            scene.renderer.batch.EndTextGroup();
        });
    }

    void BM_PlainDrawText(benchmark::State& state)
    {
        Scene& scene = GetScene();
        // No check of ready is needed here: the lambda runs only inside Frame, which Run reaches
        // after its own check.
        Run(state, [&](int label) { UI::DrawText(scene.Row(label), scene.Context(), scene.font, kText, -1, 0, 0xFFFFFFFFu, 0, 0); });
    }

    void BM_PlainLayoutCached(benchmark::State& state)
    {
        Scene& scene = GetScene();
        if (!scene.ready)
        {
            state.SkipWithError("no GL device or font");
            return;
        }
        auto format = std::make_shared<OneRun>();
        format->font = scene.font;
        UI::TextLayout layout(format);
        layout.SetText(kText);
        layout.Refresh();
        std::vector<UI::TextLine> lines;
        // Parsing and line breaking happen once, before Run, so the timed frames only draw the
        // kept lines. The layout, lines and text are captured by reference and must stay unchanged
        // until Run returns.
        layout.BreakLines(lines, layout.GetPlainUnits(), 0);
        const std::u16string& text = layout.GetPlainUnits();
        Run(state, [&](int label) {
            const UI::FloatRect row = scene.Row(label);
            UI::DrawTextLayout(scene.Context(), layout, lines, lines.size(), text, 0, std::int32_t(text.size()), row, 0, 0);
        });
    }

    void BM_Outlined(benchmark::State& state)
    {
        Scene& scene = GetScene();
        // Differs from BM_PlainDrawText in one argument, the opaque black before the last, so the
        // gap between the two figures is the cost of the outline.
        Run(state, [&](int label) { UI::DrawText(scene.Row(label), scene.Context(), scene.font, kText, -1, 0, 0xFFFFFFFFu, 0xFF000000u, 0); });
    }

    void BM_Glowing(benchmark::State& state)
    {
        Scene& scene = GetScene();
        Run(state, [&](int label) { UI::DrawText(scene.Row(label), scene.Context(), scene.font, kText, -1, 0, 0xFFFFFFFFu, 0, 0xFF3080FFu); });
    }
}

// UseRealTime bases the rate counter on wall time. llvmpipe rasterises on threads of its own,
// whose work the CPU time of the benchmark thread would miss.
BENCHMARK(BM_RawGlyphQuads)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainDrawText)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainLayoutCached)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Outlined)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Glowing)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Benchmarks run in the order of registration by default, so the baseline is measured at both ends
// of the run. A gap between its two figures shows how far the machine drifted meanwhile.
BENCHMARK(BM_RawGlyphQuads)->Name("BM_RawGlyphQuads/again")->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
