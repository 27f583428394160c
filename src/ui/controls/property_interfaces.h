#pragma once
// The property interfaces of the controls of later screens (buttons, text boxes, combo boxes, bars,
// scroll bars, pictures, labels) as far as the layout loader sets them. Each control that has the
// property answers its interface query with itself; the others answer none.

#include "ui/ui_geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace UI
{
    class Image;
}

namespace UI::Controls
{
    class BarColour
    {
    public:
        virtual std::uint32_t GetBarColour() const = 0;
        virtual void SetBarColour(std::uint32_t colour) = 0;

    protected:
        ~BarColour() = default;
    };

    class ButtonImages
    {
    public:
        // state 0 normal, 1 hover, 2 pressed; mode 0 stretched, 1 tiled, 2 three images.
        // The image of a state (the middle piece of its set); any other state gives the normal one.
        virtual std::shared_ptr<Image>& GetImage(std::int32_t state) = 0;
        // An empty name clears the image; states other than 0 to 2 are ignored.
        virtual void SetImage(std::int32_t state, const std::wstring& imageName) = 0;
        virtual void SetDrawMode(std::int32_t mode) = 0;
        virtual std::int32_t GetDrawMode() const = 0;

    protected:
        ~ButtonImages() = default;
    };

    class Element;

    // Folding frames tell each other when they fold: an inner frame's change re-lays the outer one.
    class CollapseProperties
    {
    public:
        virtual void OnCollapsed() = 0;
        virtual void OnExpanded() = 0;
        virtual void OnChildCollapsed(Element* child) = 0;
        virtual void OnChildExpanded(Element* child) = 0;

    protected:
        ~CollapseProperties() = default;
    };

    class ComboBoxProperties
    {
    public:
        virtual void SetDropHeight(std::int32_t height) = 0;
        virtual std::int32_t GetDropHeight() const = 0;
        virtual void SetDropdownBackgroundColour(std::uint32_t colour) = 0;
        virtual std::uint32_t GetDropdownBackgroundColour() const = 0;
        // 0 list, 1 combo.
        virtual std::int32_t GetComboMode() const = 0;
        virtual void SetComboMode(std::int32_t mode) = 0;
        virtual void SetTextFieldMargin(float margin) = 0;
        virtual float GetTextFieldMargin() const = 0;

    protected:
        ~ComboBoxProperties() = default;
    };

    class ImageSource
    {
    public:
        virtual void SetSource(const std::wstring& imageName, bool sizeToImage) = 0;
        // A copy of the image shown; empty when none.
        virtual std::shared_ptr<Image> GetImage() const = 0;

    protected:
        ~ImageSource() = default;
    };

    class Rotation
    {
    public:
        // Clockwise on the screen.
        virtual void SetRotation(float radians) = 0;
        virtual float GetRotation() const = 0;

    protected:
        ~Rotation() = default;
    };

    class Pivot
    {
    public:
        virtual void SetPivot(FloatPoint point) = 0;
        virtual void SetPivotXY(float x, float y) = 0;
        virtual FloatPoint GetPivot() const = 0;

    protected:
        ~Pivot() = default;
    };

    class TextSource
    {
    public:
        // The text as the control shows it (labels: tabs expanded; rich labels: with markup).
        virtual std::wstring GetText() const = 0;
        virtual void SetText(const std::wstring& text) = 0;

    protected:
        ~TextSource() = default;
    };

    class TextAlignment
    {
    public:
        // 0 top left to 8 bottom right, row by row.
        virtual void SetTextAlign(std::int32_t alignment) = 0;
        virtual std::int32_t GetTextAlign() const = 0;

    protected:
        ~TextAlignment() = default;
    };

    class TextBoxProperties
    {
    public:
        virtual std::uint32_t GetSelectionBoxColour() const = 0;
        virtual void SetSelectionBoxColour(std::uint32_t colour) = 0;
        virtual std::uint32_t GetCaretColour() const = 0;
        virtual void SetCaretColour(std::uint32_t colour) = 0;
        // 0 normal, 1 password, 2 digits only (the layout files name the first two).
        virtual std::int32_t GetPasswordMode() const = 0;
        virtual void SetPasswordMode(std::int32_t mode) = 0;
        // One UTF-16 unit: the mask replaces each unit of the text.
        virtual char16_t GetPasswordChar() const = 0;
        virtual void SetPasswordChar(char16_t character) = 0;

    protected:
        ~TextBoxProperties() = default;
    };

    class SelectionColour
    {
    public:
        virtual std::uint32_t GetSelectionColour() const = 0;
        virtual void SetSelectionColour(std::uint32_t colour) = 0;

    protected:
        ~SelectionColour() = default;
    };

    class ScrollbarProperties
    {
    public:
        virtual std::int32_t GetScrollbarWidth() const = 0;
        virtual void SetScrollbarWidth(std::int32_t width) = 0;

    protected:
        ~ScrollbarProperties() = default;
    };

    class Percentage
    {
    public:
        virtual float GetPercentage() const = 0;
        virtual void SetPercentage(float percentage) = 0;

    protected:
        ~Percentage() = default;
    };

    class PercentageDisplay
    {
    public:
        // 0 none, 1 right, 2 left.
        virtual std::int32_t GetPercentageDisplayMode() const = 0;
        virtual void SetPercentageDisplayMode(std::int32_t mode) = 0;

    protected:
        ~PercentageDisplay() = default;
    };
}
