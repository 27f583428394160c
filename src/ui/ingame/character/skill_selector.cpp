/*
 * Lays out one cell per distinct skill id in a flow strip and slides that strip behind a fixed
 * clip frame. SetSkills remakes the cells and both lookup maps, scrolls the chosen cell into view
 * and ends in Select, so a rebuild announces a skill as a press does. A press is turned back into
 * a skill id through idsByCell_. The scroll bar counts in cells, and ScrollStrip turns its
 * position into pixels. One highlight frame wanders between the cells and must be detached before
 * they are cleared.
 */
#include "ui/ingame/character/skill_selector.h"

#include <algorithm>
#include <cmath>

#include "ui/controls/properties.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    namespace
    {
        const wchar_t* const kSelectorBackground = L"Art/2DArt/UIImages/CharacterPanel/SkillSelectorBackground";
        const wchar_t* const kSelectorSelectedFrame = L"Art/2DArt/UIImages/CharacterPanel/SkillSelectorSelectedFrame";
        const wchar_t* const kSelectorCellBackground = L"Art/2DArt/UIImages/Items/Background2x2";

        bool HasSkillData(const SkillPtr& skill) { return skill && !skill->GetSkillData().IsNull(); }
    }

    SkillSelector::SkillSelector()
    {
        background_ = ImageLibrary::Get().Find(kSelectorBackground);
        const float w = ImageWidth(background_), h = ImageHeight(background_);

        scrollbar_ = new Standard::Scrollbar();
        scrollbar_->SetStyle(Standard::Scrollbar::kHorizontal);
        scrollbar_->SetWidth(w);
        // A step is one cell, whatever the toolkit's default increment.
        scrollbar_->model.increment = 1;
        children.Append(scrollbar_);
        scrollbar_->ScrollChanged.Subscribe(this, &SkillSelector::OnScroll);

        clipFrame_ = new Standard::Frame();
        clipFrame_->SetAutoSize(false, false);
        clipFrame_->SetClipping(true);
        clipFrame_->mouseEnabled = false;
        // Insets the window by 44 at the left and right and 12 at the top and bottom; the 88 and
        // 24 below are both sides together.
        clipFrame_->SetPosition(44.0f, 12.0f);
        clipFrame_->SetSizeXY(w - 88.0f, h - 24.0f);
        children.Append(clipFrame_);

        strip_ = new Layout::FlowFrame();
        strip_->SetAutoSize(true, true);
        strip_->mouseEnabled = true;
        clipFrame_->children.Append(strip_);

        // Stays without a parent until Select puts it into a cell, which is why the destructor has
        // to look at who owns it.
        highlight_ = new Standard::Frame();
        highlight_->SetBackground(ImageLibrary::Get().Find(kSelectorSelectedFrame));
        highlight_->SetBackgroundDisplayType(kBackgroundStretch);
        highlight_->SetSizeXY(ImageWidth(highlight_->GetBackground()), ImageHeight(highlight_->GetBackground()));
        // The frame lies over the icon; presses and hovering belong to the cell beneath.
        highlight_->mouseEnabled = false;

        const float height = std::trunc(h + scrollbar_->GetHeight());
        SetSizeXY(w, height);
        scrollbar_->SetPosition(0.0f, height - scrollbar_->GetHeight());
        mouseEnabled = true;
    }

    SkillSelector::~SkillSelector()
    {
        // In a cell it goes with the cell; out of the tree it is ours alone.
        if (highlight_->GetParent() == nullptr)
            delete highlight_;
        cellsById_.clear();
        idsByCell_.clear();
    }

    Standard::Frame* SkillSelector::GetCell(std::uint16_t skillId) const
    {
        const auto found = cellsById_.find(skillId);
        return found != cellsById_.end() ? found->second : nullptr;
    }

    Standard::Frame* SkillSelector::MakeCell(const SkillPtr& skill)
    {
        auto* cell = new Standard::Frame();
        cell->SetBackground(ImageLibrary::Get().Find(kSelectorCellBackground));
        cell->SetBackgroundDisplayType(kBackgroundStretch);
        cell->SetSizeXY(kCellSize, kCellSize);
        // The left margin is 100 - 90 = 10, so cells start 100 apart. ScrollStrip relies on that
        // pitch.
        cell->SetMargin({kCellPitch - kCellSize, 10.0f, 0.0f, 10.0f});
        cell->mouseEnabled = true;
        cell->MouseDown.Subscribe(this, &SkillSelector::OnCellMouseDown);

        auto* icon = new SkillIcon(skill);
        // The cell takes the presses and shows the popup.
        icon->mouseEnabled = false;
        cell->children.Append(icon);
        icon->SetSizeXY(ImageWidth(icon->GetBackground()), ImageHeight(icon->GetBackground()));
        icon->CentreInParent();

        auto* popup = new SkillPopup(skill);
        // Has to come before the popup is attached; the texts are then built at the first showing.
        popup->SetRefreshPending(true);
        popup->SetWidth(920.0f);
        popup->SetBorderPosition(kBorderOutside);
        cell->SetAttachedControl(kAttachAbove, popup);
        return cell;
    }

    void SkillSelector::SetSkills(const std::vector<SkillPtr>& skills)
    {
        skills_.assign(skills.begin(), skills.end());
        // Clearing the strip destroys the cells with what they hold, so the highlight has to leave
        // its cell first.
        if (Element* holder = highlight_->GetParent())
            holder->children.Detach(highlight_);
        cellsById_.clear();
        idsByCell_.clear();
        strip_->SuspendLayout();
        strip_->children.Clear();
        strip_->SetSizeXY(1.0f, 1.0f);

        std::int32_t chosenPosition = -1;
        std::uint16_t firstId = 0;
        bool haveFirst = false;
        for (const SkillPtr& skill : skills)
        {
            if (!HasSkillData(skill))
                continue;
            const std::uint16_t id = skill->GetSkillId();
            // A list holds one skill per id; a second record under an id gets no second cell.
            if (cellsById_.contains(id))
                continue;
            // Counts cells made so far, not list entries: for a null entry, then ids 7, 7 and 9,
            // skill 7 gets position 0 and skill 9 position 1.
            const auto position = static_cast<std::int32_t>(idsByCell_.size());
            Standard::Frame* cell = MakeCell(skill);
            strip_->children.Append(cell);
            cellsById_[id] = cell;
            idsByCell_[cell] = id;
            if (!haveFirst)
            {
                haveFirst = true;
                firstId = id;
            }
            if (id == selectedId_)
                chosenPosition = position;
        }
        strip_->ResumeLayout();

        const auto count = static_cast<std::int32_t>(idsByCell_.size());
        scrollbar_->SetRange(0, count);
        scrollbar_->SetPageSize(kVisibleCells);
        scrollbar_->SetScrollPosition(0);
        // With no cells the strip goes back to its start and nothing is announced. selectedId_ is
        // kept, so a later list that holds the skill chooses it again.
        if (count == 0)
        {
            ScrollStrip();
            return;
        }
        std::uint16_t chosen = selectedId_;
        if (chosenPosition < 0)
        {
            chosen = firstId;
            chosenPosition = 0;
        }
        // Scrolls just far enough to show the chosen cell. From position 0, cell 10 gives first =
        // 10 - 8 + 1 = 3, so cells 3 to 10 are visible; cell 5 leaves the strip at 0.
        const std::int32_t p = std::min(chosenPosition, count - 1);
        std::int32_t first = scrollbar_->model.position;
        if (p < first)
            first = p;
        else if (p >= first + kVisibleCells)
            first = p - kVisibleCells + 1;
        scrollbar_->SetScrollPosition(first);
        Standard::ScrollEventArgs args;
        scrollbar_->ScrollChanged.Raise(scrollbar_, &args);
        Select(chosen);
    }

    // The id is stored even when no cell has it; the highlight then stays where it was. Choosing
    // the current skill again still raises the event.
    void SkillSelector::Select(std::uint16_t skillId)
    {
        selectedId_ = skillId;
        Standard::Frame* cell = GetCell(skillId);
        if (cell != nullptr && highlight_->GetParent() != cell)
        {
            cell->children.Append(highlight_);
            highlight_->CentreInParent();
        }
        for (const WeakSkill& weak : skills_)
        {
            const SkillPtr skill = weak.lock();
            if (skill && skill->GetSkillId() == skillId)
            {
                SkillSelected.Raise(skill);
                // Ends the loop with the first match: records sharing an id announce once, and a
                // handler that calls SetSkills replaces skills_ when the loop no longer needs it.
                return;
            }
        }
    }

    void SkillSelector::OnCellMouseDown(Element* cell, MouseEventArgs*)
    {
        const auto found = idsByCell_.find(cell);
        if (found != idsByCell_.end())
            Select(found->second);
    }

    void SkillSelector::OnScroll(Standard::Scrollbar*, Standard::ScrollEventArgs*) { ScrollStrip(); }

    void SkillSelector::ScrollStrip()
    {
        // An anchored strip gets its place from the anchor, so scrolling leaves it alone.
        if (strip_->anchorMode != kAnchorNone)
            return;
        // Position 3 puts the strip at x = -300, which brings the fourth cell to the window's left
        // edge.
        strip_->SetX(-static_cast<float>(scrollbar_->model.position) * kCellPitch);
    }

    void SkillSelector::Draw(const DrawContext& context)
    {
        if (background_)
            DrawImageAt(background_, context, {0.0f, 0.0f});
    }
}
