#pragma once
// A framed pop-up with a title, a close button and a stack of text entries, headings and owner
// controls. It is shown as the tooltip pop-up of the element it belongs to; choosing an entry
// hides it and raises the entry's event. Every item in the stack takes the widest item's width.

#include "ui/controls/standard/frame.h"

#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::Standard
{
    class Button;
    class ImageButton;
    class Label;

    class ContextMenu : public Frame
    {
    public:
        struct Entry
        {
            Utility::Event<> Chosen;
            Button* button = nullptr;
        };
        class ControlEntry
        {
        public:
            explicit ControlEntry(Element* control) : control(control) {}
            virtual ~ControlEntry() = default;
            virtual Element* GetControl() const { return control; }

        private:
            Element* control;
        };

        explicit ContextMenu(const std::wstring& title);
        ContextMenu() : ContextMenu(std::wstring()) {}
        ~ContextMenu() override;
        Element* Clone() const override { return new ContextMenu(*this); }

        std::shared_ptr<Entry> AddEntry(const std::wstring& text);
        // False for an entry of another menu (or one already removed).
        bool RemoveEntry(const std::shared_ptr<Entry>& entry);
        std::shared_ptr<ControlEntry> AddControl(Element* control);
        bool RemoveControl(const std::shared_ptr<ControlEntry>& entry);
        std::int32_t AddHeading(const std::wstring& text);
        void ClearHeadings();
        void Clear();
        void EqualiseWidths();
        void OnEntryClicked(Element* button);
        void OnCloseClicked(Element* button);

        const std::vector<std::shared_ptr<Entry>>& GetEntries() const { return entries; }
        Layout::LayoutFrame* GetLayout() const { return layout; }
        Label* GetTitleLabel() const { return titleLabel; }
        ImageButton* GetCloseButton() const { return closeButton; }

    protected:
        ContextMenu(const ContextMenu& other);

    private:
        // Suspends the stack's arrangement for the life of a change, then arranges and re-sizes once.
        class Change;
        void FindParts();

        std::vector<std::shared_ptr<Entry>> entries;
        std::vector<std::shared_ptr<ControlEntry>> controlEntries;
        std::vector<Label*> headings;
        Layout::LayoutFrame* layout = nullptr;
        Label* titleLabel = nullptr;
        ImageButton* closeButton = nullptr;
    };

    namespace
    {
        [[maybe_unused]] const bool kContextMenuRegistered = ControlFactory::Register<ContextMenu>(L"ContextMenu");
    }
}
