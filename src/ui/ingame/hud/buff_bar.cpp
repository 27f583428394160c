/*
 * Mirrors the buff list of the local player's Life component as a row of icons. SetSession finds
 * the player and registers the bar as a listener; each buff event then throws the icons away and
 * builds them anew, while Update only refreshes the times and counts on the icons that exist. Both
 * ways end in ShowState, which writes a label only when its number has changed. The icons live in
 * the flow frame, and icons_ holds plain pointers to them in the same order, so the two must be
 * changed together.
 */
#include "ui/ingame/hud/buff_bar.h"

#include <cmath>

#include "data/stats_tables.h"
#include "game/components/buff.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Every entry of the list counts as one the bar shows: the component keeps no kind beside
        // the stacking state, and stacked entries are shown each with the stack's time.
        bool ShownOnBar(const Game::BuffEntry& entry)
        {
            // An entry may have no buff object; the definition row can be read only after this
            // check.
            if (!entry.buff)
                return false;
            const auto& row = entry.buff->GetDefinitionRow();
            // A row marked invisible is never shown. Any other is shown when flagC is 0, and with
            // flagC set only if the row allows it.
            return !row.Invisible() && (entry.buff->flagC == 0 || row.ShownWhenFlagged());
        }

        Standard::Label* MakeSmallLabel()
        {
            auto* label = new Standard::Label();
            label->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeSmall", 11));
            label->SetForegroundColour(StyleColour(L"$numberColour"));
            return label;
        }
    }

    // Stacks the framed picture, the timer and the count from top to bottom, in the order they are
    // appended. The timer and the count start hidden, and ShowState decides which of them the buff
    // needs. Layout is suspended until all the pieces are in.
    BuffIcon::BuffIcon()
    {
        mouseEnabled = true;
        SetAutoSize(true, true);
        stack = new Layout::LayoutFrame();
        stack->SuspendLayout();
        stack->SetAutoSize(true, true);
        children.Append(stack);

        framePiece = new Standard::Frame();
        const auto frameImage = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/BuffFrame");
        framePiece->SetBackground(frameImage);
        framePiece->SetSizeXY(ImageWidth(frameImage), ImageHeight(frameImage));
        stack->children.Append(framePiece);
        picture = new Standard::Picture();
        picture->SetSizeXY(64.0f, 64.0f);
        picture->SetPosition(18.0f, 16.0f);
        framePiece->children.Append(picture);

        timerLabel = MakeSmallLabel();
        const auto timerImage = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/BuffTimer");
        timerLabel->SetBackground(timerImage);
        timerLabel->SetAutoSize(false, false);
        timerLabel->SetSizeXY(ImageWidth(timerImage), ImageHeight(timerImage));
        timerLabel->SetMargin({0.0f, -2.0f, 0.0f, 0.0f});
        timerLabel->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        timerLabel->SetTextAlign(4);
        timerLabel->SetVisible(false);
        stack->children.Append(timerLabel);

        countFrame = new Standard::Frame();
        const auto countImage = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/BuffNumber");
        countFrame->SetBackground(countImage);
        countFrame->SetSizeXY(ImageWidth(countImage), ImageHeight(countImage));
        countFrame->SetMargin({0.0f, -2.0f, 0.0f, 0.0f});
        countFrame->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        countFrame->SetVisible(false);
        stack->children.Append(countFrame);
        countLabel = MakeSmallLabel();
        countLabel->SetAutoSize(true, true);
        countLabel->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // The label's height is known only once it has text, so its place is worked out again at
        // each size change: a label 16 high gets y 4, which puts its middle at 12.
        countLabel->SizeChanged.Subscribe(this, &BuffIcon::CentreCountLabel);
        countFrame->children.Append(countLabel);

        tooltip = new Standard::ThemedLabel();
        tooltip->SetMaxSizeXY(768.0f, tooltip->GetMaxHeight());
        SetAttachedControl(0, tooltip);
        stack->ResumeLayout();
    }

    void BuffIcon::CentreCountLabel(Element*) { countLabel->SetY(12.0f - countLabel->GetHeight() * 0.5f); }

    std::optional<std::int64_t> BuffIcon::TimerSeconds(float remaining)
    {
        // Only positive infinity means no end. Negative infinity goes on to the clamp below.
        if (std::isinf(remaining) && remaining > 0.0f)
            return std::nullopt;
        if (std::isnan(remaining))
            return std::nullopt;
        // Beyond what 64 bits hold the count means nothing; it is clamped before the truncation.
        const double clamped = std::clamp(static_cast<double>(remaining), -9.0e18, 9.0e18);
        // The cast drops the fraction, so 4.2 gives 5, 0.3 gives 1 and exactly 0 also gives 1. The
        // clamp limit of 9.0e18 leaves room below the 64-bit maximum for the added one.
        return static_cast<std::int64_t>(clamped) + 1;
    }

    std::wstring BuffIcon::TimerText(float remaining)
    {
        const std::optional<std::int64_t> seconds = TimerSeconds(remaining);
        return seconds ? std::to_wstring(*seconds) : std::wstring();
    }

    BuffBar::BuffBar()
    {
        // When the watched player goes away the bar lets go of its Life component too, so life_ is
        // not used after that.
        player_.lost.Subscribe(this, &BuffBar::ReleasePlayer);
        SetVisible(false);
        SetAutoSize(true, true);
        flow_ = new Layout::FlowFrame();
        flow_->SetAutoSize(true, true);
        children.Append(flow_);
    }

    // Takes the bar off the Life component's listeners, which would otherwise keep a pointer to a
    // destroyed bar.
    BuffBar::~BuffBar() { SetSession(nullptr); }

    void BuffBar::SetSession(Sessions::InstanceSession* session)
    {
        // The old player is released before the new one is looked up. This also leaves life_ null,
        // so a session without a local player, or a player without a Life component, leaves the
        // bar empty and hidden.
        if (session_ != nullptr)
            ReleasePlayer();
        session_ = session;
        if (session == nullptr)
            return;
        if (Game::GameObject* player = session->GetWorld().GetLocalPlayer())
        {
            player_.Watch(player);
            life_ = player->GetComponent<Game::Components::Life>("Life");
        }
        if (life_ != nullptr)
        {
            life_->AddListener(this);
            // Listeners hear only of later changes, so the buffs already running are read here.
            Rebuild();
        }
    }

    void BuffBar::Clear()
    {
        flow_->SuspendLayout();
        while (!icons_.empty())
        {
            BuffIcon* icon = icons_.front();
            // The pointer leaves icons_ before the flow frame drops the icon, so icons_ never
            // names a removed child.
            icons_.pop_front();
            flow_->children.Remove(icon);
        }
        flow_->ResumeLayout();
        flow_->UpdateAutoSize();
        UpdateAutoSize();
    }

    // Runs from SetSession and from the watch's lost event. A second call does no harm, since
    // life_ is null after the first. The session is kept, but a new player is picked up only by
    // another SetSession.
    void BuffBar::ReleasePlayer()
    {
        player_.Watch(nullptr);
        Clear();
        SetVisible(false);
        if (life_ != nullptr)
            life_->RemoveListener(this);
        life_ = nullptr;
    }

    void BuffBar::Rebuild()
    {
        // Starts from nothing, so the icons come out in list order whatever was added, removed or
        // changed. The new icons also start with no remembered numbers.
        Clear();
        if (life_ == nullptr)
            return;
        for (const auto& entry : life_->GetBuffs())
            if (ShownOnBar(*entry))
                AddIcon(*entry, life_->GetBuffTimeRemaining(*entry));
        SetVisible(!icons_.empty());
    }

    void BuffBar::ShowState(BuffIcon& icon, const Game::BuffEntry& entry, float remaining)
    {
        icon.remaining = remaining;
        // The mark is kept in the icon, so a broken time is logged once and not each frame; an
        // icon made by a later Rebuild can log it again.
        if (std::isnan(remaining) && !icon.warnedBrokenTime)
        {
            icon.warnedBrokenTime = true;
            LOG_WARN(L"Buff " << icon.buffId << L"'s remaining time is not a number");
        }
        const std::optional<std::int64_t> seconds = BuffIcon::TimerSeconds(remaining);
        icon.timerLabel->SetVisible(seconds.has_value());
        // A time going from 4.9 to 4.1 stays at 5 and sets no text. While the label is hidden
        // shownSeconds keeps matching its old text, so it can reappear without being written
        // again.
        if (seconds && seconds != icon.shownSeconds)
        {
            icon.shownSeconds = seconds;
            icon.timerLabel->SetText(std::to_wstring(*seconds));
        }
        const bool counted = entry.buff->GetDefinitionRow().ShowsCount();
        icon.countFrame->SetVisible(counted);
        // shownCount starts empty, so the first count is written even when it is 0.
        if (counted && entry.count != icon.shownCount)
        {
            icon.shownCount = entry.count;
            icon.countLabel->SetText(std::to_wstring(entry.count));
        }
    }

    void BuffBar::AddIcon(const Game::BuffEntry& entry, float remaining)
    {
        flow_->SuspendLayout();
        auto* icon = new BuffIcon();
        flow_->children.Append(icon);
        // The new icon is already in the list, so a size of 1 means it is the first and needs no
        // gap before it.
        if (flow_->children.Size() > 1)
            icon->SetMargin({10.0f, 0.0f, 0.0f, 0.0f});
        const auto& row = entry.buff->GetDefinitionRow();
        // Update finds the icon again by this key, and a cancel request sends it.
        icon->buffId = entry.key;
        icon->cancellable = row.Removable();
        const auto image = ImageLibrary::Get().FindTextureImage(std::wstring(row.Icon()));
        if (image != icon->picture->GetImage())
        {
            icon->picture->SetImage(image, false);
            icon->picture->SetSizeXY(64.0f, 64.0f);
        }
        icon->MouseDown.Subscribe(this, &BuffBar::OnIconMouseDown);
        ShowState(*icon, entry, remaining);
        icon->tooltip->SetText(std::wstring(row.Name()) + L":\n" + std::wstring(row.Description()));
        icons_.push_back(icon);
        flow_->ResumeLayout();
        flow_->UpdateAutoSize();
        UpdateAutoSize();
    }

    void BuffBar::Update(float totalTime, float elapsed)
    {
        if (life_ != nullptr)
        {
            // The icons follow the list (Rebuild makes them in its order): each entry's icon is
            // looked for at the one after the last found first, so a frame is one pass.
            std::size_t next = 0;
            for (const auto& entry : life_->GetBuffs())
            {
                if (!entry->buff)
                    continue;
                // icons_.size() stands for not found. With icons A, B and entries A, X, B, where X
                // is hidden, A moves next to 1, X finds nothing and leaves it there, and B matches
                // at 1. Two entries with the same key also get an icon each, because next has
                // moved past the first.
                std::size_t found = next < icons_.size() && icons_[next]->buffId == entry->key ? next : icons_.size();
                for (std::size_t i = 0; found == icons_.size() && i < icons_.size(); ++i)
                    if (icons_[i]->buffId == entry->key)
                        found = i;
                if (found == icons_.size())
                    continue;
                ShowState(*icons_[found], *entry, life_->GetBuffTimeRemaining(*entry));
                next = found + 1;
            }
        }
        Frame::Update(totalTime, elapsed);
    }

    void BuffBar::OnIconMouseDown(Element* element, MouseEventArgs* args)
    {
        // The cast holds because AddIcon subscribes this handler to BuffIcon objects only.
        auto* icon = static_cast<BuffIcon*>(element);
        // Only sends the request. The icon stays until the Life component reports the buff as
        // removed and Rebuild runs.
        if (session_ != nullptr && args != nullptr && args->button == 2 && icon->cancellable)
            session_->SendCancelBuff(icon->buffId);
    }
}
