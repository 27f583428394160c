#pragma once
// The minion frames: one small frame per summoning skill of the local player with minions out,
// showing the skill's icon and either the one minion's life or the number of minions.

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/character/skill_icon.h"
#include "ui/ingame/common/hud_support.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Client
{
    class ClientWorld;
}

namespace Game::Components
{
    class Actor;
}

namespace UI::Controls::InGame
{
    class MinionFrame : public Standard::Frame
    {
    public:
        MinionFrame(const SkillPtr& skill, Client::ClientWorld& world);
        void Update(float totalTime, float elapsed) override;
        bool CachesDrawing() const override { return FrameCachesDrawing<MinionFrame>(); }
        void Refresh();

        std::vector<std::uint32_t> minionIds;
        Layout::LayoutFrame* stack;
        Standard::Picture* picture;
        SkillIcon* icon;
        Standard::Frame* lifeBar;
        Standard::Frame* lifeFill;
        Standard::Frame* countFrame;
        Standard::Label* countLabel;

    private:
        void CentreCountLabel(Element*);
        Client::ClientWorld* world_;
    };

    class MinionFrames : public Standard::Frame
    {
    public:
        MinionFrames();
        ~MinionFrames() override;
        void SetSession(Sessions::InstanceSession* session);
        void OnMinionEvent(std::uint32_t objectId, std::uint32_t skillId);
        bool CachesDrawing() const override { return FrameCachesDrawing<MinionFrames>(); }
        const std::vector<std::pair<std::uint32_t, MinionFrame*>>& GetFrames() const { return frames_; }

    private:
        // Leaves the player's Actor and drops the frames of its skills.
        void ReleasePlayer();

        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch player_;
        Game::Components::Actor* actor_ = nullptr;
        Layout::FlowFrame* flow_;
        std::vector<std::pair<std::uint32_t, MinionFrame*>> frames_;
    };
}
