#pragma once
// What the HUD and in-game frame benchmarks share: a HUD fixture (session on the loopback instance
// peer) with the UI renderer moved from the recording device to the plain null device, which keeps
// nothing per draw; the local player's load (8 skills, 50 buffs with running timers, 5 flasks);
// the measured frame loop that counts heap allocations per steady frame apart from frames where a
// buff timer's digits change; the flat UI walk (update call and a point-in-rectangle test per
// element) that each frame is compared with; and the frame's own vertices, caught once from the
// device and submitted again as one prebuilt batch.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "data/stats_tables.h"
#include "game/components/buff.h"
#include "hud_test_support.h"
#include "items/component_registry.h"
#include "items/inventory_set.h"
#include "items/inventory_type.h"
#include "items/item.h"
#include "platform/input/window_messages.h"
#include "platform/device/null_device.h"
#include "resource/manager.h"
#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/sprite_batch.h"

namespace FrameBench
{
    using UI::Controls::Element;

    // The null device that, while capturing, keeps the vertices of every triangle a frame draws:
    // the batch's from its vertex buffer, the immediate polygons' (strips) as triangles. Lines are
    // counted apart; they are no quads.
    class CapturingDevice : public Platform::NullDevice
    {
    public:
        using NullDevice::NullDevice;
        bool capturing = false;
        std::vector<UI::SpriteVertex> vertices;
        std::uint64_t draws = 0, otherDraws = 0;

    protected:
        void BackendDraw(const Platform::DeviceState& state, const Platform::DirtyState&, const Platform::DrawCommand& command) override
        {
            if (!capturing)
                return;
            ++draws;
            using Kind = Platform::DrawCommand::Kind;
            using Type = Platform::PrimitiveType;
            if (command.kind == Kind::Draw && command.type == Type::TriangleList && state.streams[0].buffer && state.streams[0].stride == 28)
            {
                const std::uint8_t* data = state.streams[0].buffer->Data() + std::size_t(command.startVertex) * 28;
                const std::size_t first = vertices.size();
                vertices.resize(first + command.vertexCount);
                std::memcpy(vertices.data() + first, data, std::size_t(command.vertexCount) * 28);
                return;
            }
            if (command.kind == Kind::DrawUser && command.userStride == 20 && command.type == Type::TriangleStrip)
            {
                const auto* data = static_cast<const std::uint8_t*>(command.userVertices);
                auto at = [&](std::uint32_t i) {
                    UI::SpriteVertex v;
                    std::memcpy(&v.x, data + std::size_t(i) * 20, 8);
                    std::memcpy(&v.colour, data + std::size_t(i) * 20 + 16, 4);
                    return v;
                };
                for (std::uint32_t i = 0; i + 2 < command.vertexCount; ++i)
                    for (std::uint32_t k = 0; k < 3; ++k)
                        vertices.push_back(at(i + k));
                return;
            }
            ++otherDraws;
        }
    };

    template <typename Fixture>
    struct LoadedPlayer : Fixture
    {
        void TestBody() override {}

        static constexpr std::uint32_t kFlaskInventory = 11;
        CapturingDevice null{{2560, 1600, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<Items::RegisterItemKind> itemKind;
        std::vector<Game::Buff*> buffList;
        std::vector<Element*> all;
        bool flasksAdded = false;

        LoadedPlayer()
        {
            MoveTo(null);
            // Every flask and skill key has a name to show.
            for (int slot = 0; slot < 5; ++slot)
            {
                this->keyNames[UI::Controls::InGame::kUseFlaskAction + slot] = std::to_wstring(slot + 1);
                this->keyNames[UI::Controls::InGame::kUseBoundSkillAction + slot] = std::wstring(1, L"QWERT"[slot]);
            }
        }
        ~LoadedPlayer() override
        {
            // The flasks go while their item kind is still there.
            if (flasksAdded)
                this->session->GetOwnInventories().RemoveInventory(kFlaskInventory);
            MoveTo(this->device);
        }

        // The sample data's life flask as an item type.
        void RegisterFlaskType()
        {
            this->w.env.AddFile(L"Metadata/Items/Flasks/Life1.ot", L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nCharges\r\n{\r\n}\r\nFlask\r\n{\r\n}\r\n");
            itemKind = std::make_unique<Items::RegisterItemKind>();
        }
        // Eight skills: three with stored uses (recharging), two auras, three plain; their ids.
        std::array<std::uint16_t, 8> AddSkills()
        {
            std::array<std::uint16_t, 8> ids{};
            for (std::uint16_t k = 0; k < 8; ++k)
            {
                ids[k] = std::uint16_t(10 + k);
                const std::uint32_t row = k < 3 ? HudTest::kThreeUsesRow : k < 5 ? HudTest::kReserveRow : HudTest::kSpellRow;
                this->Actor().AddSkill(this->MakeSkill(ids[k], row));
            }
            return ids;
        }
        // 50 buffs with timers running down; two of them the auras of skill slots 3 and 4.
        void AddBuffs()
        {
            for (std::uint32_t key = 1; key <= 50; ++key)
            {
                auto buff = std::make_unique<Game::Buff>(Data::GetRow(HudTest::kTimedBuff, Data::GetBuffDefinitionsTable()), std::vector<std::int32_t>{});
                buff->remaining = 5.0f + float(key);
                if (key <= 2)
                    buff->valueB = std::uint16_t(12 + key);
                buffList.push_back(buff.get());
                this->Life().AddBuff(key, std::move(buff));
            }
        }
        // Five life flasks fill the flask inventory (the type registered first).
        void AddFlasks()
        {
            auto inventory = std::make_shared<Items::Inventory>(static_cast<std::int32_t>(Items::InventoryType::Flask), 11, 5, 1, false, false, false);
            this->session->GetOwnInventories().AddInventory(kFlaskInventory, inventory, false, false);
            flasksAdded = true;
            for (std::int32_t slot = 0; slot < 5; ++slot)
            {
                auto placed = std::make_shared<Items::PlacedItem>();
                placed->item = std::make_unique<Items::Item>(Items::GetItemType(L"Metadata/Items/Flasks/Life1"));
                placed->rectangle = {slot, 0, slot + 1, 1};
                placed->id = std::uint32_t(slot + 1);
                inventory->AddItem(placed);
            }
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
        // Every element under the root, which the flat walk matches in number.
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
            this->ticks += std::uint32_t(elapsed * 1000.0f);
            return digits;
        }
        void Frame()
        {
            this->ui->Update(16);
            null.BeginScene();
            this->ui->Render();
            null.EndScene();
        }
        // Warm-up frames: the layout settles and the glyphs reach the atlas.
        void Settle()
        {
            for (int frame = 0; frame < 30; ++frame)
            {
                Tick(0.016f);
                Frame();
            }
        }
        // The mouse at a point of the window, or at rest on an element's centre.
        void Mouse(UI::FloatPoint at)
        {
            this->ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(std::int32_t(at.x), std::int32_t(at.y)));
        }
        void RestMouseOn(const Element& element)
        {
            const UI::FloatRect r = element.GetScreenRect();
            Mouse({(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f});
        }
        // A panel benchmark's baseline: the same frame with the panel hidden, settled again.
        void HideForBaseline(UI::Controls::InGame::InGamePanel& panel)
        {
            this->ui_->HidePanel(&panel, false);
            if (panel.IsVisible())
                throw std::runtime_error("the panel did not close");
            Settle();
        }
    };

    // Frames of a loaded world after a warm-up (layout settles, glyphs reach the atlas), with the
    // element count and the allocations per frame as counters.
    // Whether a settled frame reaches the device at all: without its shaders (the compiler is looked
    // for beside the program) the UI batch refuses to begin and a frame costs only its update.
    template <typename World>
    bool FrameDraws(World& world)
    {
        world.null.draws = 0;
        world.null.capturing = true;
        world.Frame();
        world.null.capturing = false;
        world.null.vertices.clear();
        return world.null.draws != 0;
    }

    template <typename World>
    void MeasureFrames(benchmark::State& state, World& world)
    {
        world.Settle();
        if (!FrameDraws(world))
        {
            state.SkipWithError("the frame draws nothing: is the shader compiler beside the benchmark?");
            return;
        }
        std::uint64_t steady = 0, digitFrames = 0, digitAllocations = 0, steadyFrames = 0;
        for (auto _ : state)
        {
            const bool digits = world.Tick(0.016f);
            const std::uint64_t before = Bench::Allocations();
            world.Frame();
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
        state.counters["elements"] = double(world.all.size());
        state.counters["steady_allocations_per_frame"] = steadyFrames == 0 ? 0.0 : double(steady) / double(steadyFrames);
        state.counters["timer_change_allocations_per_frame"] = digitFrames == 0 ? 0.0 : double(digitAllocations) / double(digitFrames);
    }

    // Frames that each run `step` (the frame's own work, then the frame), with the element count and
    // the allocations per frame, step included, as counters.
    template <typename World, typename Step>
    void MeasureSteps(benchmark::State& state, World& world, Step step)
    {
        std::uint64_t allocations = 0, frames = 0;
        for (auto _ : state)
        {
            const std::uint64_t before = Bench::Allocations();
            step();
            allocations += Bench::Allocations() - before;
            ++frames;
        }
        world.all.clear();
        world.Collect(world.Top());
        state.counters["elements"] = double(world.all.size());
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
    }

    class Cell : public Element
    {
    public:
        float GetWidth() const override { return 40.0f; }
        float GetHeight() const override { return 20.0f; }
        void Update(float total, float elapsed) override { sum += total + elapsed; }
        void Draw(const UI::DrawContext&) override {}
        float sum = 0.0f;
    };

    // The flat loop over that many elements: an update call and a point-in-rectangle test each.
    inline void MeasureFlatWalk(benchmark::State& state, std::size_t count)
    {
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

    // The vertices of one frame of a loaded world after its warm-up (every quad, glyph and polygon
    // the frame draws, in its order), taken from the device. A frame where a timer's digits change
    // draws no other geometry than one where they do not, so any warmed frame serves.
    template <typename World>
    std::vector<UI::SpriteVertex> CaptureFrameVertices(World& world, std::uint64_t& draws)
    {
        for (int frame = 0; frame < 30; ++frame)
        {
            world.Tick(0.016f);
            world.Frame();
        }
        world.null.vertices.clear();
        world.null.draws = world.null.otherDraws = 0;
        world.null.capturing = true;
        world.Tick(0.016f);
        world.Frame();
        world.null.capturing = false;
        draws = world.null.draws;
        return std::move(world.null.vertices);
    }

    // The prebuilt vertices submitted as the ideal batcher would: written into one dynamic vertex
    // buffer and drawn with one call on the same device, the pipeline bound once per frame.
    inline void MeasurePrebuiltBatch(benchmark::State& state, Platform::GraphicsDevice& device, const std::vector<UI::SpriteVertex>& vertices,
                                     std::uint64_t frameDraws, const std::shared_ptr<Platform::BaseTexture>& texture)
    {
        const std::uint32_t bytes = std::uint32_t(vertices.size() * sizeof(UI::SpriteVertex));
        std::shared_ptr<Platform::VertexBuffer> buffer;
        if (bytes == 0 || device.CreateVertexBuffer(bytes, Platform::kUsageDynamic | Platform::kUsageWriteOnly, 0, Platform::Pool::Default, buffer) != Platform::kOk)
        {
            state.SkipWithError("no vertices or no vertex buffer for the prebuilt batch");
            return;
        }
        std::uint64_t allocations = 0, frames = 0;
        for (auto _ : state)
        {
            const std::uint64_t before = Bench::Allocations();
            device.BeginScene();
            void* data = nullptr;
            if (buffer->Lock(0, bytes, &data, Platform::kLockDiscard) == Platform::kOk)
            {
                std::memcpy(data, vertices.data(), bytes);
                buffer->Unlock();
            }
            device.SetTexture(0, texture);
            device.SetStreamSource(0, buffer, 0, 28);
            device.DrawPrimitive(Platform::PrimitiveType::TriangleList, 0, std::uint32_t(vertices.size() / 3));
            device.EndScene();
            allocations += Bench::Allocations() - before;
            ++frames;
        }
        state.counters["vertices"] = double(vertices.size());
        state.counters["frame_draws"] = double(frameDraws);
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
    }
}
