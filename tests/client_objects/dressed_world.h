#pragma once
// A world whose objects wear real animated objects: the client mesh and effect components
// (skeleton, skins, attachments, effect packs) installed, a null device, and mesh files written to
// a temporary folder. Its skeleton "body.sk" has the bones root, R_Weapon, L_Weapon,
// Head_Attachment and Back; its meshes:
//   body.smd   segments head_a, head_b, torso, cape  (the body, first skin of Art/Body)
//   extra.smd  segments torso, belt                  (second skin of Art/Body)
//   helm.smd, hood.smd, horns.smd, tail.smd          (one segment each, named after the file)
// Game data:
//   ItemVisualIdentity (key = row + 1): 0 Sword (Art/Sword.ao), 1 Helm (class 0 skin helm.smd
//   hiding "head_a"), 2 Hood (class 0 skin hood.smd hiding "head_a,,head_b"; class 2 skin
//   horns.smd), 3 Broken (class 0 skin tail.smd hiding "wing"), 4 Shield (Art/Shield.ao), 5 Pair
//   second visual (Art/Dagger.ao).
//   ItemVisualEffect (key = row + 1): 0 Glow: bow/unarmed pack glow.epk, default pack plain.epk,
//   hit effect hit.pet; 1 Dull: no hit effect.
//   BuffDefinitions: 0 "wide_orbs" (orb mode 4, pack glow.epk), 1 "narrow_orbs" (mode 0, no pack),
//   2 "glow" (pack glow.epk, alternate pack plain.epk, no orbs), 3 "shy_orbs" (orbs, alternate-orbs
//   flag clear); orbs are MiscAnimated row 0, Art/Orb.ao, whose "orb_finish" lasts 0.5 s.

#include <memory>
#include <string>

#include "client_objects_world.h"
#include "game/client/render.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"

namespace Animation
{
    class RegisterClientAnimatedObjectKind;
}

namespace ClientObjectsTest
{
    class DressedWorld
    {
    public:
        DressedWorld();
        ~DressedWorld();

        // An object wearing Art/Body.ao: Positioned, Stats, Life, Animated, Inventories (and Player
        // when asked), with the Render parameters given.
        Game::GameObject& MakeDressed(const std::wstring& renderParameters = L"", bool player = false, const std::wstring& moreSections = L"");
        // A level-3 "Metadata/Monsters/Ogre" of its own variety row: main hand Art/Sword.ao, off hand
        // Art/Shield.ao, segments "head_a, head_b ! torso", attachment horns.smd (conflicting with
        // "cape") at a chance of 100.
        Game::GameObject& MakeOgre();
        static Game::Components::Render& RenderOf(Game::GameObject& object) { return World::RenderOf(object); }
        // Render's frame, as the Animated component calls it.
        static void Frame(Game::Components::Render& render, float seconds) { static_cast<Game::AnimatedListener&>(render).Update(seconds); }

        // The server's Inventories record for an equipment slot: identity and effect keys (0 none).
        static void Equip(Game::GameObject& object, int slotType, int itemClass, int identityKey, int secondKey = 0, int effectKey = 0);
        static void Unequip(Game::GameObject& object, int slotType);
        // The server's Player state naming the character class.
        static void SetClass(Game::GameObject& object, std::uint8_t characterClass);

        std::wstring Path(const std::wstring& name) const { return meshFiles.Path(name); }

        MeshTests::Files meshFiles;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<World> world;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
        int made = 0;
    };
}
