#pragma once
// The passive skill screen: the full-screen panel around the passive skill tree view, with the
// title bar, the points and respec points left, the button that switches node clicks between
// allocating and refunding, and the box that warns of unmet item requirements. It follows the
// character through its player, stats and passive allocation listeners.

#include <cstdint>
#include <string>

#include "game/components/player.h"
#include "stats/passive_skill_allocation.h"
#include "stats/passive_skill_graph.h"
#include "stats/stat_lookup.h"
#include "ui/controls/ingame/in_game_panel.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/slider.h"
#include "ui/ingame/character/passive_skill_graph_view.h"
#include "ui/ingame/common/hud_support.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    // A frame that darkens towards its edges: FadeCorner in the four corners (mirrored to face each
    // one) and FadeSide along the edges between them, stretched along the top and bottom and
    // repeated on its side along the left and right.
    class FadeFrame : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<FadeFrame>(); }
        FadeFrame();
        Element* Clone() const override { return nullptr; }
        void Draw(const DrawContext& context) override;

    private:
        std::shared_ptr<Image> corner_;
        std::shared_ptr<Image> side_;
    };

    class PassiveSkillScreen : public InGamePanel,
                               private Game::PlayerListener,
                               private Skills::PassiveSkillAllocationListener,
                               private Game::StatsListener
    {
    public:
        PassiveSkillScreen();
        ~PassiveSkillScreen() override;

        // Leaves the old session's player, stats and allocation and binds to the new one's.
        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void RefreshPoints();
        // The box of attribute deficits of the worn items and their gems, while the screen shows.
        void RefreshItemRequirements();
        void SetRefundMode(int mode);

        void OnVisibilityChanged() override;
        void OnScreenResized(FloatSize size) override;

        // Panning and zooming the tree. The view slides by a delta in its own units, never opening
        // an empty strip on the side it moves away from; the zoom keeps the view point under the
        // given one (view units from its top-left corner) in its place on the screen.
        void MoveView(FloatPoint delta);
        void ZoomAt(float zoom, FloatPoint point);
        void Update(float totalTime, float elapsed) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseWheel(MouseEventArgs& args) override;
        void OnMouseCaptureLost() override;
        void OnChildMoved(Element* child) override;
        bool IsDragging() const { return dragging_; }
        Standard::Slider* GetZoomSlider() const { return zoomSlider_; }
        // The zoom range in percent, as the slider has it.
        float GetMinimumZoom() const { return minimumZoom_; }
        float GetMaximumZoom() const { return maximumZoom_; }

        PassiveSkillGraphView* GetGraphView() const { return view_; }
        const Skills::PassiveSkillGraphHandle& GetGraph() const { return graph_; }
        Standard::Picture* GetTitleIcon() const { return titleIcon_; }
        Standard::Frame* GetPointsFrame() const { return pointsFrame_; }
        Standard::Picture* GetPointsBox() const { return pointsBox_; }
        Standard::Label* GetPointsLabel() const { return pointsLabel_; }
        Standard::Picture* GetRespecBox() const { return respecBox_; }
        Standard::Label* GetRespecLabel() const { return respecLabel_; }
        Standard::Button* GetRefundButton() const { return refundButton_; }
        Standard::Frame* GetRequirementsBox() const { return requirementsBox_; }
        Standard::Label* GetRequirementsLabel() const { return requirementsLabel_; }
        FadeFrame* GetViewFade() const { return viewFade_; }
        FadeFrame* GetScreenFade() const { return screenFade_; }

    private:
        void Unbind();
        void LeavePlayer();
        Skills::PassiveSkillAllocation* FindAllocation() const;
        void OnRefundClicked(Element*);
        void OnPlayerLost();
        void OnViewSizeChanged(Element*);
        void OnZoomSliderChanged(Standard::Slider*);
        void ReadZoomLimits();
        void EndDrag();
        // The screen's edges in the view's units: left, top, right, bottom.
        FloatRect EdgesInViewUnits() const;

        // Game::PlayerListener
        void OnLevelChanged(std::uint32_t) override { RefreshPoints(); }
        // Skills::PassiveSkillAllocationListener
        void OnPassiveAllocated(Skills::PassiveSkillAllocation&, const Data::RowReference&) override { RefreshPoints(); }
        void OnPassiveRemoved(Skills::PassiveSkillAllocation&, const Data::RowReference&) override { RefreshPoints(); }
        void OnChanged(Skills::PassiveSkillAllocation&) override { RefreshPoints(); }
        // Game::StatsListener
        void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;

        Skills::PassiveSkillGraphHandle graph_;
        PassiveSkillGraphView* view_ = nullptr;
        Standard::Picture* titleIcon_ = nullptr;
        Standard::Frame* pointsFrame_ = nullptr;
        Standard::Picture* pointsBox_ = nullptr;
        Standard::Label* pointsLabel_ = nullptr;
        Standard::Picture* respecBox_ = nullptr;
        Standard::Label* respecLabel_ = nullptr;
        Standard::Button* refundButton_ = nullptr;
        Standard::Frame* requirementsBox_ = nullptr;
        Standard::Label* requirementsLabel_ = nullptr;
        FadeFrame* viewFade_ = nullptr;
        FadeFrame* screenFade_ = nullptr;
        Standard::Slider* zoomSlider_ = nullptr;
        float minimumZoom_ = 1.0f, maximumZoom_ = 1.0f, defaultZoom_ = 1.0f;
        // Edge scrolling starts outside this rectangle (the screen's units at construction).
        FloatRect innerRect_;
        FloatPoint dragAnchor_;
        bool dragging_ = false;
        // Set while the screen puts the view back in place, which moves the view again.
        bool keepingViewInPlace_ = false;
        Sessions::InstanceSession* session_ = nullptr;
        // What this screen listens to, so that it leaves exactly that.
        ObjectWatch player_;
        Game::GameObject* listenedPlayer_ = nullptr;
        Skills::PassiveSkillAllocation* allocation_ = nullptr;
    };
}
