// Scrolling lists, one frame per iteration on the null device with a real font.
//
// ListBox: a list of N rows scrolls one page per frame and is drawn; the baseline is a list that
// holds only one page of rows, given each frame the texts of the page the big list shows (so that
// both draw texts the text cache has not seen), drawn the same way: all a frame can show. The
// ratio must stay within 2 and must not grow with N (1,000 to 100,000 rows).
//
// ControlListBox: 1,000 item controls (framed rows with a colour), one item scrolled per frame,
// then the tree's update and draw as the UI root runs them; reported as time per frame.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_screen.h"
#include "platform/device/null_device.h"
#include "platform/text/text_font.h"
#include "renderer/device_resource_manager.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/list_box.h"
#include "ui/controls/style_variables.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"

namespace
{
    using namespace UI::Controls;
    using namespace UI::Controls::Standard;

    // The device, the renderer, the font and a UI root, set up once for the whole run.
    struct Screen
    {
        Platform::NullDevice device{{1024, 768, Platform::PixelFormat::X8R8G8B8, true}};
        UI::FontDescriptor font;
        std::unique_ptr<UIRoot> root;

        Screen()
        {
            std::uint32_t faces = 0;
            Platform::FontFiles::Add(UIBench::ReadFontFile(UIBench::kDejaVuSans), faces);
            UIBench::StartRenderer(device, 1024, 768);
            AddStyleNumber(L"$defaultScrollIncrement", 1.0f);
            font = UI::FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, 16);
            font.Load();
            root = std::make_unique<UIRoot>();
        }
        static Screen& Get()
        {
            static Screen screen;
            return screen;
        }
        void Draw(Element& control)
        {
            device.BeginScene();
            UI::Renderer2D::Get().batch.Begin();
            control.Draw(control.GetDrawContext());
            UI::Renderer2D::Get().batch.End();
            device.EndScene();
        }
    };

    ListBox* MakeList(Screen& screen, std::int64_t rows)
    {
        auto* list = new ListBox();
        screen.root->GetRootControl().children.Append(list);
        list->SetFont(screen.font);
        list->SetSizeXY(300, 500);
        for (std::int64_t i = 0; i < rows; ++i)
            list->AddItem(L"Row number " + std::to_wstring(i), static_cast<std::int32_t>(i));
        list->Update(0.0f, 0.0f);
        list->UpdateLayout();
        return list;
    }

    void ListBoxPagePerFrame(benchmark::State& state)
    {
        Screen& screen = Screen::Get();
        ListBox* list = MakeList(screen, state.range(0));
        const std::int32_t page = list->scrollbar->model.page;
        std::size_t drawn = 0;
        for (auto _ : state)
        {
            if (list->scrollbar->model.position + page >= list->scrollbar->model.maximum)
                list->scrollbar->SetScrollPosition(0);
            else
                list->scrollbar->ScrollBy(page);
            screen.Draw(*list);
            drawn += list->GetRowsDrawn();
        }
        state.counters["rows_per_frame"] = benchmark::Counter(static_cast<double>(drawn) / static_cast<double>(state.iterations()));
        screen.root->GetRootControl().children.Remove(list);
    }
    BENCHMARK(ListBoxPagePerFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

    // The baseline: only one page of rows exists, showing the rows of the page the big list shows.
    void ListBoxOnePageOnly(benchmark::State& state)
    {
        Screen& screen = Screen::Get();
        ListBox* probe = MakeList(screen, 1);
        const std::int32_t page = probe->scrollbar->model.page;
        screen.root->GetRootControl().children.Remove(probe);
        ListBox* list = MakeList(screen, page);
        const std::int64_t rows = state.range(0);
        std::vector<std::wstring> texts;
        for (std::int64_t i = 0; i < rows; ++i)
            texts.push_back(L"Row number " + std::to_wstring(i));
        std::int64_t first = 0;
        std::size_t drawn = 0;
        for (auto _ : state)
        {
            first = first + 2 * page >= rows ? 0 : first + page;
            for (std::int32_t i = 0; i < page; ++i)
                list->items[static_cast<std::size_t>(i)].text = texts[static_cast<std::size_t>(first + i)];
            list->scrollbar->SetScrollPosition(0);
            screen.Draw(*list);
            drawn += list->GetRowsDrawn();
        }
        state.counters["rows_per_frame"] = benchmark::Counter(static_cast<double>(drawn) / static_cast<double>(state.iterations()));
        screen.root->GetRootControl().children.Remove(list);
    }
    BENCHMARK(ListBoxOnePageOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

    void ControlListBoxThousandItems(benchmark::State& state)
    {
        Screen& screen = Screen::Get();
        auto* list = new ControlListBox();
        screen.root->GetRootControl().children.Append(list);
        list->SetSizeXY(300, 500);
        for (int i = 0; i < 1000; ++i)
        {
            auto* row = new Frame();
            row->SetSizeXY(280, 24);
            row->SetBackgroundColour(0xFF203040u + static_cast<std::uint32_t>(i % 7));
            row->SetPixelBorderColour(0xFF000000u);
            list->InsertItem(list->GetItemCount(), row, i);
        }
        screen.root->Update(0);
        screen.root->Update(0);
        for (auto _ : state)
        {
            Scrollbar& bar = *list->verticalBar;
            if (bar.model.position + bar.model.pageExtent >= bar.model.maximum)
                bar.SetScrollPosition(0), list->ApplyScrollOffset();
            else
                bar.ScrollBy(1);
            screen.root->Update(16);
            screen.device.BeginScene();
            screen.root->Render();
            screen.device.EndScene();
        }
        screen.root->GetRootControl().children.Remove(list);
    }
    BENCHMARK(ControlListBoxThousandItems)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
