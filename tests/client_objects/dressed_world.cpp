/*
 * Sets up a world for tests of equipped characters, with generated meshes, a small skeleton,
 * tables that refer to them and the real client components of animated objects. The constructor
 * writes the mesh files, builds the world on tables holding their paths, and then adds the type
 * files that name both. Objects come from MakeDressed or MakeOgre; equipment and class changes are
 * encoded as bytes and read by the components, as messages would be. Teardown order matters
 * because the resource managers are shared by the whole process.
 */
#include "dressed_world.h"

#include "animation/animated_object_register.h"
#include "animation/effects/client_components.h"
#include "data/item_presentation_tables.h"
#include "data/monster_type_tables.h"
#include "data/monster_world_tables.h"
#include "data/object_tables.h"
#include "game/game_object_register.h"
#include "data/stats_tables.h"
#include "game/components/player.h"
#include "mesh_file_writers.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"
#include "tests/fixtures/data/table_writer.h"
#include "world/components/magic_properties.h"

namespace ClientObjectsTest
{
    namespace
    {
        using Data::Testing::FieldValue;
        using Data::Testing::Ref;
        using Data::Testing::TableWriter;

        // Writes a geometry file and the mesh file that names it. There is one triangle for each
        // segment, and segment i is given the number i, so the four segments of "body" make 4
        // triangles numbered 0 to 3. The mesh text ends with the same segment count, so both files
        // have to be made from one list.
        void AddDressedMesh(MeshTests::Files& files, const std::wstring& stem, const std::vector<std::wstring>& segments)
        {
            MeshFiles::RawMeshFile raw;
            raw.triangles = static_cast<std::uint32_t>(segments.size());
            raw.vertices = 3;
            for (std::size_t i = 0; i < segments.size(); ++i)
                raw.segments.emplace_back(segments[i], static_cast<std::uint32_t>(i));
            files.Add(stem + L".amd", raw.Write());
            files.AddText(stem + L".smd", L"version 4 SkinnedMeshData \"" + files.Path(stem + L".amd") + L"\" Materials 1 \"\" " +
                                              std::to_wstring(segments.size()));
        }

        // Starts from the actor tests' tables and sets its own under their layout paths, so a
        // table of the same path is replaced as a whole. Mesh and effect paths are asked from the
        // file set, as they are not fixed names.
        Data::Testing::DataFiles DressedWorldData(const MeshTests::Files& files)
        {
            Data::Testing::DataFiles data = ActorTest::ActorDataFiles();
            {
                TableWriter t(Data::ItemVisualIdentity_Row::kLayout);
                // Number starts at 1 while row indices start at 0: "Sword" is row 0 with Number 1.
                t.AddRow().Set(L"Id", L"Sword").Set(L"Number", 1).Set(L"Text24", L"Art/Sword.ao");
                t.AddRow().Set(L"Id", L"Helm").Set(L"Number", 2).Set(L"Text52", FieldValue{files.Path(L"helm.smd")}).Set(L"Text80", L"head_a");
                // The doubled comma leaves an empty name between two real ones, so reading the
                // list has to cope with it.
                t.AddRow().Set(L"Id", L"Hood").Set(L"Number", 3).Set(L"Text52", FieldValue{files.Path(L"hood.smd")}).Set(L"Text80", L"head_a,,head_b")
                    .Set(L"Text32", FieldValue{files.Path(L"horns.smd")});
                // "wing" is a segment that neither the body mesh nor the extra one has.
                t.AddRow().Set(L"Id", L"Broken").Set(L"Number", 4).Set(L"Text52", FieldValue{files.Path(L"tail.smd")}).Set(L"Text80", L"wing");
                t.AddRow().Set(L"Id", L"Shield").Set(L"Number", 5).Set(L"Text24", L"Art/Shield.ao");
                t.AddRow().Set(L"Id", L"Pair").Set(L"Number", 6).Set(L"Text24", L"Art/Dagger.ao");
                data[t.Layout().Path()] = t.Write();
            }
            {
                TableWriter t(Data::ItemVisualEffect_Row::kLayout);
                t.AddRow().Set(L"Id", L"Glow").Set(L"Number", 1).Set(L"BowAndUnarmedEffect", FieldValue{files.Path(L"glow.epk")})
                    .Set(L"DefaultEffect", FieldValue{files.Path(L"plain.epk")}).Set(L"ParticleEffect", FieldValue{files.Path(L"hit.pet")});
                // Has a default effect only, unlike "Glow", which fills all three columns.
                t.AddRow().Set(L"Id", L"Dull").Set(L"Number", 2).Set(L"DefaultEffect", FieldValue{files.Path(L"plain.epk")});
                data[t.Layout().Path()] = t.Write();
            }
            {
                TableWriter t(Data::MiscAnimated_Row::kLayout);
                // The only row, so Ref{0} in the buff definitions below means this orb.
                t.AddRow().Set(L"Id", L"Orb").Set(L"AnimatedObject", L"Art/Orb.ao");
                data[t.Layout().Path()] = t.Write();
            }
            {
                TableWriter t(Data::BuffDefinitions_Row::kLayout);
                // The buff tests name these rows by index, so new ones belong at the end. The
                // first differs by StackKind 4, which gives the wide orbit, and is the only one
                // shown under the alternate flag.
                t.AddRow().Set(L"Id", L"wide_orbs").Set(L"StackKind", 4).Set(L"StackGroup", 2).Set(L"MiscAnimated", Ref{0})
                    .Set(L"EffectPack", FieldValue{files.Path(L"glow.epk")}).Set(L"ShownWhenFlagged", true);
                t.AddRow().Set(L"Id", L"narrow_orbs").Set(L"StackKind", 0).Set(L"StackGroup", 2).Set(L"MiscAnimated", Ref{0});
                // The only row with an alternative pack, and the only one without an orb object.
                t.AddRow().Set(L"Id", L"glow").Set(L"StackKind", 0).Set(L"StackGroup", 2).Set(L"EffectPack", FieldValue{files.Path(L"glow.epk")})
                    .Set(L"AlternativeEffectPack", FieldValue{files.Path(L"plain.epk")});
                t.AddRow().Set(L"Id", L"shy_orbs").Set(L"StackKind", 0).Set(L"StackGroup", 2).Set(L"MiscAnimated", Ref{0});
                data[t.Layout().Path()] = t.Write();
            }
            {
                TableWriter t(Data::MonsterVarieties_Row::kLayout);
                // The Id has to match the path MakeOgre registers, since the variety is looked up
                // by it. The segment names are those of the body mesh, and ClientTokens84 joins a
                // mesh path and a segment name with a space.
                t.AddRow().Set(L"Id", L"Metadata/Monsters/Ogre").Set(L"MonsterType", Ref{0}).Set(L"Name", L"Ogre").Set(L"LifePercentage", 150)
                    .Set(L"BloodType", Ref{0}).Set(L"Text28", L"Metadata/Hero.act").Set(L"ScalePercent", 100).Set(L"ObjectSize", 1)
                    .Set(L"BaseSpeed", 37).Set(L"Text32", L"Art/Body.ao").Set(L"ClientText52", L"Art/Sword.ao").Set(L"ClientText56", L"Art/Shield.ao")
                    .Set(L"ClientItemList60", L"head_a, head_b ! torso").Set(L"ClientTokens84", FieldValue{files.Path(L"horns.smd") + L" cape"})
                    .Set(L"ClientValue88", 100);
                data[t.Layout().Path()] = t.Write();
            }
            return data;
        }
    }

    // Gets everything ready before the first object is made: the device, then the mesh files, the
    // world on top of them, the client components, and last the type files. Type files are only
    // text here; they are read when an object first needs them.
    DressedWorld::DressedWorld()
    {
        Resource::GetDeviceResourceManager().OnDeviceCreated(device);
        MeshFiles::Skeleton skeleton;
        // The order fixes the bone indices: "R_Weapon" is 1, which the arrow tests use as a
        // number. The offsets set the bones apart, so the nearest one to a given point is clear.
        skeleton.bones = {{"root", 255, 1, Renderer::Identity()},
                          {"R_Weapon", 2, 255, Renderer::Translation(10, 0, 0)},
                          {"L_Weapon", 3, 255, Renderer::Translation(-10, 0, 0)},
                          {"Head_Attachment", 4, 255, Renderer::Translation(0, 0, -20)},
                          {"Back", 255, 255, Renderer::Translation(0, 5, -10)}};
        meshFiles.Add(L"body.sk", skeleton.Write());
        // "torso" is in both meshes of the body, so hiding or showing a segment by name can
        // concern more than one mesh.
        AddDressedMesh(meshFiles, L"body", {L"head_a", L"head_b", L"torso", L"cape"});
        AddDressedMesh(meshFiles, L"extra", {L"torso", L"belt"});
        // Each of these has a single segment named like the mesh itself.
        for (const wchar_t* stem : {L"helm", L"hood", L"horns", L"tail"})
            AddDressedMesh(meshFiles, stem, {stem});
        meshFiles.AddText(L"glow.epk", L"");
        meshFiles.AddText(L"plain.epk", L"");
        meshFiles.AddText(L"hit.pet", L"0");

        // The tables copy the mesh paths as text, and the file set stays a member, so the files
        // remain there for as long as the world may load them.
        world = std::make_unique<World>(DressedWorldData(meshFiles));
        // The real client components of animated objects replace the fixture's stand-ins.
        Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
        animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();

        GameTest::TypeEnvironment& env = world->env;
        const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
        const std::wstring skeletonLine = L"ClientAnimationController { skeleton = \"" + meshFiles.Path(L"body.sk") + L"\" }\r\n";
        // An animated object has two files: the .ao holds the controller and the attachments, the
        // .aoc what is needed for drawing. Both parts are needed, as orbs and arrows hang on the
        // attachments and effect packs on the client part.
        env.AddFile(L"Art/Body.ao", head + L"AnimationController { metadata = \"Metadata/Hero.amd\" }\r\nAttachedAnimatedObject { }\r\n");
        env.AddFile(L"Art/Body.aoc", head + L"AnimatedRender { }\r\n" + skeletonLine + L"SkinMesh { skin = \"" + meshFiles.Path(L"body.smd") +
                                         L"\" skin = \"" + meshFiles.Path(L"extra.smd") + L"\" }\r\nBoneGroups { }\r\nParticleEffects { }\r\nEffectPack { }\r\n");
        // The props share the body's skeleton but have no SkinMesh section, so they can be
        // attached and posed without a mesh of their own.
        for (const wchar_t* prop : {L"Art/Sword", L"Art/Shield", L"Art/Dagger", L"Art/Arrow"})
        {
            env.AddFile(std::wstring(prop) + L".ao", head + L"AnimationController { metadata = \"Metadata/Hero.amd\" }\r\n");
            env.AddFile(std::wstring(prop) + L".aoc",
                        head + L"AnimatedRender { }\r\n" + skeletonLine + L"BoneGroups { }\r\nParticleEffects { }\r\nEffectPack { }\r\n");
        }
        // The orb tests depend on the 500 ms of "orb_finish": they run 0.6 s and expect the orb to
        // be gone.
        env.AddFile(L"Metadata/Orb.amd", AnimationFixtures::MetadataText({{"spin", 1000, true}, {"orb_finish", 500}}));
        env.AddFile(L"Art/Orb.ao", head + AnimationFixtures::ControllerSection(L"Metadata/Orb.amd", "spin"));
        env.AddFile(L"Art/Orb.aoc", head + L"AnimatedRender { }\r\n");
    }

    // Takes things down from the users to what they use: the objects, the client kind, the world.
    // Only then are the resources out of use, so a new generation is begun and the garbage
    // collected. The device goes last, so that resources are let go while it still exists.
    DressedWorld::~DressedWorld()
    {
        world->world.registry.DestroyAll();
        animationClientKind.reset();
        world.reset();
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
        Resource::GetDeviceResourceManager().OnDeviceDestroyed();
    }

    // Makes an object of a type of its own: the counter gives "Metadata/Dressed0",
    // "Metadata/Dressed1" and so on, so that different render parameters never meet under one type
    // path. The Player section is added on request only, and SetClass needs it.
    Game::GameObject& DressedWorld::MakeDressed(const std::wstring& renderParameters, bool player, const std::wstring& moreSections)
    {
        const std::wstring path = L"Metadata/Dressed" + std::to_wstring(made++);
        Game::GameObject& object = world->MakeClient(path,
                                                     L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Body.ao\" }\n"
                                                     L"Inventories { }\n" +
                                                         std::wstring(player ? L"Player { }\n" : L"") + moreSections,
                                                     L"Render { " + renderParameters + L" }");
        // Each dressed object is put in the same cell, so a test that cares about distance has to
        // move them.
        object.GetPositioned().PlaceAtCell(0, {20, 20});
        return object;
    }

    // Makes a monster through its variety row instead of a plain type, so name, meshes and weapons
    // come from the table. Both type files and the register entry have to be there before the
    // level type is asked for; the 3 is the monster level.
    Game::GameObject& DressedWorld::MakeOgre()
    {
        world->env.AddType(L"Metadata/Monsters/Ogre", L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nObjectMagicProperties { }\n"
                                                      L"Inventories { }\nActor { }\nMonster { }");
        world->env.AddType(L"Metadata/Monsters/Ogre", L"Render { }", L"nothing", L"otc");
        Game::GetGameObjectRegister()->Insert(L"Metadata/Monsters/Ogre", L"");
        const auto variety = Data::FindRowById(Data::GetMonsterVarietiesTable(), L"Metadata/Monsters/Ogre");
        Game::GameObject* ogre = world->world.ConstructGameObject(Game::GetGameObjectRegister()->GetMonsterLevelType(variety, 3));
        // Turns a failed construction into a test error with a message, where the next line would
        // use a null pointer.
        if (ogre == nullptr)
            throw std::runtime_error("the ogre was not made");
        ogre->GetPositioned().PlaceAtCell(0, {30, 30});
        return *ogre;
    }

    // Puts an item in a slot by feeding the Inventories component a change message. It holds a
    // count of 1, slot, item class, three 16-bit keys and a closing 0, which makes 3 + 6 + 1 = 10
    // bytes. Arguments are narrowed without a check: a slot of 256 would be sent as 0.
    void DressedWorld::Equip(Game::GameObject& object, int slotType, int itemClass, int identityKey, int secondKey, int effectKey)
    {
        GameTest::StreamPair pair;
        GameTest::Bytes b;
        b.u8(1).u8(static_cast<std::uint8_t>(slotType)).u8(static_cast<std::uint8_t>(itemClass));
        b.u16(static_cast<std::uint16_t>(identityKey)).u16(static_cast<std::uint16_t>(secondKey)).u16(static_cast<std::uint16_t>(effectKey)).u8(0);
        pair.Feed(b.data);
        object.GetComponent<Game::Components::Inventories>("Inventories")->ReadChanges(*pair.stream);
    }

    void DressedWorld::Unequip(Game::GameObject& object, int slotType)
    {
        GameTest::StreamPair pair;
        // Item class 0 empties the slot, and no keys follow it, so the message is 3 bytes long.
        pair.Feed(GameTest::Bytes().u8(1).u8(static_cast<std::uint8_t>(slotType)).u8(0).data);
        object.GetComponent<Game::Components::Inventories>("Inventories")->ReadChanges(*pair.stream);
    }

    // Changes the class by sending a full player state, as the component reads its state as a
    // whole. Only the class byte varies; the other fields are there to keep the layout. The object
    // must have been made with the player option, since the component is used without a null
    // check.
    void DressedWorld::SetClass(Game::GameObject& object, std::uint8_t characterClass)
    {
        GameTest::StreamPair pair;
        GameTest::Bytes b;
        b.u16(0).u8(characterClass).u32(0).u32(1);
        // 3 * 64 = 192 zero bytes for the block in the middle. With the 11 bytes before and the 5
        // after, the state is 208 bytes; a wrong count would shift the fields behind it.
        for (int i = 0; i < 3 * 64; ++i)
            b.u8(0);
        b.u8(0).u32(0);
        pair.Feed(b.data);
        object.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
    }
}
