// One in-game frame, update and draw through the UI root on the null device: the in-game UI built
// from the sample layout, every HUD control bound through the loopback instance peer's session to
// a local player with 50 buffs, 8 skills and five flasks, and 200 ground-item labels in four
// clusters that the label layout keeps apart; against the flat UI walk over the same number of
// elements (update call and a point-in-rectangle test per element) in the same run. A steady-state
// frame is counted for heap allocations through the replaced global operator new; frames where a
// buff timer's digits change are counted apart.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "data/stats_tables.h"
#include "game/components/buff.h"
#include "in_game_ui_fixture.h"
#include "items/component_registry.h"
#include "items/inventory_set.h"
#include "items/inventory_type.h"
#include "items/item.h"
#include "platform/device/null_device.h"
#include "renderer/camera.h"
#include "resource/manager.h"
#include "ui/ingame/flask_bar.h"
#include "ui/ingame/hud_services.h"
#include "ui/ingame/world_labels.h"

namespace
{
    using UI::Controls::Element;
    namespace InGame = UI::Controls::InGame;

    // Ground items where the test puts them: a screen point through a camera whose view and
    // projection are the identity (x from -1 to 1 spans the width, y from 1 to -1 the height).
    struct PlacedItems final : InGame::WorldLabelFacts
    {
        struct Thing
        {
            const Items::Item* item = nullptr;
            float x = 0.0f, y = 0.0f;
            int key = 0;
        };
        bool Qualifies(const Game::GameObject& o) const override { return things.contains(&o) && !o.IsBeingDestroyed(); }
        bool AllowsTargeting(const Game::GameObject& o) const override { return things.contains(&o); }
        bool GetItem(const Game::GameObject& o, ItemFacts& facts) const override
        {
            const auto found = things.find(&o);
            if (found == things.end())
                return false;
            facts.item = found->second.item;
            facts.key = &found->second.key;
            return true;
        }
        bool IsSmallChest(const Game::GameObject&) const override { return false; }
        std::wstring GetName(const Game::GameObject&) const override { return {}; }
        bool GetWorldPoint(const Game::GameObject& o, Renderer::Vector3& point) const override
        {
            const auto found = things.find(&o);
            if (found == things.end())
                return false;
            point = {found->second.x / 1280.0f - 1.0f, 1.0f - found->second.y / 800.0f, 0.0f};
            return true;
        }
        std::map<const Game::GameObject*, Thing> things;
    };

    struct InGameWorld : InGameUiTesting::InGameUiTest
    {
        void TestBody() override {}

        Platform::NullDevice null{{2560, 1600, Platform::PixelFormat::X8R8G8B8, true}};
        Renderer::Camera camera{{0.0f, 0.0f, 0.0f}};
        PlacedItems facts;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
        std::vector<std::unique_ptr<Items::Item>> groundItems;
        std::vector<Game::Buff*> buffList;
        std::vector<Element*> all;
        static constexpr std::uint32_t kFlaskInventory = 11;

        InGameWorld()
        {
            MoveTo(null);
            camera.width = 2560;
            camera.height = 1600;
            camera.viewProjection.value = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            for (int slot = 0; slot < 5; ++slot)
            {
                keyNames[InGame::kUseFlaskAction + slot] = std::to_wstring(slot + 1);
                keyNames[InGame::kUseBoundSkillAction + slot] = std::wstring(1, L"QWERT"[slot]);
            }
            w.env.AddFile(L"Metadata/Items/Flasks/Life1.ot", L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nCharges\r\n{\r\n}\r\nFlask\r\n{\r\n}\r\n");
            itemKind = std::make_unique<Items::RegisterItemKind>();
            EnterWorld();
            SetPools(*hero, 80, 100, 60, 100, 30, 50);

            // Item labels always shown, as the option of that name keeps them.
            settings.SetAlwaysHighlight(true);
            ui_ = Make();
            ui_->GetWorldLabels()->SetFacts(&facts);
            ui_->SetSession(session.get(), &world, nullptr);
            // The labels alone see the fixed camera: the in-game UI would re-aim it at the world view.
            ui_->GetWorldLabels()->SetSession(session.get(), &world, &camera);

            // Eight skills: three with stored uses (recharging), two auras, three plain.
            std::array<std::uint16_t, 8> ids{};
            for (std::uint16_t k = 0; k < 8; ++k)
            {
                ids[k] = std::uint16_t(10 + k);
                const std::uint32_t row = k < 3 ? HudTest::kThreeUsesRow : k < 5 ? HudTest::kReserveRow : HudTest::kSpellRow;
                Actor().AddSkill(MakeSkill(ids[k], row));
            }
            SendSkillBar(ids);

            // 50 buffs with timers running down; two of them the auras of two skills.
            for (std::uint32_t key = 1; key <= 50; ++key)
            {
                auto buff = std::make_unique<Game::Buff>(Data::GetRow(HudTest::kTimedBuff, Data::GetBuffDefinitionsTable()), std::vector<std::int32_t>{});
                buff->remaining = 5.0f + float(key);
                if (key <= 2)
                    buff->valueB = std::uint16_t(12 + key);
                buffList.push_back(buff.get());
                Life().AddBuff(key, std::move(buff));
            }

            // Five life flasks fill the flask inventory.
            auto flaskInventory =
                std::make_shared<Items::Inventory>(static_cast<std::int32_t>(Items::InventoryType::Flask), 11, 5, 1, false, false, false);
            session->GetOwnInventories().AddInventory(kFlaskInventory, flaskInventory, false, false);
            for (std::int32_t slot = 0; slot < 5; ++slot)
            {
                auto placed = std::make_shared<Items::PlacedItem>();
                placed->item = std::make_unique<Items::Item>(Items::GetItemType(L"Metadata/Items/Flasks/Life1"));
                placed->rectangle = {slot, 0, slot + 1, 1};
                placed->id = std::uint32_t(slot + 1);
                flaskInventory->AddItem(placed);
            }
            ui_->GetFlaskBar()->SetSession(session.get());
            if (ui_->GetFlaskBar()->FlaskInSlot(4) == nullptr)
                throw std::runtime_error("the flask bar shows no flask");

            // 200 ground items in four clusters of 50, each within 120 x 80 pixels of its centre.
            const float centres[4][2] = {{500.0f, 300.0f}, {800.0f, 250.0f}, {400.0f, 500.0f}, {900.0f, 450.0f}};
            for (int i = 0; i < 200; ++i)
            {
                groundItems.push_back(std::make_unique<Items::Item>(Items::GetItemType(L"Metadata/Items/Flasks/Life1")));
                Game::GameObject& object = HudTest::HudFixture::Make(L"Metadata/Rock", {40 + i % 20, 40 + i / 20});
                const float* c = centres[i % 4];
                const int n = i / 4;
                facts.things[&object] = {groundItems.back().get(), c[0] + float((n * 37) % 120) - 60.0f, c[1] + float((n * 53) % 80) - 40.0f, i};
                ui_->GetWorldLabels()->RequeueObject(object);
            }
            Frame();
            std::size_t shown = 0;
            for (Element* label : ui_->GetWorldLabels()->GetLabelsLayer().children.Items())
                shown += label->IsVisible() ? 1 : 0;
            if (shown != 200)
                throw std::runtime_error("the labels layer shows " + std::to_string(shown) + " labels, not 200");
            Collect(Top());
        }
        ~InGameWorld() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
            // The flasks and ground items go while their item kind is still there.
            session->GetOwnInventories().RemoveInventory(kFlaskInventory);
            groundItems.clear();
            MoveTo(device);
        }
        // Moves the UI renderer and the device resources to another device.
        static void MoveTo(Platform::GraphicsDevice& to)
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            auto& manager = Resource::GetDeviceResourceManager();
            r.OnLostDevice();
            r.OnDestroyDevice();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            manager.OnDeviceCreated(to);
            manager.OnDeviceReset(to);
            r.OnCreateDevice(to);
            r.OnResetDevice(to, to.GetBackBufferDescription());
        }
        void Collect(Element& element)
        {
            all.push_back(&element);
            for (Element* child : element.children.Items())
                Collect(*child);
        }
        // Runs the buffs' clocks down by a frame; true when some timer's whole seconds changed.
        bool Tick(float elapsed)
        {
            bool digits = false;
            for (Game::Buff* buff : buffList)
            {
                const int before = int(buff->remaining);
                buff->remaining -= elapsed;
                if (buff->remaining <= 0.5f)
                    buff->remaining += 50.0f;
                digits |= int(buff->remaining) != before;
            }
            ticks += std::uint32_t(elapsed * 1000.0f);
            return digits;
        }
        void Frame()
        {
            ui->Update(16);
            null.BeginScene();
            ui->Render();
            null.EndScene();
        }
    };

    std::size_t gElementCount = 0;

    void BM_InGameFrame(benchmark::State& state)
    {
        InGameWorld game;
        gElementCount = game.all.size();
        for (int frame = 0; frame < 30; ++frame)  // warm-up: layout settles, glyphs reach the atlas
        {
            game.Tick(0.016f);
            game.Frame();
        }
        std::uint64_t steady = 0, digitFrames = 0, digitAllocations = 0, steadyFrames = 0;
        for (auto _ : state)
        {
            const bool digits = game.Tick(0.016f);
            const std::uint64_t before = Bench::Allocations();
            game.Frame();
            const std::uint64_t made = Bench::Allocations() - before;
            if (digits)
            {
                ++digitFrames;
                digitAllocations += made;
            }
            else
            {
                ++steadyFrames;
                steady += made;
            }
        }
        state.counters["elements"] = double(game.all.size());
        state.counters["steady_allocations_per_frame"] = steadyFrames == 0 ? 0.0 : double(steady) / double(steadyFrames);
        state.counters["timer_change_allocations_per_frame"] = digitFrames == 0 ? 0.0 : double(digitAllocations) / double(digitFrames);
    }
    BENCHMARK(BM_InGameFrame);

    class Cell : public Element
    {
    public:
        float GetWidth() const override { return 40.0f; }
        float GetHeight() const override { return 20.0f; }
        void Update(float total, float elapsed) override { sum += total + elapsed; }
        void Draw(const UI::DrawContext&) override {}
        float sum = 0.0f;
    };

    // The flat loop over as many elements as the in-game frame walks (counted by the frame's run,
    // which Google Benchmark runs first, in registration order).
    void BM_BaselineFlatLoop(benchmark::State& state)
    {
        std::size_t count = gElementCount;
        if (count == 0)
        {
            InGameWorld game;
            count = game.all.size();
        }
        // Held by value: the cells have no owner to leave.
        std::vector<Cell> cells(count);
        std::vector<UI::FloatRect> rects;
        for (std::size_t i = 0; i < count; ++i)
        {
            const float x = float(i % 60) * 42.0f, y = float(i / 60) * 22.0f;
            rects.push_back({x, y, x + 40.0f, y + 20.0f});
        }
        int frame = 0;
        for (auto _ : state)
        {
            const float total = float(frame) * 0.016f;
            const UI::FloatPoint p{float((frame * 37) % 2500), float((frame * 53) % 1550)};
            ++frame;
            Element* hit = nullptr;
            for (std::size_t i = 0; i < cells.size(); ++i)
            {
                cells[i].Update(total, 0.016f);
                const UI::FloatRect& r = rects[i];
                if (p.x >= r.left && p.y >= r.top && r.right > p.x && r.bottom > p.y)
                    hit = &cells[i];
            }
            benchmark::DoNotOptimize(hit);
        }
        state.counters["elements"] = double(count);
    }
    BENCHMARK(BM_BaselineFlatLoop);
}

BENCHMARK_MAIN();
