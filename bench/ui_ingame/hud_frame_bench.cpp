// One HUD frame, update and draw through the UI root on the null device, over a local player with
// 50 buffs, 8 skills (three recharging, two auras), the flask bar with five flasks, three minion
// frames and a target, the keys named, against the flat UI walk over the same number of elements (update call and a
// point-in-rectangle test per element) in the same run. A steady-state frame is counted for heap
// allocations through the replaced global operator new; frames where a buff timer's digits change
// are counted apart.
//
// The world is the HUD tests' fixture (session on the loopback instance peer), with the UI
// renderer moved from the recording device to the plain null device, which keeps nothing per draw.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "game/components/buff.h"
#include "hud_test_support.h"
#include "items/component_registry.h"
#include "items/inventory_set.h"
#include "items/inventory_type.h"
#include "items/item.h"
#include "platform/device/null_device.h"
#include "resource/manager.h"
#include "data/stats_tables.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/buff_bar.h"
#include "ui/ingame/experience_bar.h"
#include "ui/ingame/flask_bar.h"
#include "ui/ingame/hud_services.h"
#include "ui/ingame/minion_frames.h"
#include "ui/ingame/orbs.h"
#include "ui/ingame/skills_bar.h"
#include "ui/ingame/target_frame.h"

namespace
{
    using UI::Controls::Element;
    namespace InGame = UI::Controls::InGame;

    struct HudWorld : HudTest::HudFixture
    {
        void TestBody() override {}

        Platform::NullDevice null{{2560, 1600, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<InGame::SkillsBar> skills;
        std::unique_ptr<InGame::BuffBar> buffs;
        std::unique_ptr<InGame::FlaskBar> flasks;
        std::unique_ptr<InGame::MinionFrames> minions;
        std::unique_ptr<InGame::TargetFrame> target;
        std::unique_ptr<InGame::LifeOrb> life;
        std::unique_ptr<InGame::ManaOrb> mana;
        std::unique_ptr<InGame::ShieldOrbOverlay> shield;
        std::vector<Game::Buff*> buffList;
        std::vector<Element*> all;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
        static constexpr std::uint32_t kFlaskInventory = 11;

        HudWorld()
        {
            MoveTo(null);
            for (const wchar_t* name : {L"OrbLifeBackground", L"OrbLifeContent", L"OrbLifeForeground", L"OrbReservedLife", L"OrbManaBackground",
                                        L"OrbManaContent", L"OrbManaForeground", L"OrbReserved", L"Shield3"})
                DefineImage(std::wstring(L"Art/2DArt/UIImages/HUD/") + name, 315, 315);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffFrame", 100, 96);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffTimer", 40, 20);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffNumber", 30, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionFrame", 100, 96);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionLife", 92, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionNumber", 40, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill", 8, 22);
            DefineImage(L"Art/2DArt/UIImages/HUD/AuraFrame", 60, 60);
            DefineImage(L"Art/2DArt/UIImages/HUD/AuraCircle", 60, 60);
            UI::Controls::AddStyleNumber(L"$skillsBarButtonSize", 50.0f);
            UI::Controls::AddStyleNumber(L"$skillsBarKeySkillsX", 200.0f);
            UI::Controls::AddStyleNumber(L"$flaskBarSquareSize", 40.0f);
            // Every flask and skill key has a name to show.
            for (int slot = 0; slot < 5; ++slot)
            {
                keyNames[InGame::kUseFlaskAction + slot] = std::to_wstring(slot + 1);
                keyNames[InGame::kUseBoundSkillAction + slot] = std::wstring(1, L"QWERT"[slot]);
            }
            EnterWorld();
            SetPools(*hero, 80, 100, 60, 100, 30, 50);

            // Eight skills: three with stored uses (two recharging each), two auras running, three plain.
            std::array<std::uint16_t, 8> ids{};
            for (std::uint16_t k = 0; k < 8; ++k)
            {
                ids[k] = std::uint16_t(10 + k);
                const std::uint32_t row = k < 3 ? HudTest::kThreeUsesRow : k < 5 ? HudTest::kReserveRow : HudTest::kSpellRow;
                Actor().AddSkill(MakeSkill(ids[k], row));
            }
            skills = std::make_unique<InGame::SkillsBar>();
            Show(skills);
            skills->SetSession(session.get());
            SendSkillBar(ids);
            ticks = skills->GetSlotSkill(0) ? skills->GetSlotSkill(0)->GetReadyTime() - 1250 : ticks;

            // 50 buffs with timers running down; two of them the auras of slots 3 and 4.
            for (std::uint32_t key = 1; key <= 50; ++key)
            {
                auto buff = std::make_unique<Game::Buff>(Data::GetRow(HudTest::kTimedBuff, Data::GetBuffDefinitionsTable()), std::vector<std::int32_t>{});
                buff->remaining = 5.0f + float(key);
                if (key <= 2)
                    buff->valueB = std::uint16_t(12 + key);
                buffList.push_back(buff.get());
                Life().AddBuff(key, std::move(buff));
            }
            buffs = std::make_unique<InGame::BuffBar>();
            Show(buffs);
            buffs->SetSession(session.get());

            // Five of the sample data's life flasks fill the flask inventory.
            w.env.AddFile(L"Metadata/Items/Flasks/Life1.ot", L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nCharges\r\n{\r\n}\r\nFlask\r\n{\r\n}\r\n");
            itemKind = std::make_unique<Items::RegisterItemKind>();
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
            flasks = std::make_unique<InGame::FlaskBar>();
            Show(flasks);
            flasks->SetSession(session.get());
            if (flasks->FlaskInSlot(4) == nullptr)
                throw std::runtime_error("the flask bar shows no flask");

            minions = std::make_unique<InGame::MinionFrames>();
            Show(minions);
            minions->SetSession(session.get());
            for (std::uint32_t i = 0; i < 3; ++i)
            {
                Game::GameObject& minion = Make(L"Metadata/Rock", {53, 50 + std::int32_t(i)});
                ActorTest::World::SetStat(minion, 248, 100);
                ActorTest::FeedLife(minion, 60, 0, 0);
                Actor().SetMinion(minion.GetId(), 15 + i);
            }

            Game::GameObject& enemy = Make(L"Metadata/Rock", {56, 50});
            ActorTest::World::SetStat(enemy, 248, 100);
            ActorTest::FeedLife(enemy, 40, 0, 0);
            target = std::make_unique<InGame::TargetFrame>();
            Show(target);
            target->SetSession(session.get());
            target->SetTarget(&enemy);

            life = std::make_unique<InGame::LifeOrb>();
            mana = std::make_unique<InGame::ManaOrb>();
            shield = std::make_unique<InGame::ShieldOrbOverlay>();
            Show(life).SetPosition(0.0f, 1285.0f);
            Show(mana).SetPosition(2245.0f, 1285.0f);
            Show(shield).SetPosition(0.0f, 1285.0f);
            life->SetTarget(hero);
            mana->SetTarget(hero);
            shield->SetTarget(hero);
            Collect(Top());
        }
        ~HudWorld() override
        {
            target->SetTarget(nullptr);
            life->SetTarget(nullptr);
            mana->SetTarget(nullptr);
            shield->SetTarget(nullptr);
            for (Element* control : std::initializer_list<Element*>{skills.get(), buffs.get(), flasks.get(), minions.get(), target.get(), life.get(),
                                                                    mana.get(), shield.get()})
                Top().children.Remove(control);
            skills.reset();
            buffs.reset();
            flasks.reset();
            minions.reset();
            target.reset();
            // The flasks go while their item kind is still there.
            session->GetOwnInventories().RemoveInventory(kFlaskInventory);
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

    void BM_HudFrame(benchmark::State& state)
    {
        HudWorld hud;
        for (int frame = 0; frame < 30; ++frame)  // warm-up: layout settles, glyphs reach the atlas
        {
            hud.Tick(0.016f);
            hud.Frame();
        }
        std::uint64_t steady = 0, digitFrames = 0, digitAllocations = 0, steadyFrames = 0;
        for (auto _ : state)
        {
            const bool digits = hud.Tick(0.016f);
            const std::uint64_t before = Bench::Allocations();
            hud.Frame();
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
        state.counters["elements"] = double(hud.all.size());
        state.counters["steady_allocations_per_frame"] = steadyFrames == 0 ? 0.0 : double(steady) / double(steadyFrames);
        state.counters["timer_change_allocations_per_frame"] = digitFrames == 0 ? 0.0 : double(digitAllocations) / double(digitFrames);
    }
    BENCHMARK(BM_HudFrame);

    class Cell : public Element
    {
    public:
        float GetWidth() const override { return 40.0f; }
        float GetHeight() const override { return 20.0f; }
        void Update(float total, float elapsed) override { sum += total + elapsed; }
        void Draw(const UI::DrawContext&) override {}
        float sum = 0.0f;
    };

    // The flat loop over as many elements as the HUD frame walks.
    void BM_BaselineFlatLoop(benchmark::State& state)
    {
        std::size_t count = 0;
        {
            HudWorld hud;
            count = hud.all.size();
        }
        // Held by value: the cells have no owner to leave, and a release build's check of deleting
        // through the element's destroying delete has nothing to see.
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
