#pragma once
// Helpers of the scene tests: a light kind of the tests, an area content that files what it is
// given, a draw call with a few records of its own, and effect lists with chosen chains.

#include "renderer/draw_call.h"
#include "renderer/draw_call_effect.h"
#include "renderer/light.h"
#include "renderer/scene.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SceneTest
{
    using namespace Renderer;

    // A view over every cell.
    struct AllView final : SceneGridView
    {
        using SceneGridView::SceneGridView;
        int Test(const BoundingBox&, std::uint8_t&) const override { return 1; }
    };

    // A light whose view sees the whole grid and whose influence is fixed.
    class TestLight final : public Light
    {
    public:
        TestLight(LightKind kind, bool shadows, float influence = 0.0f, const FragmentChain* chain = nullptr)
            : Light(kind, shadows, chain ? *chain : DefaultChain()), influence(influence)
        {
            gridEntry.bounds = {0, 0, 0, 1, 1, 1};
        }
        ~TestLight() override { DetachView(); }
        void AttachToGrid(SceneGrid& grid) override
        {
            view = std::make_unique<AllView>(grid, this);
            grid.UpdateView(*view);
        }
        float Influence(const BoundingBox&) const override { return influence; }
        static const FragmentChain& DefaultChain()
        {
            static const FragmentChain chain("test_light");
            return chain;
        }
        float influence;
    };

    // A draw call with a texture-like record (1), a world transform (82, per instance) and a
    // colour (84, per instance); counts its Disable calls.
    class TestDrawCall final : public DrawCall
    {
    public:
        explicit TestDrawCall(const FragmentChain& chain) : DrawCall(chain)
        {
            LinkBinding(texture);
            LinkBinding(world);
            LinkBinding(colour);
        }
        ~TestDrawCall() override { gridEntry.Remove(); }
        void Disable(int reason) override
        {
            ++disables;
            DrawCall::Disable(reason);
        }
        void AddEffects(DrawCallEffectList& list) override
        {
            added.push_back(&list);
            DrawCall::AddEffects(list);
        }
        void RemoveEffects(DrawCallEffectList& list) override
        {
            removed.push_back(&list);
            DrawCall::RemoveEffects(list);
        }
        GraphicsObjectLink texture{1, false};
        WorldTransformLink world{82, true};
        ColourLink colour{84, true};
        int disables = 0;
        std::vector<DrawCallEffectList*> added, removed;
    };

    // Files the draw calls and lights it is given; journals what the scene asked of it.
    class TestContent final : public SceneContent
    {
    public:
        std::pair<float, float> Extent() const override { return {extent, extent}; }
        std::pair<float, float> Origin() const override { return {0.0f, 0.0f}; }
        float CellSize() const override { return 50.0f; }
        void CreateDeviceResources(Platform::GraphicsDevice&) override { journal.push_back("create"); }
        void ReleaseDeviceResources() override { journal.push_back("release"); }
        void Attach(SceneGrid& drawCallGrid, SceneGrid&, Scene&) override
        {
            journal.push_back("attach");
            for (DrawCall* d : drawCalls)
                d->gridEntry.Insert(drawCallGrid);
        }
        void Detach(SceneGrid&, SceneGrid&, Scene&) override
        {
            journal.push_back("detach");
            for (DrawCall* d : drawCalls)
                d->gridEntry.Remove();
        }
        float extent = 1000.0f;
        std::vector<DrawCall*> drawCalls;
        std::vector<std::string> journal;
    };

    inline FragmentChain Chain(const std::string& name, int drawOrder = 4)
    {
        FragmentChain c(name);
        c.drawOrder = drawOrder;
        return c;
    }

    // A chain that lives to the end of the program, as the chains effect lists point to do.
    inline const FragmentChain& Kept(const std::string& name, int drawOrder = 4)
    {
        static std::deque<FragmentChain> chains;
        return chains.emplace_back(Chain(name, drawOrder));
    }
}
