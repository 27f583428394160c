/*
 * Lays out an act's quests as a row of picture entries around a divider and keeps one of them
 * selected. Refresh does the main work: it takes the entries out of the flow, puts them back on
 * the side their quest state calls for, then settles the selection. A click goes through
 * SelectQuest, which marks the entry and raises the event, while MarkSelected alone changes only
 * the looks and the scroll position. Scrolling moves the whole flow sideways behind a clipping
 * frame.
 */
#include "ui/ingame/world/quest_list.h"

#include <cmath>
#include <utility>

#include "game/game_object.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/world/quest_frame.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Entries() tells entries from the divider by this name and casts on the strength of it,
        // so nothing but a QuestEntry may carry it inside the flow.
        constexpr const wchar_t* kEntryName = L"questEntry";
        constexpr float kFinishedBrightness = 0.4f;

        std::shared_ptr<Image> Art(const wchar_t* name) { return ImageLibrary::Get().Find(name); }
    }

    // current_ can copy inactive_ in the initialiser list because it is declared after it. A quest
    // without a row or an icon still gets an entry, showing the frame picture alone.
    QuestEntry::QuestEntry(const Data::RowReference& quest)
        : quest_(quest), inactive_(Art(L"Art/2DArt/UIImages/WorldPanel/QuestFrameInactive")), active_(Art(L"Art/2DArt/UIImages/WorldPanel/QuestFrameActive")),
          current_(inactive_)
    {
        SetName(kEntryName);
        SetMargin({0.0f, 2.0f, 6.0f, 2.0f});
        mouseEnabled = true;
        const auto* row = quest.Get<Data::Quest_Row>();
        if (row != nullptr && !row->Icon().empty())
        {
            SetBackground(ImageLibrary::Get().FindTextureImage(std::wstring(row->Icon())));
            SetBackgroundDisplayType(kBackgroundStretch);
        }
        // The size comes from the inactive picture and stays the same when the entry becomes
        // active, so a selection does not shift its neighbours.
        SetSizeXY(ImageWidth(inactive_), ImageHeight(inactive_));
    }

    void QuestEntry::Draw(const DrawContext& context)
    {
        // The base draws first, so that the frame picture lies over the quest's icon.
        Frame::Draw(context);
        if (current_ && current_->texture)
            DrawImageAt(current_, context, {0.0f, 0.0f});
    }

    void QuestEntry::SetActive()
    {
        // Lights the entry up even when its quest is finished. unfinished_ is left alone, so that
        // SetInactive can bring the grey back.
        current_ = active_;
        SetBrightness(1.0f);
        SetSaturation(1.0f);
    }

    void QuestEntry::SetInactive()
    {
        current_ = inactive_;
        SetUnfinished(unfinished_);
    }

    void QuestEntry::SetUnfinished(bool unfinished)
    {
        // This sets the looks at once, even on an active entry. Refresh therefore calls it before
        // the selection is marked, which lights the selected entry up again.
        unfinished_ = unfinished;
        SetBrightness(unfinished ? 1.0f : kFinishedBrightness);
        SetSaturation(unfinished ? 1.0f : 0.0f);
    }

    QuestList::QuestList(std::int32_t act, std::int32_t difficulty)
        : quests_(Data::GetQuestTable()), act_(act), difficulty_(difficulty), background_(Art(L"Art/2DArt/UIImages/CharacterPanel/SkillSelectorBackground")),
          activeFrame_(Art(L"Art/2DArt/UIImages/WorldPanel/QuestFrameActive")), inactiveFrame_(Art(L"Art/2DArt/UIImages/WorldPanel/QuestFrameInactive"))
    {
        mouseEnabled = true;
        const float width = ImageWidth(background_), height = ImageHeight(background_);

        scrollbar_ = new Standard::Scrollbar();
        children.Append(scrollbar_);
        scrollbar_->SetStyle(Standard::Scrollbar::kHorizontal);
        scrollbar_->SetWidth(width);

        clip_ = new Standard::Frame();
        children.Append(clip_);
        clip_->SetClipping(true);
        clip_->SetAutoSize(false, false);
        // The clip leaves 44 units free at either side, hence the 88 taken off the width: a
        // background 800 wide leaves 712 for the entries.
        clip_->SetPosition(44.0f, 11.0f);
        clip_->SetSizeXY(width - 88.0f, height - 11.0f);

        flow_ = new Layout::FlowFrame();
        clip_->children.Append(flow_);
        flow_->mouseEnabled = true;
        flow_->SetAutoSize(true, true);

        separator_ = new Standard::Frame();
        flow_->children.Append(separator_);
        separator_->SetName(L"separator");
        separator_->SetMargin({0.0f, 1.0f, 6.0f, 1.0f});
        const std::shared_ptr<Image> divider = Art(L"Art/2DArt/UIImages/WorldPanel/Divider");
        separator_->SetBackground(divider);
        separator_->SetSizeXY(ImageWidth(divider), ImageHeight(divider));

        SetSizeXY(width, std::trunc(height + scrollbar_->GetHeight()));
        scrollbar_->SetPosition(0.0f, GetHeight() - scrollbar_->GetHeight());
        // Subscribed last, when the flow and the divider that OnScroll reads exist.
        scrollbar_->ScrollChanged.Subscribe(this, &QuestList::OnScroll);
    }

    // The scrollbar is still there at this point, since the base frame and its children are torn
    // down after this body.
    QuestList::~QuestList() { scrollbar_->ScrollChanged.Unsubscribe(this, &QuestList::OnScroll); }

    void QuestList::SetPlayer(Game::GameObject* player)
    {
        if (player_.Bind(player))
            Refresh();
    }

    void QuestList::Draw(const DrawContext& context)
    {
        if (background_ && background_->texture)
            DrawImageAt(background_, context, {0.0f, 0.0f});
    }

    std::vector<QuestEntry*> QuestList::Entries() const
    {
        std::vector<QuestEntry*> entries;
        // The divider gives a null, which keeps each index equal to the one in the flow's
        // children. Refresh may delete entries, so these pointers must not be held across it.
        for (std::size_t i = 0; i < flow_->children.Size(); ++i)
            entries.push_back(flow_->children[i]->GetName() == kEntryName ? static_cast<QuestEntry*>(flow_->children[i]) : nullptr);
        return entries;
    }

    void QuestList::Refresh()
    {
        const Data::RowReference remembered = selected_;
        flow_->SuspendLayout();
        // The entries are kept by quest and put back in their new places: only a quest new to the
        // strip makes one.
        std::vector<QuestEntry*> kept;
        // Entries() returns a copy of the list, so detaching inside the loop does not disturb it.
        for (QuestEntry* entry : Entries())
            if (entry != nullptr && flow_->children.Detach(entry))
                kept.push_back(entry);
        // Taking an entry leaves a null in its place in kept, so it is neither handed out twice
        // nor deleted below. A reused entry still has its mouse subscription; only a new one is
        // subscribed.
        const auto entryFor = [this, &kept](const Data::RowReference& quest) {
            for (QuestEntry*& entry : kept)
                if (entry != nullptr && entry->GetQuest() == quest)
                    return std::exchange(entry, nullptr);
            auto* made = new QuestEntry(quest);
            made->MouseDown.Subscribe(this, &QuestList::OnEntryMouseDown);
            return made;
        };
        flow_->SetWidth(0.0f);
        // Inserting at the divider's index pushes the divider one place right, and the index
        // follows it. With A unfinished, B finished and C unfinished, the strip grows from A,
        // divider to A, divider, B and then A, C, divider, B.
        std::size_t separator = flow_->children.IndexOf(separator_);
        std::int32_t count = 0;
        if (player_.Get() != nullptr)
        {
            for (const Data::Quest_Row& row : quests_->Rows())
            {
                if (row.Act() != act_)
                    continue;
                const Data::RowReference quest(quests_, &row);
                const Data::RowReference state = FindPlayerQuestState(player_, quest, difficulty_);
                const auto* stateRow = state.Get<Data::QuestStates_Row>();
                // No state holds for the player, so the quest is left out of the strip.
                if (stateRow == nullptr)
                    continue;
                QuestEntry* entry = entryFor(quest);
                ++count;
                if (stateRow->CompletesQuest())
                {
                    entry->SetUnfinished(false);
                    flow_->children.Append(entry);
                }
                else
                {
                    entry->SetUnfinished(true);
                    flow_->children.Insert(separator, entry);
                    ++separator;
                }
            }
        }

        // What remains belongs to quests no longer listed, or to a player no longer followed.
        for (QuestEntry* entry : kept)
            delete entry;

        // The remembered quest while it is listed, else the first entry.
        Data::RowReference chosen;
        // Read again, because the entries have moved since the first call. The first one is an
        // unfinished quest if there is any; with an empty strip the choice stays empty.
        const std::vector<QuestEntry*> entries = Entries();
        for (QuestEntry* entry : entries)
            if (entry != nullptr && remembered && entry->GetQuest() == remembered)
                chosen = remembered;
        for (QuestEntry* entry : entries)
            if (entry != nullptr && !chosen)
                chosen = entry->GetQuest();

        // The extra one stands for the divider, which takes up a scroll position of its own.
        scrollbar_->SetRange(0, count + 1);
        scrollbar_->SetPageSize(kEntriesInView);
        scrollbar_->SetScrollPosition(scrollbar_->model.position);
        scrollbar_->UpdateThumb();
        // The details and the map hear of the selection only when it changes: they follow the
        // player's state themselves.
        if (chosen == remembered)
            MarkSelected(chosen);
        else
            SelectQuest(chosen);
        flow_->ResumeLayout();
        flow_->ApplyAutoSize(true, true);
        ApplyAutoSize(GetAutoSize().first, GetAutoSize().second);
    }

    void QuestList::SelectQuest(const Data::RowReference& quest)
    {
        // A click on the selected entry ends here. Otherwise selected_ is updated before the
        // event, so a listener that asks for the selected quest gets the new one.
        if (quest == selected_)
            return;
        MarkSelected(quest);
        QuestSelected.Raise(quest);
    }

    void QuestList::MarkSelected(const Data::RowReference& quest)
    {
        // A quest that is not in the strip is still stored, with every entry inactive; the next
        // Refresh then falls back to the first entry.
        selected_ = quest;
        std::int32_t index = 0;
        for (QuestEntry* entry : Entries())
        {
            if (entry == nullptr)
                continue;
            if (entry->GetQuest() == quest)
            {
                entry->SetActive();
                scrollbar_->ScrollIntoView(index);
            }
            else
                entry->SetInactive();
            ++index;
        }
    }

    void QuestList::OnScroll(Standard::Scrollbar*, Standard::ScrollEventArgs* args)
    {
        // The position is an index into the flow's children. The divider never becomes the
        // leftmost item: in A, B, divider, C, position 2 shows C when moving forwards and B when
        // moving back. Missing arguments count as forwards.
        std::int32_t index = scrollbar_->model.position;
        const bool forwards = args == nullptr || args->delta <= 0;
        if (index >= 0 && static_cast<std::size_t>(index) < flow_->children.Size() && flow_->children[static_cast<std::size_t>(index)] == separator_)
            index += forwards ? 1 : -1;
        // Stepping over the divider can leave the valid range, so the index is checked again, and
        // the strip stays put if it did. A child at x 150 moves the flow to -142, which puts that
        // child 8 units inside the clip.
        if (index >= 0 && static_cast<std::size_t>(index) < flow_->children.Size())
            flow_->SetX(8.0f - flow_->children[static_cast<std::size_t>(index)]->GetPosition().x);
    }

    // The cast holds because only the entries made in Refresh are subscribed to this handler.
    void QuestList::OnEntryMouseDown(Element* entry, MouseEventArgs*) { SelectQuest(static_cast<QuestEntry*>(entry)->GetQuest()); }
}
