/*
 * Builds the panel where a character is chosen: a scrolling list of rows, six buttons, a league
 * filter and a loading line. The list counts its scroll position in whole visible rows and
 * highlights the selected one. The panel turns character records into rows, hides those outside
 * the chosen league, then refreshes the buttons and the fades at the list's edges. A click on a
 * row changes the selection and raises an event, while setting it by index raises none, so code
 * that does so must refresh the panel itself. Button clicks leave the panel as events.
 */
#include "states/front_end/account_panel.h"

#include <algorithm>
#include <exception>

#include "data/level_tables.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/world/loading_spinner.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Indexed by class id, 0 to 6. ClassNameOf and PortraitImageName both test against 6, so a
        // longer table needs both limits raised with it.
        constexpr const wchar_t* kClassKeys[] = {L"StrDexInt", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"};
        constexpr float kButtonGap = 48.0f;
        constexpr float kFirstButtonX = 17.0f;
        constexpr float kButtonY = 11.0f;
        constexpr float kLeagueBoxX = 300.0f;

        std::shared_ptr<Image> PanelImage(const wchar_t* name) { return ImageLibrary::Get().Find(name); }

        // A frame showing an image, as large as the image.
        Standard::Frame* NewImageFrame(Element& parent, const wchar_t* image, std::int32_t displayType)
        {
            auto* frame = new Standard::Frame();
            parent.children.Append(frame);
            frame->SetBackground(PanelImage(image));
            frame->SetBackgroundDisplayType(displayType);
            // Must follow SetBackground, since the size is read back from the background just set.
            frame->SetSize(GetTextureSize(frame->GetBackground()));
            return frame;
        }

        // The class name, or nothing when the tables cannot give one (a pack without them).
        std::wstring ClassNameOf(std::uint32_t classId)
        {
            // Ids past the last class are answered here, so they neither reach the tables nor log
            // a warning.
            if (classId > 6)
                return {};
            try
            {
                return Data::GetClassName(static_cast<std::int32_t>(classId));
            }
            catch (const std::exception& e)
            {
                LOG_WARN(L"No class names: " << Utility::ToWideStringReplacingInvalid(e.what()));
                return {};
            }
        }

        bool ImageLoaded(const std::wstring& name)
        {
            if (name.empty())
                return false;
            const std::shared_ptr<Image> image = ImageLibrary::Get().Find(name);
            // An image can be known to the library and still have no texture; both are needed
            // before it counts as loaded.
            return image && image->texture;
        }
    }

    // The name must match exactly. A league missing from the list counts as not hardcore, which is
    // also the answer while no leagues have been set.
    bool IsHardcoreLeague(const std::vector<Network::LeagueRecord>& leagues, const std::wstring& name)
    {
        const auto found = std::find_if(leagues.begin(), leagues.end(), [&](const Network::LeagueRecord& l) { return l.name == name; });
        return found != leagues.end() && found->IsHardcore();
    }

    // Id 1 gives the path ending in "IconStr"; an id above 6 gives an empty name, which
    // ImageLoaded turns down.
    std::wstring PortraitImageName(std::uint32_t classId)
    {
        return classId <= 6 ? std::wstring(L"Art/2DArt/UIImages/Social/Icon") + kClassKeys[classId] : std::wstring();
    }

    // ---------------------------------------------------------------------------------------------
    // Character list

    CharacterList::CharacterList()
    {
        content_ = new Layout::LayoutFrame();
        children.Append(content_);
        content_->SetAutoSize(true, true);
        // Both bars have a fixed visibility: the horizontal one stays hidden and the vertical one
        // stays shown, even when all the rows fit.
        horizontalPolicy = Standard::kScrollNone;
        horizontalFixedVisibility = true;
        horizontalBar->SetVisible(false);
        verticalFixedVisibility = true;
        verticalBar->SetVisible(true);
        verticalBar->model.increment = 1;
        VerticalScrolled.Subscribe(this, &CharacterList::OnBarScrolled);
    }

    // Unsubscribed first, so nothing that happens to the scrollbar during teardown reaches a list
    // half gone.
    CharacterList::~CharacterList()
    {
        VerticalScrolled.Unsubscribe(this, &CharacterList::OnBarScrolled);
        // The rows go with the content column; their records must not outlive them as dangling.
        rows_.clear();
    }

    // Takes ownership of the bar and measures it once: the row step is its height plus its bottom
    // margin. The margin must therefore be final before the call. A null bar removes the template,
    // and AddRow then adds nothing.
    void CharacterList::SetRowTemplate(CharacterSelectionBar* bar)
    {
        template_.reset(bar);
        if (!template_)
        {
            rowStep_ = 0.0f;
            return;
        }
        rowStep_ = template_->GetHeight() + template_->GetMargin().bottom;
    }

    // Clones the template into a new last row and returns it, or null without a template. The data
    // index is the caller's own number for the record behind the row; the list only stores it.
    std::shared_ptr<CharacterList::Row> CharacterList::AddRow(std::int32_t dataIndex)
    {
        if (!template_)
            return nullptr;
        auto* bar = static_cast<CharacterSelectionBar*>(template_->Clone());
        // A row is drawn at the list's scale, which a panel fitted to a small screen lowers.
        bar->SetScaleFactor(GetScaleFactor(), true, true);
        auto row = std::make_shared<Row>(Row{bar, dataIndex});
        rows_.push_back(row);
        content_->children.Append(bar);
        bar->mouseEnabled = true;
        // A row starts dimmed; Relayout below brightens it if it is the selected one.
        bar->SetBrightness(kDimmedBrightness);
        bar->SetSaturation(kDimmedSaturation);
        bar->MouseDown.Subscribe(this, &CharacterList::OnRowMouseDown);
        bar->MouseDoubleClick.Subscribe(this, &CharacterList::OnRowDoubleClick);
        bar->VisibilityChanged.Subscribe(this, &CharacterList::OnRowVisibility);
        const std::int32_t old = selected_;
        // The first row added to a list with no selection becomes the selected one. A caller who
        // wants another row, or none, has to set that after adding.
        if (selected_ < 0)
            selected_ = 0;
        Relayout();
        // Raised after the relayout, so a listener sees the new row counted and highlighted. The
        // argument is the index selected before, here -1.
        if (old != selected_)
            SelectionChanged.Raise(this, old);
        return row;
    }

    std::shared_ptr<CharacterList::Row> CharacterList::GetSelectedRow() const
    {
        return selected_ >= 0 ? GetRow(static_cast<std::size_t>(selected_)) : nullptr;
    }

    // Empties the list and drops the selection. The event comes last, when rows, selection and
    // scroll range already agree, and only if something was selected.
    void CharacterList::Clear()
    {
        for (const auto& row : rows_)
        {
            // Unsubscribed before the bar is removed, so the removal cannot call back through this
            // event while rows_ still holds the row.
            row->bar->VisibilityChanged.Unsubscribe(this, &CharacterList::OnRowVisibility);
            content_->children.Remove(row->bar);
        }
        rows_.clear();
        const std::int32_t old = selected_;
        selected_ = -1;
        // With no rows left the range becomes 0 to 0, and the old scroll position is put through
        // the model again.
        Relayout();
        if (old != -1)
            SelectionChanged.Raise(this, old);
    }

    // Selects by index without raising SelectionChanged or scrolling to the row. A negative index
    // means none, and one past the end means the last row: 9 in a list of 4 selects 3. An empty
    // list ignores the call.
    void CharacterList::SetSelectedIndex(std::int32_t index)
    {
        if (index == selected_ || rows_.empty())
            return;
        selected_ = index < 0 ? -1 : std::min<std::int32_t>(index, static_cast<std::int32_t>(rows_.size()) - 1);
        Relayout();
    }

    // Finds the row a mouse event came from; -1 for an element that is not a row's bar.
    std::int32_t CharacterList::IndexOfBar(const Element* bar) const
    {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i]->bar == bar)
                return static_cast<std::int32_t>(i);
        return -1;
    }

    // The path for clicks: it raises SelectionChanged when the index differs. The index is stored
    // unchecked, so it must come from IndexOfBar or be -1.
    void CharacterList::Select(std::int32_t index)
    {
        const std::int32_t old = selected_;
        selected_ = index;
        Highlight();
        if (old != index)
            SelectionChanged.Raise(this, old);
    }

    void CharacterList::OnRowMouseDown(Element* sender, MouseEventArgs* args)
    {
        const std::int32_t index = IndexOfBar(sender);
        if (index < 0)
            return;
        // Marked as handled only once the sender is known to be a row.
        if (args != nullptr)
            args->handled = true;
        Select(index);
    }

    // Reports the activation and leaves the selection as it is; the event carries no row, so a
    // listener has to ask for the selected one.
    void CharacterList::OnRowDoubleClick(Element* sender, MouseEventArgs* args)
    {
        if (IndexOfBar(sender) < 0)
            return;
        if (args != nullptr)
            args->handled = true;
        Activated.Raise(this);
    }

    // Goes over every row, so the one selected before is dimmed in the same pass. With a selection
    // of -1 no index matches and all rows are dimmed.
    void CharacterList::Highlight()
    {
        for (std::size_t i = 0; i < rows_.size(); ++i)
        {
            const bool chosen = static_cast<std::int32_t>(i) == selected_;
            rows_[i]->bar->SetBrightness(chosen ? kSelectedBrightness : kDimmedBrightness);
            rows_[i]->bar->SetSaturation(chosen ? kSelectedSaturation : kDimmedSaturation);
        }
    }

    // Rows hidden by a filter do not count. Scroll position, page and range are all in these
    // visible rows, not in indexes into rows_.
    std::size_t CharacterList::GetVisibleRowCount() const
    {
        return static_cast<std::size_t>(std::count_if(rows_.begin(), rows_.end(), [](const auto& row) { return row->bar->IsVisible(); }));
    }

    std::int32_t CharacterList::GetScrollPosition() const { return verticalBar->model.position; }
    std::int32_t CharacterList::GetPageSize() const { return verticalBar->model.page; }
    std::int32_t CharacterList::GetScrollEnd() const { return verticalBar->model.maximum; }

    void CharacterList::Relayout()
    {
        // A call that arrives while a pass is running is dropped; the running pass finishes the
        // work.
        if (relayingOut_)
            return;
        relayingOut_ = true;
        Highlight();
        const auto visible = static_cast<std::int32_t>(GetVisibleRowCount());
        // Whole rows: the page is the rows that fit; the last page is always full.
        const std::int32_t page = rowStep_ > 0.0f ? std::max<std::int32_t>(1, static_cast<std::int32_t>(GetHeight() / rowStep_)) : 1;
        Standard::ScrollModel& model = verticalBar->model;
        model.increment = 1;
        // Range and page are set before the position, which is then assigned to itself so that the
        // model judges it against the new limits. With a height of 500 and a step of 90 the page
        // is 5 rows; without a template it is 1.
        model.SetRange(0, visible);
        model.SetPageSize(page);
        model.SetPosition(model.position);
        verticalBar->UpdateThumb();
        ApplyScrollOffset();
        relayingOut_ = false;
    }

    // Scrolls by the least that brings the selected row into the page. At position 2 with a page
    // of 4, rows 2 to 5 show: row 1 moves the position to 1, row 7 moves it to 7 - 4 + 1 = 4, and
    // row 3 leaves it alone.
    void CharacterList::ScrollToSelected()
    {
        const std::shared_ptr<Row> selected = GetSelectedRow();
        if (!selected)
            return;
        // Turns the selected index into a place among the visible rows. With rows 0 and 2 hidden,
        // index 3 is place 1.
        std::int32_t p = 0;
        for (std::int32_t i = 0; i < selected_; ++i)
            if (rows_[static_cast<std::size_t>(i)]->bar->IsVisible())
                ++p;
        Standard::ScrollModel& model = verticalBar->model;
        if (p < model.position)
            model.SetPosition(p);
        else if (p > model.position + model.page - 1)
            model.SetPosition(std::int64_t(p) - model.page + 1);
        verticalBar->UpdateThumb();
        ApplyScrollOffset();
        // Raised even when the position did not change.
        Scrolled.Raise(this);
    }

    void CharacterList::ApplyScrollOffset()
    {
        // Whole rows: the content moves up by the row step for every row scrolled past.
        SetContentOffset({0.0f, -static_cast<float>(verticalBar->model.position) * rowStep_});
    }

    void CharacterList::Update(float totalTime, float elapsed)
    {
        // The rows scroll by the list's own whole-row model, not by the content's extent.
        Standard::Frame::Update(totalTime, elapsed);
        if (IsDirty())
        {
            // Relayout comes after the frame's own scrollbar pass, so the range, page and position
            // counted in rows are the ones that stay.
            UpdateScrollbars();
            Relayout();
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Account panel

    AccountPanel::AccountPanel()
        : InGamePanel(kRightSide, L"Account", L"Art/2DArt/UIImages/IconCharacterPanel", false, false, L"", L"")
    {
        using namespace Standard;
        const BorderDefinition border(L"Art/2DArt/UIImages/Borders/Border3TopLeft", L"Art/2DArt/UIImages/Borders/Border3Top",
                                      L"Art/2DArt/UIImages/Borders/Border3TopRight", L"Art/2DArt/UIImages/Borders/Border3Left",
                                      L"Art/2DArt/UIImages/Borders/Border3Right", L"Art/2DArt/UIImages/Borders/Border3BottomLeft",
                                      L"Art/2DArt/UIImages/Borders/Border3Bottom", L"Art/2DArt/UIImages/Borders/Border3BottomRight");
        const float buttonHeight = StyleNumber(L"$buttonHeight");
        Frame& content = *GetContentFrame();

        outer_ = new Layout::LayoutFrame();
        content.children.Append(outer_);
        outer_->SetAutoSize(true, true);
        outer_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // Both columns stay suspended while their children are added, and are resumed together
        // near the end.
        outer_->SuspendLayout();

        bordered_ = new Layout::LayoutFrame();
        outer_->children.Append(bordered_);
        bordered_->SetAutoSize(true, true);
        bordered_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        bordered_->SetBorderImages(border);
        bordered_->GetBorderImages()->colour = StyleColour(L"$defaultTabColour", 0xFFFFFFFFu);
        bordered_->SetBorderPosition(kBorderOutside);
        // The border is placed outside the frame, so the margin reserves its thickness: left and
        // top from the top left corner image, right and bottom from the bottom right one.
        bordered_->SetMargin(FloatRect{GetTextureSize(border.topLeft).width, GetTextureSize(border.topLeft).height,
                                       GetTextureSize(border.bottomRight).width, GetTextureSize(border.bottomRight).height});
        bordered_->SuspendLayout();

        Frame* topButtons = NewImageFrame(*bordered_, L"Art/2DArt/UIImages/ButtonFrame", kBackgroundStretch);
        topButtons->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // Cloned while the frame has no buttons yet, so each frame then gets a row of its own.
        auto* bottomButtons = static_cast<Frame*>(topButtons->Clone());
        bordered_->children.Append(bottomButtons);
        bottomButtons->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        // The first button of a row is made; the others are its clones, 48 to the right of the last.
        const auto makeRow = [&](Frame& frame, const wchar_t* first, const wchar_t* second, const wchar_t* third, Button** out) {
            auto* button = new Button();
            frame.children.Append(button);
            button->SetSizeXY(kButtonWidth, buttonHeight);
            button->SetPosition(kFirstButtonX, kButtonY);
            button->SetPropagateProperties(true);
            button->SetFont(StyleFont(L"$buttonFontName", L"$buttonFontSize", 10));
            button->SetForegroundColour(StyleColour(L"$buttonTextColour", 0xFFECE4CEu));
            button->SetText(first);
            out[0] = button;
            const wchar_t* texts[] = {second, third};
            for (int i = 0; i < 2; ++i)
            {
                // Each button is cloned from the one before, not from the first, so the distances
                // add up: x is 17, then 65 plus one button width, then 113 plus two. Font and
                // colours are set before the cloning for that reason.
                auto* copy = static_cast<Button*>(out[i]->Clone());
                frame.children.Append(copy);
                copy->SetPosition(out[i]->GetPosition().x + kButtonWidth + kButtonGap, kButtonY);
                copy->SetText(texts[i]);
                out[i + 1] = copy;
            }
        };
        Button* top[3]{};
        makeRow(*topButtons, L"Logout", L"Options", L"Password", top);
        logout_ = top[0];
        options_ = top[1];
        password_ = top[2];
        Button* bottom[3]{};
        makeRow(*bottomButtons, L"Create", L"Delete", L"Play", bottom);
        create_ = bottom[0];
        delete_ = bottom[1];
        play_ = bottom[2];
        // There is no row to delete or play yet; UpdateButtons enables both once a visible row is
        // selected.
        delete_->SetEnabled(false);
        play_->SetEnabled(false);

        list_ = new CharacterList();
        bordered_->children.Append(list_);
        list_->SetBackgroundColour(0xFF000000u);
        list_->SetSizeXY(kListWidth, kListHeight);
        list_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        {
            auto* bar = new CharacterSelectionBar();
            const float barHeight = bar->GetHeight();
            if (barHeight > 0.0f)
            {
                // Whole rows fill the list exactly: the rest of the height goes under each row.
                const float perView = std::max(1.0f, std::trunc(kListHeight / barHeight));
                FloatRect margin = bar->GetMargin();
                // For a list 400 high and bars 90 high, 4 whole bars fit, and each gets 400 / 4 -
                // 90 = 10 below it. The row step is then 100 and the page exactly 4 rows.
                margin.bottom = kListHeight / perView - barHeight;
                bar->SetMargin(margin);
            }
            // Comes after the margin is set, because the list reads it here to work out its row
            // step. The list owns the bar from now on and only clones it.
            list_->SetRowTemplate(bar);
        }
        list_->Scrolled.Subscribe(this, &AccountPanel::OnListScrolled);
        list_->SelectionChanged.Subscribe(this, &AccountPanel::OnListSelectionChanged);
        list_->Activated.Subscribe(this, &AccountPanel::OnListActivated);

        // The fades stop short of the scrollbar, so it stays clear of them.
        const float fadeWidth = kListWidth - list_->verticalBar->GetWidth();
        // The fades are children of the content frame, not of the bordered column: they lie over
        // the list instead of taking up space in it, and UpdateScrollFades places them.
        topFade_ = NewImageFrame(content, L"Art/2DArt/UIImages/AccountPanel/FadeTop", kBackgroundStretch);
        topFade_->SetWidth(fadeWidth);
        topFade_->SetVisible(false);
        bottomFade_ = NewImageFrame(content, L"Art/2DArt/UIImages/AccountPanel/FadeBottom", kBackgroundStretch);
        bottomFade_->SetWidth(fadeWidth);
        bottomFade_->SetVisible(false);

        Frame* leagueRow = NewImageFrame(*bordered_, L"Art/2DArt/UIImages/AccountPanel/LeagueBackground", kBackgroundCentre);
        leagueRow->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        auto* leagueFlow = new Layout::FlowFrame();
        leagueRow->children.Append(leagueFlow);
        leagueFlow->SetAutoSize(true, true);
        auto* leagueLabel = new Label();
        leagueFlow->children.Append(leagueLabel);
        leagueLabel->SetAutoSize(true, false);
        leagueLabel->SetHeight(52.0f);
        leagueLabel->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        leagueLabel->SetTextAlign(4);  // vertically centred
        leagueLabel->SetForegroundColour(StyleColour(L"$globalBorderColour", 0xFFFFFFFFu));
        leagueLabel->SetOutlineColour(0xFF000000u);
        leagueLabel->SetMargin(FloatRect{0.0f, 0.0f, 15.0f, 0.0f});
        leagueLabel->SetText(L"League:");
        // Applied at once because the label's width is needed just below. A label 85 wide puts the
        // flow at 300 - (85 + 15) = 200, and the box after it at 300.
        leagueLabel->ApplyAutoSize(true, false);
        leagueBox_ = new ComboBox();
        leagueFlow->children.Append(leagueBox_);
        leagueBox_->SetSizeXY(289.0f, 52.0f);
        leagueBox_->SetPropagateProperties(true);
        leagueBox_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        leagueBox_->SetForegroundColour(StyleColour(L"$inputTextColour", 0xFFECE4CEu));
        leagueBox_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour", 0xFF282622u));
        leagueBox_->SetDropHeight(-10 * static_cast<std::int32_t>(leagueBox_->GetFont().GetSize()));
        leagueBox_->SelectionChanged.Subscribe(this, &AccountPanel::OnLeagueBoxChanged);
        // The box starts at x = 300 of the league background, whatever the label's width.
        leagueFlow->SetPosition(kLeagueBoxX - (leagueLabel->GetWidth() + 15.0f), 44.0f);

        loadingRow_ = new Layout::FlowFrame();
        content.children.Append(loadingRow_);
        loadingRow_->SetPropagateProperties(false);
        loadingRow_->SetAutoSize(true, true);
        spinner_ = new LoadingSpinner();
        loadingRow_->children.Append(spinner_);
        loadingLabel_ = new Label();
        loadingRow_->children.Append(loadingLabel_);
        loadingLabel_->SetAutoSize(true, true);
        loadingLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        loadingLabel_->SetForegroundColour(StyleColour(L"$globalLabelTextColour", 0xFFFFFFFFu));
        loadingLabel_->SetOutlineColour(0xFF000000u);
        loadingLabel_->SetText(kLoadingText);
        loadingLabel_->ApplyAutoSize(true, true);
        // The label's top margin lines its middle up with the spinner's: a spinner 40 high and a
        // label 16 high give 20 - 8 = 12.
        FloatRect spinnerMargin;
        spinnerMargin.right = 10.0f;
        // Pictures have no margin of their own: the label keeps the gap on its left instead.
        loadingLabel_->SetMargin(FloatRect{spinnerMargin.right, spinner_->GetHeight() * 0.5f - loadingLabel_->GetHeight() * 0.5f, 0.0f, 0.0f});

        // This row was created early, as a clone of the top one. Its place among the children is
        // corrected here, after the list and the league row have been added.
        bordered_->children.BringToFront(bottomButtons);
        Frame* panelTop = NewImageFrame(*outer_, L"Art/2DArt/UIImages/PanelFrameTop", kBackgroundStretch);
        panelTop->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        outer_->children.SendToBack(panelTop);
        Frame* panelBottom = NewImageFrame(*outer_, L"Art/2DArt/UIImages/PanelFrameBottom", kBackgroundStretch);
        panelBottom->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        // The inner column resumes first, so the outer one can measure it at its final size.
        bordered_->ResumeLayout();
        outer_->ResumeLayout();
        // Subscribed only after both layouts have resumed. The first fit is made directly below,
        // and later size changes go through the handler.
        outer_->SizeChanged.Subscribe(this, &AccountPanel::OnOuterSizeChanged);
        // Scaling can change the height that the centring works with, so the fit comes first, here
        // as in the handler.
        FitToPanel();
        outer_->CentreVertically();
        loadingRow_->CentreInParent();

        for (Button* button : {play_, create_, delete_, logout_, options_, password_})
            button->Click.Subscribe(this, &AccountPanel::OnButton);
        UpdateScrollFades();
    }

    void AccountPanel::OnOuterSizeChanged(Element*)
    {
        FitToPanel();
        outer_->CentreVertically();
    }

    // Shrinks the parts to the content frame's height but does not enlarge them: 1000 needed with
    // 800 of room gives 0.8, while anything that fits gives 1. A height of 0 on either side also
    // gives 1, which avoids a division by zero and a scale of nothing.
    void AccountPanel::FitToPanel()
    {
        const float needed = outer_->GetHeight();
        const float room = GetContentFrame()->GetHeight();
        const float factor = needed > room && needed > 0.0f && room > 0.0f ? room / needed : 1.0f;
        // Stops the chain: scaling outer_ may raise its size event, which leads back here with the
        // factor already in place.
        if (factor == outer_->GetScaleFactor())
            return;
        // The fades and the loading line are not inside outer_, so they have to be scaled along
        // with it. Rows added later take the list's scale in AddRow.
        for (Element* part : std::initializer_list<Element*>{outer_, topFade_, bottomFade_, loadingRow_})
            part->SetScaleFactor(factor, true, true);
    }

    // The root can outlive the panel, so the key handler must be taken off it here. A root change
    // made by the base destructor would no longer reach this class's override.
    AccountPanel::~AccountPanel()
    {
        if (keyRoot_ != nullptr)
            keyRoot_->unhandledInput.keyDown.Unsubscribe(this, &AccountPanel::OnKey);
    }

    void AccountPanel::OnUIRootChanged(UIRoot* newRoot, UIRoot* oldRoot)
    {
        InGamePanel::OnUIRootChanged(newRoot, oldRoot);
        // Uses the root that was actually subscribed to, not oldRoot, so each subscription is
        // matched by one removal. A null new root leaves the panel without keys.
        if (keyRoot_ != nullptr)
            keyRoot_->unhandledInput.keyDown.Unsubscribe(this, &AccountPanel::OnKey);
        keyRoot_ = newRoot;
        if (keyRoot_ != nullptr)
            keyRoot_->unhandledInput.keyDown.Subscribe(this, &AccountPanel::OnKey);
    }

    // One handler serves all six buttons and tells them apart by sender. Play alone carries a
    // value, the selected character's name, which is empty without a visible selected row;
    // UpdateButtons disables the button in that case.
    void AccountPanel::OnButton(Element* sender)
    {
        if (sender == play_)
            Play.Raise(GetSelectedCharacterName());
        else if (sender == create_)
            Create.Raise();
        else if (sender == delete_)
            Delete.Raise();
        else if (sender == logout_)
            Logout.Raise();
        else if (sender == options_)
            Options.Raise();
        else if (sender == password_)
            Password.Raise();
    }

    // Rebuilds the filter box and keeps the choice by its text, since the same league may have
    // another index in the new list. Item 0 shows all, and league i becomes item i + 1.
    void AccountPanel::SetLeagues(const std::vector<Network::LeagueRecord>& leagues)
    {
        leagues_ = leagues;
        const std::wstring previous = leagueBox_->selected >= 0 ? leagueBox_->GetSelectedText() : std::wstring();
        // Silenced while the items are replaced, so a half-filled box does not set off the filter.
        leagueBox_->SelectionChanged.Unsubscribe(this, &AccountPanel::OnLeagueBoxChanged);
        leagueBox_->ClearItems();
        leagueBox_->AddItem(kShowAll, 0);
        for (std::size_t i = 0; i < leagues_.size(); ++i)
            leagueBox_->AddItem(leagues_[i].name, static_cast<std::int32_t>(i + 1));
        // Subscribed again before the selection is set below, so restoring a choice can reach the
        // handler.
        leagueBox_->SelectionChanged.Subscribe(this, &AccountPanel::OnLeagueBoxChanged);
        const std::int32_t found = previous.empty() ? -1 : leagueBox_->FindItem(previous);
        if (found < 0)
        {
            // With no earlier choice, or one that has gone, the box falls back to showing all. The
            // filter is then run directly, whether or not the box reports a change.
            leagueBox_->SetSelectedIndex(0);
            ApplyLeagueFilter();
        }
        else
            leagueBox_->SetSelectedIndex(found);
        // Rows already in the list were marked against the old leagues. Marking them again here
        // makes it possible to set leagues and characters in either order.
        for (std::size_t i = 0; i < list_->GetRowCount(); ++i)
        {
            CharacterSelectionBar& bar = *list_->GetRow(i)->bar;
            bar.SetLeague(bar.GetLeague(), IsHardcoreLeague(leagues_, bar.GetLeague()));
        }
    }

    void AccountPanel::FillBar(CharacterSelectionBar& bar, const Network::CharacterRecord& record)
    {
        bar.SetName(record.name);
        const std::wstring className = ClassNameOf(record.classIndex);
        // Level 12 gives "Level 12 " followed by the class name, or by nothing when the tables
        // have none.
        bar.SetDescription(L"Level " + std::to_wstring(record.level) + L" " + className);
        bar.SetLeague(record.league, IsHardcoreLeague(leagues_, record.league));
        const std::wstring portrait = PortraitImageName(record.classIndex);
        // A class without a loaded picture, or with an id past the table, gets the stand-by
        // portrait.
        bar.SetPortrait(ImageLoaded(portrait) ? portrait : std::wstring(kUnannouncedPortrait));
    }

    // Replaces the whole list. lastPlayed is an index into characters: of 5, 2 selects the third,
    // 9 the last and -1 none. The buttons and fades are refreshed by hand because setting the
    // index raises no event.
    void AccountPanel::SetCharacters(const std::vector<Network::CharacterRecord>& characters, std::int32_t lastPlayed)
    {
        spinner_->SetVisible(false);
        loadingLabel_->SetText(L"");
        // Stored before any row is made, since a row's data index points into this vector and the
        // filter reads the league through it.
        characters_ = characters;
        lastPlayed_ = lastPlayed;
        // Raises SelectionChanged if a row was selected, and so does the first AddRow below, which
        // selects row 0. The index set after the loop replaces that choice.
        list_->Clear();
        for (std::size_t i = 0; i < characters_.size(); ++i)
        {
            const std::shared_ptr<CharacterList::Row> row = list_->AddRow(static_cast<std::int32_t>(i));
            if (row)
                FillBar(*row->bar, characters_[i]);
        }
        // A row is selected only as the server says: -1 none, past the end the last.
        list_->SetSelectedIndex(lastPlayed < 0 ? -1 : lastPlayed);
        if (lastPlayed >= 0)
            list_->ScrollToSelected();
        UpdateScrollFades();
        UpdateButtons();
        // New rows follow the league already chosen in the box; this also scrolls and refreshes
        // again for the rows that remain.
        ApplyLeagueFilter();
        if (characters_.empty())
            loadingLabel_->SetText(kEmptyHint);
        // The label's text has changed, and with it the row's width, so it is centred again.
        loadingRow_->CentreInParent();
    }

    // Shows the rows of the chosen league and hides the others without removing them. The
    // selection is kept even when its row is hidden, so it can be used again once the filter lets
    // it through.
    void AccountPanel::ApplyLeagueFilter()
    {
        const std::wstring league = leagueBox_->selected >= 0 ? leagueBox_->GetSelectedText() : std::wstring();
        const bool all = league == kShowAll;
        for (std::size_t i = 0; i < list_->GetRowCount(); ++i)
        {
            const auto row = list_->GetRow(i);
            // A negative data index becomes a huge unsigned number here, so the range test below
            // covers it too, and the league is then taken from the bar.
            const auto index = static_cast<std::size_t>(row->dataIndex);
            const std::wstring& own = index < characters_.size() ? characters_[index].league : row->bar->GetLeague();
            row->bar->SetVisible(all || own == league);
        }
        // The number of visible rows has changed, so range and page must be worked out again
        // before anything scrolls.
        list_->Relayout();
        const auto selected = list_->GetSelectedRow();
        if (selected && selected->bar->IsVisible())
            list_->ScrollToSelected();
        UpdateScrollFades();
        UpdateButtons();
    }

    void AccountPanel::UpdateButtons()
    {
        const auto selected = list_->GetSelectedRow();
        // A selected row hidden by the filter does not count: the buttons must not act on a
        // character the player cannot see.
        const bool usable = selected && selected->bar->IsVisible();
        play_->SetEnabled(usable);
        delete_->SetEnabled(usable);
    }

    // Shows a fade at an edge that has more rows beyond it. With 10 visible rows, a page of 4 and
    // position 3, both show: 3 is not 0, and 3 + 4 is less than 10. A list with no visible rows
    // shows the top fade.
    void AccountPanel::UpdateScrollFades()
    {
        const std::int32_t position = list_->GetScrollPosition();
        const std::int32_t page = list_->GetPageSize();
        bool top = position != 0 || list_->GetVisibleRowCount() == 0;
        bool bottom = std::int64_t(position) + page < list_->GetScrollEnd();
        const auto selected = list_->GetSelectedRow();
        // Place p counts visible rows, as the scroll position does. In the example above, a
        // selected row at place 3 removes the top fade, and one at 3 + 4 - 1 = 6 the bottom one.
        if ((top || bottom) && selected && selected->bar->IsVisible())
        {
            // The fade is not drawn over the selected row.
            std::int32_t p = 0;
            for (std::int32_t i = 0; i < list_->GetSelectedIndex(); ++i)
                if (list_->GetRow(static_cast<std::size_t>(i))->bar->IsVisible())
                    ++p;
            if (p == position)
                top = false;
            if (p == position + page - 1)
                bottom = false;
        }
        topFade_->SetVisible(top);
        bottomFade_->SetVisible(bottom);
        // Both relative to the content frame the fades live in.
        const FloatPoint listOrigin = GetContentFrame()->ScreenToLocal(list_->GetScreenPosition());
        // Placed anew on each call, so the fades follow the list when the column is scaled or
        // centred again. The bottom one is set so that its lower edge meets the list's.
        topFade_->SetPosition(listOrigin.x, listOrigin.y);
        bottomFade_->SetPosition(listOrigin.x, listOrigin.y + list_->GetHeight() - bottomFade_->GetHeight());
    }

    // Reached when a click, an added first row or a cleared list changes the selection, but not
    // through SetSelectedIndex.
    void AccountPanel::OnListSelectionChanged(CharacterList*, std::int32_t)
    {
        UpdateButtons();
        UpdateScrollFades();
    }

    // The entry that shows all is not a league, so it gives "Default", as does a box with nothing
    // selected.
    std::wstring AccountPanel::GetSelectedLeague() const
    {
        if (leagueBox_->selected < 0)
            return L"Default";
        const std::wstring text = leagueBox_->GetSelectedText();
        return text == kShowAll ? L"Default" : text;
    }

    // Empty when no row is selected or the filter hides the selected one, the same test that
    // UpdateButtons makes.
    std::wstring AccountPanel::GetSelectedCharacterName() const
    {
        const auto selected = list_->GetSelectedRow();
        if (!selected || !selected->bar->IsVisible())
            return {};
        return selected->bar->GetName();
    }

    // Key 0x26 moves the selection one row up and 0x28 one row down, stopping at the ends without
    // wrapping. With nothing selected, 0x28 picks the first row and 0x26 picks none. Other keys,
    // and any key while the panel is not shown, are left unhandled for others.
    void AccountPanel::OnKey(KeyEventArgs* args)
    {
        if (args == nullptr || (args->key != 0x26 && args->key != 0x28) || !IsShown())
            return;
        const auto count = static_cast<std::int32_t>(list_->GetRowCount());
        const std::int32_t selected = list_->GetSelectedIndex();
        if (selected >= 0)
        {
            if (args->key == 0x26 && selected > 0)
                list_->SetSelectedIndex(selected - 1);
            else if (args->key == 0x28 && selected + 1 < count)
                list_->SetSelectedIndex(selected + 1);
        }
        else if (args->key == 0x28 && count > 0)
            list_->SetSelectedIndex(0);
        // Handled even when the selection was already at an end and did not move.
        args->handled = true;
        // SetSelectedIndex neither scrolls nor raises an event, so the list, buttons and fades are
        // brought up to date here. The fades come last because they depend on the scroll position.
        list_->ScrollToSelected();
        UpdateButtons();
        UpdateScrollFades();
    }
}
