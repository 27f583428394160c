#include "scene_test_support.h"

#include "platform/device/null_device.h"
#include "renderer/render_system.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "shader_test_support.h"
#include "tests/fixtures/allocations/allocation_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <typeinfo>
#include <vector>

using namespace Renderer;
using namespace SceneTest;

namespace
{
    // (id, object) of every command; a program command's object is its draw call.
    using Listing = std::vector<std::pair<std::int32_t, const void*>>;

    Listing List(const RenderQueue& queue)
    {
        Listing out;
        for (const QueueCommand& c : queue.Commands())
            out.emplace_back(c.parameterId, c.parameterId == kChangeDrawCallType ? static_cast<const void*>(c.drawCall) : static_cast<const void*>(c.object));
        return out;
    }

    // The command list the invariant asks for, built from scratch over the queue's items.
    Listing FromScratch(const RenderQueue& queue)
    {
        Listing out;
        const DrawCall* prev = nullptr;
        for (const QueueItem& item : queue.Items())
        {
            const DrawCall& d = *item.drawCall;
            // A run is one program: the same pass, chain and lights' chains.
            const bool startsRun = !prev || prev->SortKey() != d.SortKey() || prev->ShaderKey() != d.ShaderKey() || prev->LitShaderKey() != d.LitShaderKey();
            if (startsRun)
                out.emplace_back(kChangeDrawCallType, &d);
            // The light blocks lie where their slots' links would, and are set when they differ.
            const auto lights = [&] {
                for (unsigned slot = 0; slot < 4; ++slot)
                    if (d.LightInSlot(slot) && (startsRun || prev->LightInSlot(slot) != d.LightInSlot(slot)))
                        out.emplace_back(DrawCall::kLightIds[slot], static_cast<const GraphicsObject*>(d.LightInSlot(slot)));
            };
            DrawCall::BindingCursor cursor(d);
            std::optional<DrawCall::BindingCursor> before;
            if (!startsRun)
                before.emplace(*prev);
            std::uint32_t index = 0;
            for (; cursor.Current(); cursor.Next(), ++index)
            {
                if (index == d.LightBindingsAt())
                    lights();
                const GraphicsObjectProvider* other = before ? before->Current() : nullptr;
                if (other)
                    before->Next();
                const GraphicsObject* object = cursor.Current()->Object();
                if (!object)
                    continue;
                if (other && other->Object() && typeid(*other->Object()) == typeid(*object) && object->Equal(*other->Object()))
                    continue;
                out.emplace_back(cursor.Current()->parameterId, object);
            }
            if (index <= d.LightBindingsAt())
                lights();
            out.emplace_back(kPerformDraw, &DrawCommand::Instance());
            prev = &d;
        }
        return out;
    }

    // Every item's draw call holds one registration for the queue, and its position names the item.
    void ExpectPositions(const RenderQueue& queue)
    {
        for (std::size_t index = 0; index < queue.Items().size(); ++index)
        {
            const DrawCall& d = *queue.Items()[index].drawCall;
            ASSERT_EQ(std::count_if(d.Registrations().begin(), d.Registrations().end(), [&](const DrawCall::Registration& r) { return r.queue == &queue; }), 1);
            for (const DrawCall::Registration& r : d.Registrations())
            {
                if (r.queue == &queue)
                {
                    ASSERT_EQ(queue.IndexOf(r.position), index);
                }
            }
        }
    }
}

TEST(RenderQueue, EqualDrawCallsShareOneProgramAndTheirState)
{
    const FragmentChain chain = Chain("queue_a");
    FloatObject texture(1.0f), world(2.0f);
    TestDrawCall a(chain), b(chain);
    for (TestDrawCall* d : {&a, &b})
        d->texture.object = &texture, d->world.object = &world;
    RenderQueue queue;
    a.Register(queue);
    b.Register(queue);
    EXPECT_EQ(List(queue), (Listing{{145, &a}, {1, &texture}, {82, &world}, {146, &DrawCommand::Instance()}, {146, &DrawCommand::Instance()}}));
    a.RemoveFromQueue(queue);
    b.RemoveFromQueue(queue);
    EXPECT_TRUE(queue.Commands().empty());
    EXPECT_TRUE(queue.Empty());
}

// Lights are data of the records: one reaching a draw call files nothing again, ends the run where
// its program differs and sets its block beside the draw's bindings; another light of the same chain
// keeps the program and sets only its block.
TEST(RenderQueue, ALightChangesARecordWhereItLies)
{
    const FragmentChain chain = Chain("queue_a"), lampChain = Chain("queue_lamp");
    FloatObject texture(1.0f), world(2.0f);
    TestDrawCall a(chain), b(chain), c(chain);
    TestLight lamp(Light::kPoint, false, 1.0f, &lampChain), torch(Light::kPoint, false, 1.0f, &lampChain);
    RenderQueue queue;
    for (TestDrawCall* d : {&a, &b, &c})
    {
        d->texture.object = &texture, d->world.object = &world;
        d->Register(queue);
    }
    const std::pair<std::int32_t, const void*> draw{kPerformDraw, &DrawCommand::Instance()};
    const auto Block = [](const Light& light) { return static_cast<const void*>(static_cast<const GraphicsObject*>(&light)); };
    const Listing unlit{{kChangeDrawCallType, &a}, {1, &texture}, {82, &world}, draw, draw, draw};
    ASSERT_EQ(List(queue), unlit);
    const int disables = b.disables;
    b.AddLight(lamp);
    EXPECT_EQ(b.disables, disables);
    EXPECT_EQ(List(queue), (Listing{{kChangeDrawCallType, &a}, {1, &texture}, {82, &world}, draw,
                                    {kChangeDrawCallType, &b}, {1, &texture}, {55, Block(lamp)}, {82, &world}, draw,
                                    {kChangeDrawCallType, &c}, {1, &texture}, {82, &world}, draw}));
    c.AddLight(torch);
    EXPECT_EQ(List(queue), (Listing{{kChangeDrawCallType, &a}, {1, &texture}, {82, &world}, draw,
                                    {kChangeDrawCallType, &b}, {1, &texture}, {55, Block(lamp)}, {82, &world}, draw,
                                    {55, Block(torch)}, draw}));
    EXPECT_EQ(List(queue), FromScratch(queue));
    b.RemoveLight(lamp);
    c.RemoveLight(torch);
    EXPECT_EQ(List(queue), unlit);
    EXPECT_EQ(b.disables, disables);
    for (TestDrawCall* d : {&a, &b, &c})
        d->RemoveFromQueue(queue);

    // A camera's queue keeps one program's records together: a lit record between two unlit ones
    // moves out from between them, and the frame selects two programs, not three.
    RenderQueue camera(true);
    for (TestDrawCall* d : {&a, &b, &c})
        d->Register(camera);
    b.AddLight(lamp);
    const Listing listed = List(camera);
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& c) { return c.first == kChangeDrawCallType; }), 2);
    EXPECT_EQ(listed, FromScratch(camera));
    ExpectPositions(camera);
    b.RemoveLight(lamp);
    EXPECT_EQ(List(camera), FromScratch(camera));
    for (TestDrawCall* d : {&a, &b, &c})
        d->RemoveFromQueue(camera);
    EXPECT_EQ(b.disables, disables) << "moved in the camera's queue without leaving it";
}

TEST(RenderQueue, TheRunsProgramPassesToItsNewFirstItem)
{
    const FragmentChain chain = Chain("queue_a");
    FloatObject low(1.0f), high(2.0f);
    TestDrawCall first(chain), second(chain);
    first.texture.object = &high;
    second.texture.object = &low;
    RenderQueue queue;
    first.Register(queue);
    // The program the run learnt when it was drawn.
    ShaderProgramEntry entry(chain);
    queue.Items().front().entry = &entry;
    second.Register(queue);
    ASSERT_EQ(queue.Items().front().drawCall, &second) << "the lower texture sorts first";
    EXPECT_EQ(queue.Items().front().entry, &entry) << "the new head takes the run's program without a look-up";
    EXPECT_EQ(List(queue), FromScratch(queue));
    second.RemoveFromQueue(queue);
    ASSERT_EQ(queue.Items().front().drawCall, &first);
    EXPECT_EQ(queue.Items().front().entry, &entry);
    EXPECT_EQ(List(queue), FromScratch(queue));
    first.RemoveFromQueue(queue);
}

TEST(RenderQueue, NothingBoundSortsFirstAndPerInstanceBindingsDoNotOrder)
{
    const FragmentChain chain = Chain("queue_a");
    FloatObject texture(5.0f), w1(1.0f), w2(9.0f);
    TestDrawCall bound(chain), unbound(chain);
    bound.texture.object = &texture;
    RenderQueue queue;
    bound.Register(queue);
    unbound.Register(queue);
    EXPECT_EQ(queue.Items().begin()->drawCall, &unbound);
    EXPECT_EQ(List(queue), FromScratch(queue));
    unbound.RemoveFromQueue(queue);
    bound.RemoveFromQueue(queue);

    // Per-instance values in the opposite order of insertion keep insertion order, and each draw
    // still gets its own value.
    TestDrawCall x(chain), y(chain);
    x.world.object = &w2;
    y.world.object = &w1;
    x.Register(queue);
    y.Register(queue);
    EXPECT_EQ(queue.Items().begin()->drawCall, &x);
    EXPECT_EQ(List(queue), (Listing{{145, &x}, {82, &w2}, {146, &DrawCommand::Instance()}, {82, &w1}, {146, &DrawCommand::Instance()}}));
    x.RemoveFromQueue(queue);
    y.RemoveFromQueue(queue);
}

// Removals free slots for the next insertions: however many draw calls leave at once, and however
// often, leaving takes no memory.
TEST(RenderQueue, DrawCallsLeavingTakeNoMemory)
{
    if (!TestAllocations::CanCountAllocations())
        GTEST_SKIP() << "this build has no allocation hooks";
    const FragmentChain chain = Chain("queue_a");
    std::vector<std::unique_ptr<TestDrawCall>> drawCalls;
    for (int i = 0; i < 100; ++i)
        drawCalls.push_back(std::make_unique<TestDrawCall>(chain));
    RenderQueue queue;
    for (const bool merged : {true, false, true})
    {
        SCOPED_TRACE(merged ? "merged into the queue" : "waiting to be merged");
        for (auto& d : drawCalls)
            d->Register(queue);
        if (merged)
        {
            EXPECT_EQ(queue.Items().size(), drawCalls.size());
        }
        EXPECT_EQ(TestAllocations::CountAllocations([&] {
                      for (auto& d : drawCalls)
                          d->RemoveFromQueue(queue);
                  }),
                  0u);
        EXPECT_TRUE(queue.Commands().empty());
    }
}

// Inserts, removals, changes and rebuilds in random order, in frames of a few edits. One queue is
// read after every edit (each merge files one record, as a sorted insert would), the other once a
// frame: both hold the same draw calls in the same order, their command lists equal ones built
// from scratch, and every position names its item.
TEST(RenderQueue, RandomisedEditsKeepTheInvariant)
{
    std::mt19937 random(77);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const std::vector<FragmentChain> chains = {Chain("queue_a"), Chain("queue_b"), Chain("queue_c", 2)};
    std::vector<std::unique_ptr<FloatObject>> values;
    for (int i = 0; i < 4; ++i)
        values.push_back(std::make_unique<FloatObject>(float(i)));
    std::vector<std::unique_ptr<TestDrawCall>> drawCalls;
    std::vector<bool> registered;
    const std::uint8_t variants[] = {1, 3, 4};
    // Lights of two chains (so that other lights may share a program), more than a draw call holds.
    const std::vector<FragmentChain> lightChains = {Chain("queue_lamp"), Chain("queue_torch")};
    std::vector<std::unique_ptr<TestLight>> lights;
    for (int i = 0; i < 6; ++i)
        lights.push_back(std::make_unique<TestLight>(i % 2 ? Light::kSpot : Light::kPoint, i % 3 == 0, float(i * 7 % 5), &lightChains[std::size_t(i % 2)]));
    for (int i = 0; i < 40; ++i)
    {
        drawCalls.push_back(std::make_unique<TestDrawCall>(chains[std::size_t(pick(3))]));
        drawCalls.back()->SetVariant(variants[pick(3)]);
        registered.push_back(false);
    }
    const auto randomObject = [&]() -> const GraphicsObject* { return pick(5) == 0 ? nullptr : values[std::size_t(pick(4))].get(); };
    // As a camera's: records of one lit program together.
    RenderQueue eager, perFrame, camera(true);
    const auto order = [](const RenderQueue& queue) {
        std::vector<const DrawCall*> out;
        for (const QueueItem& item : queue.Items())
            out.push_back(item.drawCall);
        return out;
    };
    for (int frame = 0; frame < 400; ++frame)
    {
        for (int edits = 1 + pick(8); edits > 0; --edits)
        {
            const std::size_t i = std::size_t(pick(int(drawCalls.size())));
            TestDrawCall& d = *drawCalls[i];
            switch (pick(6))
            {
            case 5:
            {
                // A light reaches or leaves the draw call, now and then while it is disabled.
                const bool disabled = pick(4) == 0;
                if (disabled)
                    d.Disable(0);
                TestLight& light = *lights[std::size_t(pick(int(lights.size())))];
                if (pick(2) == 0)
                    d.AddLight(light);
                else
                    d.RemoveLight(light);
                if (disabled)
                    d.Enable(0);
                break;
            }
            case 0:
            case 1:
                if (!registered[i])
                    d.Register(eager), d.Register(perFrame), d.Register(camera), registered[i] = true;
                break;
            case 2:
                if (registered[i])
                    d.RemoveFromQueue(eager), d.RemoveFromQueue(perFrame), d.RemoveFromQueue(camera), registered[i] = false;
                break;
            case 3:
                d.Disable(0);
                d.texture.object = randomObject();
                d.world.object = randomObject();
                d.colour.object = randomObject();
                d.Enable(0);
                break;
            default:
                if (pick(20) == 0)
                    eager.Rebuild(), perFrame.Rebuild(), camera.Rebuild();
                else
                    d.SetVariant(variants[pick(3)]);
            }
            eager.Items();
            if (pick(2) == 0)
                camera.Items();
        }
        ASSERT_EQ(order(perFrame), order(eager)) << "frame " << frame;
        for (const RenderQueue* queue : {&eager, &perFrame})
        {
            ASSERT_EQ(List(*queue), FromScratch(*queue)) << "frame " << frame;
            ExpectPositions(*queue);
            ASSERT_TRUE(std::is_sorted(queue->Items().begin(), queue->Items().end(), CompareItems()));
        }
        ASSERT_EQ(List(camera), FromScratch(camera)) << "frame " << frame;
        ExpectPositions(camera);
        ASSERT_TRUE(std::is_sorted(camera.Items().begin(), camera.Items().end(), CompareItems{true}));
    }
    for (std::size_t i = 0; i < drawCalls.size(); ++i)
        if (registered[i])
            drawCalls[i]->RemoveFromQueue(eager), drawCalls[i]->RemoveFromQueue(perFrame), drawCalls[i]->RemoveFromQueue(camera);
    EXPECT_TRUE(eager.Commands().empty());
    EXPECT_TRUE(perFrame.Empty());
    EXPECT_TRUE(camera.Empty());
}

// A record keeps which of its first 64 bindings changed; the bindings past those are compared as
// they are drawn, to the same rule.
TEST(RenderQueue, BindingsPastTheSixtyFourthAreDiffedToo)
{
    class ManyBindings final : public DrawCall
    {
    public:
        explicit ManyBindings(const FragmentChain& chain) : DrawCall(chain)
        {
            for (GraphicsObjectLink& link : links)
                LinkBinding(link);
        }
        std::array<GraphicsObjectLink, 70> links{};
    };
    const FragmentChain chain = Chain("queue_many");
    FloatObject shared(1.0f), early(2.0f), late(3.0f);
    ManyBindings a(chain), b(chain);
    for (std::size_t i = 0; i < a.links.size(); ++i)
    {
        a.links[i].parameterId = b.links[i].parameterId = 1;
        a.links[i].object = b.links[i].object = &shared;
    }
    // The light slots come first in the bindings; 10 and 66 are among the links.
    b.links[10].object = &early;
    b.links[66].object = &late;
    a.links[67].object = nullptr;
    RenderQueue queue;
    a.Register(queue);
    b.Register(queue);
    ASSERT_EQ(queue.Items().size(), 2u);
    ASSERT_GT(queue.Items()[1].bindingCount, 64u);
    EXPECT_EQ(List(queue), FromScratch(queue));
    Listing second;
    const Listing all = List(queue);
    for (auto it = std::find(all.begin() + 1, all.end(), Listing::value_type{146, &DrawCommand::Instance()}) + 1; it != all.end(); ++it)
        second.push_back(*it);
    const Listing expected = {{1, &early}, {1, &late}, {1, &shared}, {146, &DrawCommand::Instance()}};
    EXPECT_EQ(second, expected) << "the second draws only what differs, before and past 64 (67 was unbound before it)";
    a.RemoveFromQueue(queue);
    b.RemoveFromQueue(queue);
}

namespace
{
    // A binding that logs (id, itself) when it is set.
    class LoggedObject final : public GraphicsObject
    {
    public:
        explicit LoggedObject(Listing& log) : m_log(log) {}
        void Apply(DrawState&, std::uint32_t parameterId) const override { m_log.emplace_back(std::int32_t(parameterId), this); }

    private:
        Listing& m_log;
    };
}

// Drawing a range sets, record by record, the bindings the queue lists for those records and in
// the same order, also where the range spans several batches of gathered records and starts
// inside a run.
TEST(RenderQueue, DrawingARangeSetsWhatTheQueueListsForItsRecords)
{
    Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
    auto reader = pack.Open();
    ShaderLibrary::Options options = ShaderTest::WithPack(reader.get());
    RenderSystem rs(std::make_unique<SceneFrame>(), std::make_unique<ShaderLibrary>(std::move(options)));
    Platform::NullDevice device{{64, 64, Platform::PixelFormat::A8R8G8B8, true}};
    ASSERT_EQ(rs.OnDeviceCreated(device), Platform::kOk);

    Listing log;
    std::vector<std::unique_ptr<LoggedObject>> shared;
    for (int i = 0; i < 7; ++i)
        shared.push_back(std::make_unique<LoggedObject>(log));
    const std::vector<FragmentChain> chains = {Chain("queue_a"), Chain("queue_b"), Chain("queue_c", 2)};
    std::vector<std::unique_ptr<TestDrawCall>> drawCalls;
    std::vector<std::unique_ptr<LoggedObject>> own;
    RenderQueue queue;
    std::mt19937 random(31);
    for (int i = 0; i < 300; ++i)
    {
        drawCalls.push_back(std::make_unique<TestDrawCall>(chains[random() % 3]));
        TestDrawCall& d = *drawCalls.back();
        own.push_back(std::make_unique<LoggedObject>(log));
        d.texture.object = shared[random() % shared.size()].get();
        d.world.object = own.back().get();
        d.colour.object = random() % 4 == 0 ? nullptr : shared[random() % 2].get();
        d.Register(queue);
    }

    // The queue's listing of each record: its sets, without program changes and draws.
    std::vector<Listing> listed(1);
    for (const auto& [id, object] : List(queue))
        if (id == kPerformDraw)
            listed.emplace_back();
        else if (id != kChangeDrawCallType)
            listed.back().emplace_back(id, object);
    ASSERT_EQ(listed.size(), queue.Items().size() + 1);

    for (const auto& [first, end] : {std::pair<std::size_t, std::size_t>{0, 300}, {37, 251}, {64, 128}, {299, 300}})
    {
        SCOPED_TRACE(testing::Message() << first << " to " << end);
        log.clear();
        rs.DrawQueueRange(queue, first, end, false, {0, 0, 0});
        Listing expected;
        for (std::size_t record = first; record < end; ++record)
            expected.insert(expected.end(), listed[record].begin(), listed[record].end());
        EXPECT_EQ(log, expected);
    }
    for (auto& d : drawCalls)
        d->RemoveFromQueue(queue);
}
