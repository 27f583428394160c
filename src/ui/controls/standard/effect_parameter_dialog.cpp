/*
 * Builds a panel of labels, buttons and sliders for an effect's parameters and passes the user's
 * input back to them. Edit lets each parameter add its controls through the Add methods and
 * records the first id each one was given. Click and slider callbacks carry only an id into
 * Deliver, which offers the event to the parameters in table order. A parameter can then use the
 * same ids to read a slider or change a label's text.
 */
#include "ui/controls/standard/effect_parameter_dialog.h"

#include "renderer/draw_call_effect.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/slider.h"

namespace UI::Controls::Standard
{
    EffectParameterDialog::EffectParameterDialog() = default;
    EffectParameterDialog::~EffectParameterDialog() = default;

    void EffectParameterDialog::Edit(Renderer::DrawCallEffectList& effect)
    {
        children.Clear();
        // The maps hold plain pointers to the controls just cleared, so they must be emptied with
        // them.
        m_statics.clear();
        m_sliders.clear();
        m_firstIds.clear();
        m_effect = &effect;
        int y = 0, nextId = 0;
        for (const Renderer::EffectParameter* const* p = effect.ParametersBegin(); p && p != effect.ParametersEnd(); ++p)
        {
            // Recorded before the parameter takes its ids, so entry i is the first id of parameter
            // i. If the first parameter takes three ids, the list starts 0, 3.
            m_firstIds.push_back(nextId);
            (*p)->AddEditorControls(*this, 0, y, nextId, effect);
        }
        // By now y has moved past the last row, so it is the height of the whole stack.
        SetSizeXY(200.0f, float(y));
    }

    void EffectParameterDialog::AddStatic(int id, const std::wstring& text, int x, int y, int width, int height)
    {
        auto* label = new Label();
        children.Append(label);
        label->SetPosition(float(x), float(y));
        label->SetSizeXY(float(width), float(height));
        label->SetText(text);
        m_statics[id] = label;
    }

    void EffectParameterDialog::AddButton(int id, const std::wstring& text, int x, int y, int width, int height)
    {
        auto* button = new Button(true);
        children.Append(button);
        button->SetPosition(float(x), float(y));
        button->SetSizeXY(float(width), float(height));
        button->SetText(text);
        // The id is captured by value because it is all that tells Deliver which button was
        // clicked; buttons are not kept in a map.
        button->Click.SubscribeFunctor([this, id](Element*) { Deliver(Renderer::kEditorEventButtonClicked, id); });
    }

    void EffectParameterDialog::AddSlider(int id, int x, int y, int width, int height, int minimum, int maximum, int position)
    {
        auto* slider = new Slider();
        children.Append(slider);
        slider->SetPosition(float(x), float(y));
        slider->SetSizeXY(float(width), float(height));
        slider->SetRange(minimum, maximum);
        slider->SetValue(position, false);
        // Subscribed after the starting value is set, so filling in the dialog does not reach the
        // parameters as a user's change.
        slider->ValueChanged.SubscribeFunctor([this, id](Slider*) { Deliver(Renderer::kEditorEventSliderValueChanged, id); });
        m_sliders[id] = slider;
    }

    bool EffectParameterDialog::SetStaticText(int id, const std::wstring& text)
    {
        Label* label = FindStatic(id);
        if (!label)
            return false;
        label->SetText(text);
        return true;
    }

    bool EffectParameterDialog::GetSliderPosition(int id, int& position) const
    {
        // On an unknown id the caller's position is left untouched.
        const Slider* slider = FindSlider(id);
        if (!slider)
            return false;
        position = slider->GetValue();
        return true;
    }

    Label* EffectParameterDialog::FindStatic(int id) const
    {
        const auto found = m_statics.find(id);
        return found == m_statics.end() ? nullptr : found->second;
    }

    Slider* EffectParameterDialog::FindSlider(int id) const
    {
        const auto found = m_sliders.find(id);
        return found == m_sliders.end() ? nullptr : found->second;
    }

    void EffectParameterDialog::Deliver(int event, int id)
    {
        if (!m_effect)
            return;
        // Each parameter handles only its own controls' events.
        const Renderer::EffectParameter* const* p = m_effect->ParametersBegin();
        // Uses the count recorded by Edit, so the effect must still have at least that many
        // parameters.
        for (std::size_t i = 0; i < m_firstIds.size(); ++i)
            if (p[i]->OnEditorEvent(*this, m_firstIds[i], event, id, *m_effect) && attachmentsChanged)
                attachmentsChanged();
    }
}
