#pragma once
// A strip of tab buttons above a stack of pages, the selected tab's page shown. A strip wider than
// the container scrolls between two scroll buttons and gains a button that opens the list of all
// tabs; tabs can be dragged to new places.

#include "ui/controls/standard/frame.h"

#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    class ClickSound;
    class ImageButton;
    class TabButton;
    class TabList;
    class AdvancedLabel;

    class TabContainer : public Frame
    {
    public:
        struct Tab
        {
            Frame* page = nullptr;
            TabButton* button = nullptr;
            std::wstring name;
        };
        enum StripAlignment : std::int32_t
        {
            kStripLeft = 0,
            kStripCentre = 1,
            kStripRight = 2,
        };

        TabContainer();
        ~TabContainer() override;

        // A press on a tab (its index, the mouse button); the selection; a dragged tab's move
        // (from, to: the two tabs traded places).
        Utility::Event<std::int32_t, std::int32_t> TabPressed;
        Utility::Event<std::int32_t> SelectionChanged;
        Utility::Event<std::int32_t, std::int32_t> TabMoved;

        Frame* AddTab(const std::wstring& name);
        void RemoveTab(std::size_t index);
        void RemoveAllTabs();
        void SelectTab(std::int32_t index);
        void SelectNextTab();
        void SelectPreviousTab();
        std::size_t GetTabCount() const { return tabs.size(); }
        void SetTabTitle(std::size_t index, const std::wstring& text);
        // No colour: the theme's default tab colour.
        void SetTabColour(std::size_t index, std::optional<std::uint32_t> colour);
        void SetTabImage(const std::shared_ptr<Image>& image);
        void UpdateInactiveBrightness(bool fadeBarShown);
        void UpdateTabStrip();
        void MoveTab(std::size_t from, std::size_t to);
        void ScrollTabIntoView(std::size_t index);
        // The first tab cut by the strip's left or right edge, or -1.
        std::int32_t TabCutByLeftEdge() const;
        std::int32_t TabCutByRightEdge() const;
        bool Overflows() const;

        void Update(float totalTime, float elapsed) override;
        // At rest while no layout is pending and no tab is dragged.
        bool HasUpdateWork() const override { return !IsOneOf<TabContainer>() || LayoutPending() || draggedButton != nullptr; }
        void OnSizeChanged() override;

        std::vector<Tab> tabs;
        std::int32_t selectedIndex = -1;
        bool tabButtonsShown = true;
        std::int32_t stripAlignment = kStripLeft;
        bool tabsDraggable = false;
        Frame* buttonsContainer = nullptr;
        Frame* fadeBar = nullptr;
        Frame* pagesContainer = nullptr;
        ImageButton* tabListButton = nullptr;
        TabList* tabList = nullptr;
        ImageButton* scrollLeftButton = nullptr;
        ImageButton* scrollRightButton = nullptr;
        AdvancedLabel* tabListTooltip = nullptr;

    private:
        std::int32_t IndexOf(const Element* button) const;
        void SetScrollButtonStates();
        void PlaySound(const std::shared_ptr<ClickSound>& sound) const;
        void OnStripWheel(Element*, MouseEventArgs* args);
        void OnScrollLeft(Element*);
        void OnScrollRight(Element*);
        void OnTabListButton(Element*);
        void OnTabListPress(Element*, MouseEventArgs* args);
        void OnTabListFocusLost(Element*);
        void OnTabListVisibility(Element*);
        void OnTabListChosen(std::int32_t index);
        void OnTabMouseDown(Element* button, MouseEventArgs* args);
        void OnTabMouseUp(Element* button, MouseEventArgs* args);
        void OnTabCaptureLost(TabButton*);
        void OnTabResized(Element*) { UpdateTabStrip(); }
        void Drag(float time);

        TabButton* draggedButton = nullptr;
        float nextDragMove = 0.0f;
        std::shared_ptr<Image> tabImageLeft, tabImageMiddle, tabImageRight;
        std::shared_ptr<ClickSound> pressSound, dragSound;
        bool updatingStrip = false;
    };

    namespace
    {
        [[maybe_unused]] const bool kTabContainerRegistered = ControlFactory::Register<TabContainer>(L"TabContainer");
    }
}
