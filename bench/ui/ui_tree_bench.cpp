// One UI frame's tree work over 10,000 elements: an update walk over the shown elements and one hit
// test at a point that moves every frame. The baseline is a flat loop over the same elements doing
// the same per-element work (the update call and a point-in-rectangle test), the least a frame can
// cost. A steady-state frame must not allocate: every allocation of the program is counted through
// the replaced global operator new, and a frame that allocates fails the benchmark.
//
// The update walk here is the plain depth-first walk the UI root's frame runs (the UI root's own
// walk is built with its input routing).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "ui/controls/element.h"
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

BENCHMARK_MAIN();
