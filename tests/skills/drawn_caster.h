#pragma once
// The skills world with a caster the client draws: the animated objects get the client's own
// components (skeleton, skins, attachments, effect packs) in place of the stand-ins, and the caster
// carries a "Render" component. Its animated object "Art/Caster.ao" has a skeleton with the bones
// "root" and "R_Weapon" and one body skin whose segments are "body" and the zombie boss's sword
// (kSwordSegment); the frost wall's segments take effect packs too.

#include <memory>
#include <string>

#include "game/client/render.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"
#include "skill_world.h"

namespace Animation
{
    class RegisterClientAnimatedObjectKind;
}

namespace SkillsTest
{
    inline constexpr const wchar_t* kSwordSegment = L"ZombieBoss_mesh|Sword|SwordShape";

    class DrawnCasterFixture : public SkillsFixture
    {
    protected:
        DrawnCasterFixture();
        ~DrawnCasterFixture() override;

        // The hero wearing "Art/Caster.ao", with Render; the context is its.
        Game::GameObject& DrawnHero(Utility::Point cell);
        static Game::Components::Render& RenderOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Render>("Render"); }
        // The animated object Render shows.
        static Animation::AnimatedObject& ShownOf(Game::GameObject& object);
        // The uses of the effect pack on the animated object; 0 when it is not applied.
        static int PackUses(Animation::AnimatedObject& object, const std::wstring& pack);

        MeshTests::Files meshFiles;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<Game::ComponentTypeFactory> renderFactory;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
    };
}
