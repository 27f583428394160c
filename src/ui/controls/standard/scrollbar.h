#pragma once
// A scroll bar: a track, a thumb and arrow buttons over the integer scroll model. Arrow presses step
// and then auto-repeat (after 0.33 s, then every 0.02 s of the frame clock), track presses move a
// page less one, and the thumb drags to the nearest position. Every change is reported through
// ScrollChanged. Vertical, horizontal (drawn rotated) and compact (up, down and end buttons only).
// Built in code only.

#include "ui/controls/control.h"
#include "ui/controls/standard/scroll_model.h"
#include "ui/image_library.h"

#include <memory>

namespace UI::Controls::Standard
{
    struct ScrollRect
    {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        friend bool operator==(const ScrollRect&, const ScrollRect&) = default;
    };

    class Scrollbar : public Control
    {
    public:
        enum Style : std::int32_t
        {
            kVertical = 0,
            kHorizontal = 1,
            kCompact = 2,
        };
        enum RepeatState : std::int32_t
        {
            kIdle = 0,
            kUpFirstDelay = 1,
            kDownFirstDelay = 2,
            kUpRepeating = 3,
            kDownRepeating = 4,
            kUpOutside = 5,
            kDownOutside = 6,
        };

        Scrollbar();
        ~Scrollbar() override;
        Element* Clone() const override { return new Scrollbar(*this); }

        Utility::Event<Scrollbar*, ScrollEventArgs*> ScrollChanged;

        void SetStyle(std::int32_t newStyle);
        std::int32_t GetStyle() const { return style; }
        // Model changes that raise nothing.
        void SetScrollPosition(std::int32_t p);
        void SetPageSize(std::int32_t page, std::int32_t pageExtent = 0);
        void SetRange(std::int32_t minimum, std::int32_t maximum);
        // Model changes that raise ScrollChanged (also when nothing moved).
        void ScrollBy(std::int32_t steps);
        void ScrollIntoView(std::int32_t index);
        void UpdateThumb();
        void UpdateLayout();
        void SetGripImage(const std::shared_ptr<Image>& image) { grip = image; }

        const ScrollRect& GetTrackRect() const { return track; }
        const ScrollRect& GetThumbRect() const { return thumb; }
        std::int32_t GetMinThumbLength() const { return minThumbLength; }
        std::int32_t GetRepeatState() const { return repeatState; }
        bool IsDragging() const { return dragging; }

        void Update(float totalTime, float elapsed) override;
        // At rest unless an arrow is held.
        bool HasUpdateWork() const override { return !IsOneOf<Scrollbar>() || repeatState != kIdle; }
        void Draw(const DrawContext& context) override;
        void OnSizeChanged() override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseCaptureLost() override;

        // Read and written by owners.
        ScrollModel model;
        bool drawEnabled = true;
        bool thumbVisible = true;
        Element* upButton = nullptr;
        Element* downButton = nullptr;
        Element* endButton = nullptr;

    protected:
        Scrollbar(const Scrollbar& other);

    private:
        void SubscribeButtons();
        void OnArrowMouseDown(Element* sender, MouseEventArgs* args);
        void OnEndMouseDown(Element* sender, MouseEventArgs* args);
        void OnArrowMouseUp(Element* sender, MouseEventArgs* args);
        void OnArrowMouseMove(Element* sender, MouseEventArgs* args);
        void OnArrowMouseEnter(Element* sender, MouseEventArgs* args);
        void OnArrowMouseLeave(Element* sender, MouseEventArgs* args);
        void ReleaseCapture(const MouseEventArgs& args);
        void Raise(std::int32_t delta);
        bool Horizontal() const { return style == kHorizontal; }
        void DrawPiece(const std::shared_ptr<Image>& image, const DrawContext& context, float along, float length, float across, float thickness,
                       bool repeated) const;

        std::int32_t minThumbLength = 0;
        std::int32_t style = kVertical;
        std::shared_ptr<Image> trackImage, thumbMiddle, thumbTop, thumbBottom, grip;
        std::int32_t trackImageWidth = 0;
        std::int32_t compactEndImageWidth = 0;
        bool dragging = false;
        ScrollRect track, thumb;
        float thumbMiddleLength = 0.0f;
        float gripOffset = 0.0f;
        std::int32_t lastX = 0, lastY = 0;
        void SetRepeatState(std::int32_t state);

        std::int32_t repeatState = kIdle;
        double pressTime = 0.0;
        std::int32_t dragOffset = 0;
        bool layingOut = false;
    };
}
