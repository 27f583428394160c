#include "scene_test_support.h"

#include "renderer/shader_program.h"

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
            const bool startsRun = !prev || prev->SortKey() != d.SortKey() || prev->ShaderKey() != d.ShaderKey();
            if (startsRun)
                out.emplace_back(kChangeDrawCallType, &d);
            DrawCall::BindingCursor cursor(d);
            std::optional<DrawCall::BindingCursor> before;
            if (!startsRun)
                before.emplace(*prev);
            for (; cursor.Current(); cursor.Next())
            {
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
    for (int i = 0; i < 40; ++i)
    {
        drawCalls.push_back(std::make_unique<TestDrawCall>(chains[std::size_t(pick(3))]));
        drawCalls.back()->SetVariant(variants[pick(3)]);
        registered.push_back(false);
    }
    const auto randomObject = [&]() -> const GraphicsObject* { return pick(5) == 0 ? nullptr : values[std::size_t(pick(4))].get(); };
    RenderQueue eager, perFrame;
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
            switch (pick(5))
            {
            case 0:
            case 1:
                if (!registered[i])
                    d.Register(eager), d.Register(perFrame), registered[i] = true;
                break;
            case 2:
                if (registered[i])
                    d.RemoveFromQueue(eager), d.RemoveFromQueue(perFrame), registered[i] = false;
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
                    eager.Rebuild(), perFrame.Rebuild();
                else
                    d.SetVariant(variants[pick(3)]);
            }
            eager.Items();
        }
        ASSERT_EQ(order(perFrame), order(eager)) << "frame " << frame;
        for (const RenderQueue* queue : {&eager, &perFrame})
        {
            ASSERT_EQ(List(*queue), FromScratch(*queue)) << "frame " << frame;
            ExpectPositions(*queue);
            ASSERT_TRUE(std::is_sorted(queue->Items().begin(), queue->Items().end(), CompareItems()));
        }
    }
    for (std::size_t i = 0; i < drawCalls.size(); ++i)
        if (registered[i])
            drawCalls[i]->RemoveFromQueue(eager), drawCalls[i]->RemoveFromQueue(perFrame);
    EXPECT_TRUE(eager.Commands().empty());
    EXPECT_TRUE(perFrame.Empty());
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
