#include "scene_test_support.h"

#include <gtest/gtest.h>

#include <memory>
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
            out.emplace_back(c.parameterId, c.program ? static_cast<const void*>(c.program->drawCall) : static_cast<const void*>(c.object));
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

    // Every item's stored position is where its group starts.
    void ExpectPositions(const RenderQueue& queue)
    {
        auto command = queue.Commands().begin();
        for (const QueueItem& item : queue.Items())
        {
            ASSERT_EQ(&*item.first, &*command);
            while (command->parameterId != kPerformDraw)
                ++command;
            ++command;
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

TEST(RenderQueue, TheRunsProgramCommandMovesToItsNewFirstItem)
{
    const FragmentChain chain = Chain("queue_a");
    FloatObject low(1.0f), high(2.0f);
    TestDrawCall first(chain), second(chain);
    first.texture.object = &high;
    second.texture.object = &low;
    RenderQueue queue;
    first.Register(queue);
    const ProgramCommand* program = queue.Commands().front().program.get();
    second.Register(queue);
    ASSERT_EQ(queue.Items().begin()->drawCall, &second) << "the lower texture sorts first";
    EXPECT_EQ(queue.Commands().front().program.get(), program) << "moved, not remade";
    EXPECT_EQ(program->drawCall, &second);
    EXPECT_EQ(List(queue), FromScratch(queue));
    second.RemoveFromQueue(queue);
    EXPECT_EQ(queue.Commands().front().program.get(), program);
    EXPECT_EQ(program->drawCall, &first);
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

// Inserts, removals, changes and rebuilds in random order: the command list always equals one
// built from scratch, and every item's position is the start of its group.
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
    RenderQueue queue;
    for (int step = 0; step < 1500; ++step)
    {
        const std::size_t i = std::size_t(pick(int(drawCalls.size())));
        TestDrawCall& d = *drawCalls[i];
        switch (pick(5))
        {
        case 0:
        case 1:
            if (!registered[i])
                d.Register(queue), registered[i] = true;
            break;
        case 2:
            if (registered[i])
                d.RemoveFromQueue(queue), registered[i] = false;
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
                queue.Rebuild();
            else
                d.SetVariant(variants[pick(3)]);
        }
        ASSERT_EQ(List(queue), FromScratch(queue)) << "step " << step;
        ExpectPositions(queue);
        ASSERT_TRUE(std::is_sorted(queue.Items().begin(), queue.Items().end(), CompareItems()));
    }
    for (std::size_t i = 0; i < drawCalls.size(); ++i)
        if (registered[i])
            drawCalls[i]->RemoveFromQueue(queue);
    EXPECT_TRUE(queue.Commands().empty());
}
