/*
 * Turns timeline text into shake events and, when the controller passes one, into a shake on the
 * scene's camera. The type object parses each line, owns the events and hands them to its owner
 * type's controller under the current animation. Each component listens to the controller of its
 * own object, so control returns through OnAnimationEvent, which combines the stored numbers with
 * the object's transform at that moment.
 */
#include "animation/effects/screen_shake.h"

#include "animation/client/animated_render.h"
#include "animation/effects/component_support.h"
#include "renderer/camera.h"
#include "resource/exception.h"

#include <ostream>
#include <sstream>

namespace Animation::Components
{
    namespace
    {
        // Zero is false and any other number, such as 2, is true. A failed read leaves the flag as
        // it was, so a caller can set a default first.
        bool ReadFlag(std::wistream& in, bool& flag)
        {
            int value = 0;
            if (!(in >> value))
                return false;
            flag = value != 0;
            return true;
        }
    }

    Game::Component* ScreenShakeType::CreateComponent(Game::Object& owner) const
    {
        return new ScreenShake(static_cast<AnimatedObject&>(owner), *this);
    }

    void ScreenShakeType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back(AnimatedRenderType::Name);
        names.push_back(AnimationControllerType::Name);
    }

    bool ScreenShakeType::SetString(const std::string& name, const std::wstring& value)
    {
        const std::optional<TimelineLine> line = ReadTimelineLine(GetOwnerType(), currentAnimation_, name, value, L" animation not found when setting screen shake.");
        if (!line)
            return false;
        if (line->animation)
            return true;
        const std::optional<float> time = line->time;
        auto event = std::make_unique<ScreenShakeEvent>();
        std::wistringstream in(value);
        // These five fields are required. The throw comes before the event joins events_, so a bad
        // line adds nothing.
        if (!(in >> event->frequency >> event->amplitude >> event->duration) || !ReadFlag(in, event->oriented) || !ReadFlag(in, event->fade))
            throw ::Resource::Exception() << L"Unable to parse screen shake event";
        event->global = false;
        // The result is ignored because this field may be left out; the false set above then
        // stands.
        ReadFlag(in, event->global);
        event->kind = kEventKind;
        event->time = *time;
        event->animation = currentAnimation_;
        events_.push_back(std::move(event));
        // The controller is given a reference, and each event has its own allocation, so its
        // address survives growth of the vector.
        if (auto* controller = FindComponentType<AnimationControllerType>(GetOwnerType()))
            controller->AddEvent(currentAnimation_, *events_.back());
        return true;
    }

    void ScreenShakeType::WriteAsText(std::wostream& out) const
    {
        if (events_.empty())
            return;
        out << L"ScreenShake\r\n{\r\n";
        int last = -1;
        for (const auto& e : events_)
        {
            WriteAnimationLine(out, GetOwnerType(), e->animation, last);
            out << L"\t\t" << e->time << L" = \"" << e->frequency << L' ' << e->amplitude << L' ' << e->duration << L' ' << int(e->oriented) << L' '
                << int(e->fade) << L' ' << int(e->global) << L"\"\r\n";
        }
        out << L"}\r\n";
    }

    ScreenShake::ScreenShake(AnimatedObject& owner, const ScreenShakeType&) : AnimatedObjectComponent(owner)
    {
        controller_ = owner.GetComponent<AnimationController>();
        if (controller_)
            controller_->AddListener(this);
    }

    ScreenShake::~ScreenShake()
    {
        if (controller_)
            controller_->RemoveListener(this);
    }

    void ScreenShake::OnAnimationEvent(const AnimationEvent& base)
    {
        // Sound events go through the same controller, so the kind must match before the cast
        // below is valid.
        if (base.kind != ScreenShakeType::kEventKind)
            return;
        const auto* render = GetAnimatedObject().GetComponent<AnimatedRender>();
        if (!render || !render->GetScene() || !render->GetScene()->GetCamera())
            return;
        const auto& e = static_cast<const ScreenShakeEvent&>(base);
        const Renderer::Matrix4& m = render->GetTransform();
        // An oriented shake turns the object's local down axis by its transform; otherwise the
        // direction is the fixed z axis.
        const Renderer::Vector3 direction = e.oriented ? Renderer::TransformNormal({0.0f, -1.0f, 0.0f}, m) : Renderer::Vector3{0.0f, 0.0f, 1.0f};
        render->GetScene()->GetCamera()->AddShake(e.frequency, e.amplitude, e.duration, direction, m[12], m[13], e.fade, e.global);
    }
}
