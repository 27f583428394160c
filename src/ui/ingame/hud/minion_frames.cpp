/*
 * Shows the local player's minions, grouped by the skill that made them. SetSession subscribes to
 * the player's Actor and replays its existing minions through OnMinionEvent, the same path that
 * later changes take. That handler creates, fills and removes the frames, while each frame polls
 * its minion's life in Update. The list frames_ and the children of flow_ hold the same frames and
 * must change together. Losing the player or changing the session goes through ReleasePlayer,
 * which undoes the subscription and empties both.
 */
#include "ui/ingame/hud/minion_frames.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/components/life.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"
#include "world/components/actor.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Returns a frame sized to its image but not yet attached; the caller has to append it to
        // a parent.
        Standard::Frame* ImageFrame(const wchar_t* name)
        {
            auto* frame = new Standard::Frame();
            const auto image = ImageLibrary::Get().Find(name);
            frame->SetBackground(image);
            frame->SetSizeXY(ImageWidth(image), ImageHeight(image));
            return frame;
        }
    }

    MinionFrame::MinionFrame(const SkillPtr& skill, Client::ClientWorld& world) : world_(&world)
    {
        mouseEnabled = true;
        SetAutoSize(true, true);
        stack = new Layout::LayoutFrame();
        // Layout stays suspended until the whole tree is built, so the appends below do not each
        // trigger a pass.
        stack->SuspendLayout();
        stack->SetAutoSize(true, true);
        children.Append(stack);

        picture = new Standard::Picture();
        picture->SetSource(L"Art/2DArt/UIImages/HUD/MinionFrame", true);
        stack->children.Append(picture);
        icon = new SkillIcon(skill);
        icon->SetSizeXY(64.0f, 64.0f);
        icon->SetPosition(18.0f, 16.0f);
        picture->children.Append(icon);

        lifeBar = ImageFrame(L"Art/2DArt/UIImages/HUD/MinionLife");
        lifeBar->SetMargin({0.0f, -2.0f, 0.0f, 0.0f});
        lifeBar->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // The life bar and the count frame both start hidden; Refresh shows at most one of them,
        // depending on the number of minions.
        lifeBar->SetVisible(false);
        stack->children.Append(lifeBar);
        lifeFill = new Standard::Frame();
        lifeFill->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill"));
        lifeFill->SetBackgroundDisplayType(kBackgroundStretch);
        lifeFill->SetPosition(19.0f, 1.0f);
        // The width is the life display: 0 here, and up to 54 once Refresh has read a pool.
        lifeFill->SetSizeXY(0.0f, 22.0f);
        lifeBar->children.Append(lifeFill);

        countFrame = ImageFrame(L"Art/2DArt/UIImages/HUD/MinionNumber");
        countFrame->SetMargin({0.0f, -2.0f, 0.0f, 0.0f});
        countFrame->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        countFrame->SetVisible(false);
        stack->children.Append(countFrame);
        countLabel = new Standard::Label();
        countLabel->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeSmall", 11));
        countLabel->SetForegroundColour(StyleColour(L"$numberColour"));
        countLabel->SetAutoSize(true, true);
        countLabel->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        countLabel->SizeChanged.Subscribe(this, &MinionFrame::CentreCountLabel);
        countFrame->children.Append(countLabel);
        stack->ResumeLayout();
    }

    // Keeps the label's middle at 12 units whenever its size changes: a height of 16 gives a y of
    // 4.
    void MinionFrame::CentreCountLabel(Element*) { countLabel->SetY(12.0f - countLabel->GetHeight() * 0.5f); }

    void MinionFrame::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        Refresh();
    }

    void MinionFrame::Refresh()
    {
        stack->SuspendLayout();
        // Two or more minions show a number, one shows its life. With none, neither part is
        // touched, as MinionFrames removes such a frame right after.
        if (minionIds.size() >= 2)
        {
            countFrame->SetVisible(true);
            lifeBar->SetVisible(false);
            const std::wstring count = std::to_wstring(minionIds.size());
            if (countLabel->GetText() != count)
                countLabel->SetText(count);
        }
        else if (minionIds.size() == 1)
        {
            countFrame->SetVisible(false);
            // The id is looked up on each refresh instead of keeping a pointer, so a minion that
            // is gone or has no Life just hides the bar.
            Game::GameObject* minion = world_->GetRegistry().FindEntity(minionIds.front());
            auto* life = minion != nullptr ? minion->GetComponent<Game::Components::Life>("Life") : nullptr;
            if (life != nullptr)
            {
                lifeBar->SetVisible(true);
                const auto& pool = life->GetLifePool();
                // Scales life to the 54-unit bar: 30 of 120 gives 13.5. The division is done in
                // float, so a zero maximum yields infinity or NaN for the check below instead of
                // an integer division fault.
                float width = static_cast<float>(pool.GetCurrent()) / static_cast<float>(pool.GetMaximum()) * 54.0f;
                // A maximum of 0 (or a broken pool) has no fill to show.
                if (!std::isfinite(width))
                {
                    LOG_WARN(L"Minion " << minionIds.front() << L" has life " << pool.GetCurrent() << L" of " << pool.GetMaximum());
                    width = 0.0f;
                }
                if (lifeFill->GetWidth() != width)
                    lifeFill->SetWidth(width);
            }
            else
                lifeBar->SetVisible(false);
        }
        stack->ResumeLayout();
        stack->UpdateAutoSize();
    }

    MinionFrames::MinionFrames()
    {
        player_.lost.Subscribe(this, &MinionFrames::ReleasePlayer);
        SetVisible(false);
        SetAutoSize(true, true);
        flow_ = new Layout::FlowFrame();
        flow_->SetAutoSize(true, true);
        children.Append(flow_);
    }

    // Unsubscribes from the Actor while this object still exists.
    MinionFrames::~MinionFrames() { SetSession(nullptr); }

    void MinionFrames::ReleasePlayer()
    {
        player_.Watch(nullptr);
        // Has to happen before actor_ is cleared. The null check also lets this run again after
        // the player was already lost.
        if (actor_ != nullptr)
            actor_->MinionEvent.Unsubscribe(this, &MinionFrames::OnMinionEvent);
        actor_ = nullptr;
        flow_->children.Clear();
        frames_.clear();
        SetVisible(false);
    }

    void MinionFrames::SetSession(Sessions::InstanceSession* session)
    {
        // Leaves the old Actor first, so its events cannot add frames under the new session.
        if (session_ != nullptr)
            ReleasePlayer();
        session_ = session;
        if (session == nullptr)
            return;
        Game::GameObject* player = session->GetWorld().GetLocalPlayer();
        actor_ = player != nullptr ? player->GetComponent<Game::Components::Actor>("Actor") : nullptr;
        // Without a player or Actor the session is kept but nothing is watched, and the view stays
        // hidden until SetSession is called again.
        if (actor_ == nullptr)
            return;
        player_.Watch(player);
        actor_->MinionEvent.Subscribe(this, &MinionFrames::OnMinionEvent);
        const auto minions = actor_->GetMinions();
        // Minions that were out before the subscription raise no event here, so they are fed in by
        // hand.
        for (const auto& [object, skill] : minions)
            OnMinionEvent(object, skill);
    }

    void MinionFrames::OnMinionEvent(std::uint32_t objectId, std::uint32_t skillId)
    {
        flow_->SuspendLayout();
        // The low 16 bits hold the skill's id. Nonzero adds the object to that skill's frame; zero
        // means the object is gone.
        if ((skillId & 0xFFFFu) != 0)
        {
            const auto id = static_cast<std::uint16_t>(skillId);
            const auto found = actor_ != nullptr ? actor_->FindSkillById(id) : std::vector<SkillPtr>::const_iterator{};
            // Testing actor_ first keeps the default-constructed iterator from being compared. The
            // id is checked as well as the end, so a result for another skill is rejected.
            if (actor_ != nullptr && found != actor_->GetSkills().end() && (*found)->GetSkillId() == id)
            {
                // Matches on the low 16 bits only, so 0x00010005 and 0x00020005 share one frame.
                auto pair = std::find_if(frames_.begin(), frames_.end(), [id](const auto& p) { return (p.first & 0xFFFFu) == id; });
                if (pair == frames_.end())
                {
                    auto* frame = new MinionFrame(*found, session_->GetWorld());
                    flow_->children.Append(frame);
                    frames_.emplace_back(skillId, frame);
                    if (flow_->children.Size() > 1)
                        frame->SetMargin({10.0f, 0.0f, 0.0f, 0.0f});
                    // Appending may move the vector's storage, so the iterator is taken again.
                    pair = frames_.end() - 1;
                }
                MinionFrame& frame = *pair->second;
                // A repeated event for the same object must not raise the count.
                if (std::find(frame.minionIds.begin(), frame.minionIds.end(), objectId) == frame.minionIds.end())
                    frame.minionIds.push_back(objectId);
                frame.Refresh();
            }
        }
        else
        {
            // A removal does not say which skill it belongs to, so every frame is searched. A
            // frame falling from two minions to one switches from the number to the life bar.
            for (auto& [skill, frame] : frames_)
                if (std::erase(frame->minionIds, objectId) > 0)
                    frame->Refresh();
            for (auto it = frames_.begin(); it != frames_.end();)
                if (it->second->minionIds.empty())
                {
                    // The frame leaves the layout while the entry still holds its pointer; erase
                    // then returns the next valid iterator.
                    flow_->children.Remove(it->second);
                    it = frames_.erase(it);
                }
                else
                    ++it;
        }
        SetVisible(!frames_.empty());
        flow_->ResumeLayout();
        // Sizes go from the inside out: the flow first, then this frame around it.
        flow_->UpdateAutoSize();
        UpdateAutoSize();
    }
}
