#pragma once
// A host for editing a draw-call effect's parameters: a frame that gives each parameter the label,
// button and slider controls it asks for (ids handed out in order from 0, one 25-unit row per
// value) and delivers their events to the parameters as button-clicked (257) and slider-changed
// (1281) codes with the control's id.

#include "renderer/effect_editor.h"
#include "ui/controls/standard/frame.h"

#include <functional>
#include <map>
#include <vector>

namespace Renderer
{
    class DrawCallEffectList;
}

namespace UI::Controls::Standard
{
    class Label;
    class Slider;

    class EffectParameterDialog final : public Frame, public Renderer::EditorDialog
    {
    public:
        EffectParameterDialog();
        ~EffectParameterDialog() override;
        Element* Clone() const override { return nullptr; }

        // Replaces the controls with those of the effect's parameters. The effect must outlive the
        // dialog or the next Edit.
        void Edit(Renderer::DrawCallEffectList& effect);
        // The id of each parameter's first control, in table order.
        const std::vector<int>& FirstIds() const { return m_firstIds; }
        // Raised after a parameter answered true (the effect's attachments changed).
        std::function<void()> attachmentsChanged;

        // Renderer::EditorDialog
        void AddStatic(int id, const std::wstring& text, int x, int y, int width, int height) override;
        void AddButton(int id, const std::wstring& text, int x, int y, int width, int height) override;
        void AddSlider(int id, int x, int y, int width, int height, int minimum, int maximum, int position) override;
        bool SetStaticText(int id, const std::wstring& text) override;
        bool GetSliderPosition(int id, int& position) const override;

        Label* FindStatic(int id) const;
        Slider* FindSlider(int id) const;

    private:
        void Deliver(int event, int id);

        Renderer::DrawCallEffectList* m_effect = nullptr;
        std::vector<int> m_firstIds;
        std::map<int, Label*> m_statics;
        std::map<int, Slider*> m_sliders;
    };
}
