#pragma once
// A frame showing one plain string in its font and foreground colour, aligned in nine ways,
// word-wrapped at its maximum width, with tabs expanded, sized to its text by default.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"
#include "ui/text_drawing.h"
#include "utility/event.h"

#include <cstdint>
#include <string>

namespace UI::Controls::Standard
{
    // The measuring and drawing flags of an alignment 0..8: horizontal (left 0, centre 1, right 2)
    // plus vertical (top 0, middle 4, bottom 8) plus word break; out of range gives left and top.
    std::uint32_t TextFormatFlags(std::int32_t alignment);
    // Text controls grey out while disabled: full saturation when enabled, none when not.
    void ApplyEnabledSaturation(Element& control);

    class Label : public Frame, public TextSource, public TextAlignment
    {
    public:
        Label();
        ~Label() override = default;
        Element* Clone() const override { return new Label(*this); }

        TextSource* GetTextSource() override { return this; }
        TextAlignment* GetTextAlignment() override { return this; }

        // Text source and alignment.
        std::wstring GetText() const override { return displayText; }
        void SetText(const std::wstring& text) override;
        void SetTextAlign(std::int32_t alignment) override;
        std::int32_t GetTextAlign() const override { return alignment; }

        virtual void ClearText() { static_cast<TextSource*>(this)->SetText(std::wstring()); }
        virtual void RaiseTextChanged() { TextChanged.Raise(this); }
        virtual void RaiseTextAlignChanged() { TextAlignChanged.Raise(this); }
        virtual void RaiseTextEvent2() { TextEvent2.Raise(this); }

        void SetEnabled(bool enabled) override;
        bool HasUpdateWork() const override;
        void Draw(const DrawContext& context) override;
        bool CachesDrawing() const override { return IsOneOf<Label>(); }
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;
        void Invalidate() override;
        void OnFontChanged() override;
        void ApplyAutoSize(bool width, bool height) override;

        void SetTabSize(std::int32_t size) { tabSize = size; }
        void SetExpandTabs(bool expand) { expandTabs = expand; }
        const std::wstring& GetRawText() const { return rawText; }
        std::uint32_t GetFormatFlags() const { return formatFlags; }
        // The glyphs kept of the text from one draw to the next.
        const TextGlyphCache& GetGlyphCache() const { return glyphCache; }

        Utility::Event<Label*> TextChanged;
        Utility::Event<Label*> TextAlignChanged;
        // Raised only through RaiseTextEvent2; nothing in the toolkit raises it.
        Utility::Event<Label*> TextEvent2;

        // 0: none.
        void SetOutlineColour(std::uint32_t colour);
        std::uint32_t GetOutlineColour() const { return outlineColour; }
        void SetGlowColour(std::uint32_t colour);
        std::uint32_t GetGlowColour() const { return glowColour; }

    protected:
        Label(const Label& other);

    private:
        std::uint32_t outlineColour = 0;
        std::uint32_t glowColour = 0;
        std::int32_t tabSize = 4;
        bool expandTabs = true;
        std::wstring rawText;
        std::wstring displayText;
        std::int32_t alignment = 0;
        std::uint32_t formatFlags = 0x10;
        TextGlyphCache glyphCache;
    };

    namespace
    {
        [[maybe_unused]] const bool kLabelRegistered = ControlFactory::Register<Label>(L"Label");
    }
}
