/*
 * Declares two stateless interfaces, one for a frame's automatic sizing and spacing and one for
 * its looks and pending layout work, along with the numbers for drawing a background. Code that
 * holds a plain element asks it for the interface and has to expect null: the arranging frames
 * read a child's margin this way and use an empty one when there is none.
 */
#pragma once
// The property interfaces of frames that the layout loader and the panels reach through an
// element's interface queries.

#include "ui/image_library.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace UI::Controls
{
    // A forward declaration is enough, as the border is only passed by reference here.
    struct BorderDefinition;

    using BoolPair = std::pair<bool, bool>;

    namespace Layout
    {
        class LayoutProperties
        {
        public:
            // First is the width and second the height: a flow frame wraps only when first is
            // false.
            virtual BoolPair GetAutoSize() const = 0;
            virtual void SetAutoSize(BoolPair pair) = 0;
            virtual BoolPair GetAutoSpan() const = 0;
            virtual void SetAutoSpan(BoolPair pair) = 0;
            virtual void SetPadding(const FloatRect& padding) = 0;
            virtual FloatRect GetPadding() const = 0;
            virtual void SetMargin(const FloatRect& margin) = 0;
            virtual FloatRect GetMargin() const = 0;

        protected:
            // Protected and not virtual, so an object cannot be deleted through this interface.
            ~LayoutProperties() = default;
        };
    }

    enum BackgroundDisplayType : std::int32_t
    {
        kBackgroundNone = 0,
        kBackgroundStretch = 1,
        kBackgroundTile = 2,
        kBackgroundCentre = 3,
    };

    class Appearance
    {
    public:
        virtual std::uint32_t GetBackgroundColour() const = 0;
        virtual void SetBackgroundColour(std::uint32_t colour) = 0;
        virtual std::uint32_t GetForegroundColour() const = 0;
        virtual void SetForegroundColour(std::uint32_t colour) = 0;
        virtual void SetPixelBorderColour(std::uint32_t colour) = 0;
        virtual std::uint32_t GetPixelBorderColour() const = 0;
        virtual void SetBackground(const std::shared_ptr<Image>& image) = 0;
        virtual const std::shared_ptr<Image>& GetBackground() const = 0;
        // Takes a plain integer, so the compiler does not hold callers to the enum's values.
        virtual void SetBackgroundDisplayType(std::int32_t type) = 0;
        virtual std::int32_t GetBackgroundDisplayType() const = 0;
        virtual bool HasBorder() const = 0;
        virtual void SetBorder(const BorderDefinition& border) = 0;
        virtual void ClearBorder() = 0;
        virtual float GetBorderOffset() const = 0;
        virtual void SetBorderOffset(float offset) = 0;
        virtual std::int32_t GetBorderPosition() const = 0;
        virtual void SetBorderPosition(std::int32_t position) = 0;
        virtual void UpdatePendingLayout() = 0;
        virtual void UpdateAutoSize() = 0;
        virtual void UpdateAutoSpan() = 0;

    protected:
        ~Appearance() = default;
    };
}
