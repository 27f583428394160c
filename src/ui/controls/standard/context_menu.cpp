/*
 * Builds a framed menu with a title, a close button and a column of clickable entries,
 * caller-supplied controls and headings, all laid out by one inner layout frame. Adding or
 * removing content runs under a guard object that holds layout back and brings it up to date once
 * the lists and the child elements agree again. A click on an entry's button is traced back to its
 * entry by pointer, the root's tooltip is hidden and the entry's event is raised. The fixed parts
 * are named on construction so that a copied menu can find its own by name.
 */
#include "ui/controls/standard/context_menu.h"

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"

#include <algorithm>

namespace UI::Controls::Standard
{
    // Scope guard for edits to the menu. Its destructor also runs on the early "return false"
    // paths, so the layout can't be left suspended. Guards nest: Clear holds one while the methods
    // it calls open their own.
    class ContextMenu::Change
    {
    public:
        explicit Change(ContextMenu& menu) : menu(menu) { menu.layout->SuspendLayout(); }
        ~Change()
        {
            // Resuming comes first, so that the update at the end finds the layout free to run;
            // marking the menu dirty in between gives that update something to do.
            menu.layout->ResumeLayout();
            menu.SetLayoutDirty(nullptr);
            menu.UpdatePendingLayout();
        }
        // A copy would resume the layout a second time for a single suspend.
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        ContextMenu& menu;
    };

    ContextMenu::ContextMenu(const std::wstring& title)
    {
        acceptsFocus = false;
        mouseEnabled = true;
        keyboardEnabled = true;
        propagateProperties = false;
        SetAutoSize(true, true);
        SetForegroundColour(FindStyleColour(L"$globalTextColour").second);
        SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        SetBackgroundDisplayType(kBackgroundTile);
        SetBorder(BorderDefinition(L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                   L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                   L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                   L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"));
        SetBorderPosition(kBorderOutside);

        layout = new Layout::LayoutFrame();
        layout->SetPropagateProperties(false);
        children.Append(layout);
        layout->SetName(L"__layout");
        layout->SetAutoSize(true, true);

        titleLabel = new Label();
        layout->children.Append(titleLabel);
        titleLabel->SetName(L"__title_label");
        titleLabel->SetHorizontalAnchor(kAnchorCentre, titleLabel->anchorOffset);
        static_cast<TextSource*>(titleLabel)->SetText(title);
        // A missing, non-positive or too large size becomes 0, because converting a float outside
        // the 16-bit range is undefined. Fractions are cut off: 18.7 gives 18.
        const float* size = FindStyleNumber(L"$globalFontSizeNormal");
        titleLabel->SetFont(FontDescriptor(FindStyleString(L"$fontName").second, false, false, 1.0f, false,
                                           static_cast<std::uint16_t>(size != nullptr && *size > 0.0f && *size < 65536.0f ? *size : 0.0f)));
        titleLabel->SetForegroundColour(FindStyleColour(L"$globalTitleTextColour").second);
        titleLabel->SetPadding({40.0f, 7.0f, 40.0f, 7.0f});
        titleLabel->SetMinHeight(40.0f);

        // Child of the menu itself rather than of the layout, so it takes no row in the column and
        // EqualiseWidths doesn't stretch it.
        closeButton = new ImageButton(true);
        children.Append(closeButton);
        closeButton->SetName(L"__close_button");
        closeButton->SetImage(0, L"Art/2DArt/UIImages/Buttons/CloseButtonNormal");
        closeButton->SetImage(2, L"Art/2DArt/UIImages/Buttons/CloseButtonDown");
        closeButton->SetImage(1, L"Art/2DArt/UIImages/Buttons/CloseButtonHover");
        closeButton->SetSizeXY(30.0f, 30.0f);
        closeButton->mouseEnabled = true;
        closeButton->SetY(3.0f);
        closeButton->SetHorizontalAnchor(kAnchorInsideRight, 3.0f);
        closeButton->Click.Subscribe(this, &ContextMenu::OnCloseClicked);
    }

    // The part pointers must refer to this menu's own children, so they are looked up afresh. The
    // entry, control and heading lists are not taken over from the other menu.
    ContextMenu::ContextMenu(const ContextMenu& other) : Frame(other) { FindParts(); }

    void ContextMenu::FindParts()
    {
        // The cast gives null both when the name is missing and when it belongs to another type;
        // either way a new part is made, with only its name set and none of the constructor's
        // styling.
        layout = dynamic_cast<Layout::LayoutFrame*>(children.FindByPath(L"__layout"));
        if (layout == nullptr)
        {
            layout = new Layout::LayoutFrame();
            children.Append(layout);
            layout->SetName(L"__layout");
        }
        titleLabel = dynamic_cast<Label*>(layout->children.FindByPath(L"__title_label"));
        if (titleLabel == nullptr)
        {
            titleLabel = new Label();
            // Inserted at the front so that the title stays above rows already in the layout.
            layout->children.Insert(0, titleLabel);
            titleLabel->SetName(L"__title_label");
        }
        closeButton = dynamic_cast<ImageButton*>(children.FindByPath(L"__close_button"));
        if (closeButton == nullptr)
        {
            closeButton = new ImageButton(true);
            children.Append(closeButton);
            closeButton->SetName(L"__close_button");
        }
        closeButton->Click.Subscribe(this, &ContextMenu::OnCloseClicked);
    }

    ContextMenu::~ContextMenu()
    {
        // The buttons die with the layout after this; they must not call back into a dead menu.
        for (const auto& entry : entries)
            if (entry->button != nullptr)
                entry->button->Click.Unsubscribe(this, &ContextMenu::OnEntryClicked);
        if (closeButton != nullptr)
            closeButton->Click.Unsubscribe(this, &ContextMenu::OnCloseClicked);
        // Holds plain pointers, so clearing it deletes no label.
        headings.clear();
        controlEntries.clear();
        entries.clear();
    }

    std::shared_ptr<ContextMenu::Entry> ContextMenu::AddEntry(const std::wstring& text)
    {
        Change change(*this);
        auto entry = std::make_shared<Entry>();
        auto* button = new Button(true);
        entry->button = button;
        static_cast<TextSource*>(button)->SetText(text);
        button->mouseEnabled = true;
        const float* height = FindStyleNumber(L"$buttonHeight");
        // The width is the text plus 34: text measuring 100 gives a button 134 wide, which
        // EqualiseWidths may then widen to match the other rows. Without the style number the
        // height is 0.
        button->SetSizeXY(button->GetFont().MeasureText(0, text, 0.0f).width + 34.0f, height != nullptr ? *height : 0.0f);
        button->SetHorizontalAnchor(kAnchorCentre, button->anchorOffset);
        button->Click.Subscribe(this, &ContextMenu::OnEntryClicked);
        entries.push_back(entry);
        layout->children.Append(button);
        EqualiseWidths();
        return entry;
    }

    // Entries are matched by pointer identity; one that isn't in this menu, or was already
    // removed, gives false.
    bool ContextMenu::RemoveEntry(const std::shared_ptr<Entry>& entry)
    {
        Change change(*this);
        const auto found = std::find(entries.begin(), entries.end(), entry);
        if (found == entries.end())
            return false;
        // Safe during the entry's own raise: the event keeps its raise going over an emptied list.
        entry->Chosen.Clear();
        if (Button* button = entry->button)
        {
            button->Click.Unsubscribe(this, &ContextMenu::OnEntryClicked);
            const std::size_t index = layout->children.IndexOf(button);
            // An index not below the size means the button is no longer in the layout, and there
            // is nothing to remove.
            if (index < layout->children.Size())
                layout->children.RemoveAt(index);
            // Callers may still hold the entry, so it must not keep pointing at the removed
            // button.
            entry->button = nullptr;
        }
        entries.erase(found);
        EqualiseWidths();
        return true;
    }

    std::shared_ptr<ContextMenu::ControlEntry> ContextMenu::AddControl(Element* control)
    {
        Change change(*this);
        auto entry = std::make_shared<ControlEntry>(control);
        controlEntries.push_back(entry);
        layout->children.Append(control);
        EqualiseWidths();
        return entry;
    }

    bool ContextMenu::RemoveControl(const std::shared_ptr<ControlEntry>& entry)
    {
        Change change(*this);
        const auto found = std::find(controlEntries.begin(), controlEntries.end(), entry);
        if (found == controlEntries.end())
            return false;
        const std::size_t index = layout->children.IndexOf(entry->GetControl());
        if (index < layout->children.Size())
            layout->children.RemoveAt(index);
        controlEntries.erase(found);
        EqualiseWidths();
        return true;
    }

    // Cloning the title label gives the heading its look; the cloned text is then replaced. The
    // result is the position among headings only, not among rows: the first heading returns 0
    // whatever entries precede it.
    std::int32_t ContextMenu::AddHeading(const std::wstring& text)
    {
        Change change(*this);
        auto* heading = static_cast<Label*>(titleLabel->Clone());
        headings.push_back(heading);
        layout->children.Append(heading);
        static_cast<TextSource*>(heading)->SetText(text);
        EqualiseWidths();
        return static_cast<std::int32_t>(headings.size()) - 1;
    }

    void ContextMenu::ClearHeadings()
    {
        Change change(*this);
        for (Label* heading : headings)
        {
            // Read before Detach, which may alter the flag. Detaching alone frees nothing, so an
            // owned label is deleted here and any other is left to its owner.
            const bool owned = heading->ownedByParent;
            layout->children.Detach(heading);
            if (owned)
                delete heading;
        }
        headings.clear();
    }

    void ContextMenu::Clear()
    {
        Change change(*this);
        ClearHeadings();
        // Each call erases the last element, which ends the loop. The temporary copy matters
        // because the parameter is a reference: passing back() directly would leave it dangling
        // after the erase.
        while (!controlEntries.empty())
            RemoveControl(std::shared_ptr<ControlEntry>(controlEntries.back()));
        while (!entries.empty())
            RemoveEntry(std::shared_ptr<Entry>(entries.back()));
    }

    // Measures all rows before setting any, so widths of 90, 134 and 120 all become 134. The title
    // label counts as a row too.
    void ContextMenu::EqualiseWidths()
    {
        layout->SuspendLayout();
        float widest = 0.0f;
        for (const Element* child : layout->children.Items())
            widest = std::max(widest, child->GetWidth());
        for (Element* child : layout->children.Items())
            child->SetWidth(widest);
        layout->ResumeLayout();
    }

    void ContextMenu::OnEntryClicked(Element* button)
    {
        const auto found = std::find_if(entries.begin(), entries.end(), [button](const auto& e) { return e->button == button; });
        if (found == entries.end())
            return;
        // Kept alive through the raise: a handler may clear or destroy the menu.
        const std::shared_ptr<Entry> entry = *found;
        // Done before the raise, since a handler may destroy the menu; nothing after the raise may
        // touch a member.
        if (UIRoot* root = GetUIRoot())
            root->HideTooltip();
        entry->Chosen.Raise();
    }

    void ContextMenu::OnCloseClicked(Element*)
    {
        UIRoot* root = GetUIRoot();
        // Hides the tooltip only when this menu's parent owns it. The parent is checked for null
        // first, or a menu without a parent would match a tooltip without an owner.
        if (root != nullptr && GetParent() != nullptr && root->tooltipOwner == GetParent())
            root->HideTooltip();
    }
}
