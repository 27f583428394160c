// Writes the sample pre-game scene's files, and the sample characters' animations and action sets
// with the looks of their skills, into a content folder. Run once when they change; the output is
// kept in content/ beside the rest of the sample content.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh_file_writers.h"

namespace
{
    namespace fs = std::filesystem;

    struct Animation
    {
        std::string name;
        unsigned ms;
        bool loops;
        std::vector<std::pair<std::string, unsigned>> events;
    };

    void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    // UTF-16LE with a byte-order mark and CRLF line ends, as the sample text files are.
    void WriteText(const fs::path& path, const std::wstring& text)
    {
        std::vector<std::uint8_t> bytes{0xFF, 0xFE};
        for (wchar_t c : text)
        {
            if (c == L'\n')
            {
                bytes.push_back('\r');
                bytes.push_back(0);
            }
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
        }
        WriteBytes(path, bytes);
    }

    std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    std::wstring Metadata(const std::vector<Animation>& animations)
    {
        std::wstring text = L"version 1\n" + std::to_wstring(animations.size()) + L"\n";
        for (const Animation& a : animations)
        {
            text += L"\"" + Wide(a.name) + L"\" " + (a.loops ? L"loop " : L"once ") + std::to_wstring(a.ms) + L" " +
                    std::to_wstring(a.events.size()) + L"\n";
            for (const auto& [name, ms] : a.events)
                text += L"\t\"" + Wide(name) + L"\" " + std::to_wstring(ms) + L" 0 0 0\n";
        }
        return text;
    }

    std::wstring Type(const std::wstring& base, const std::wstring& sections)
    {
        return L"version 2\nextends \"" + base + L"\"\n" + sections;
    }

    // Bones under "root" (siblings in order), with their places, and one animation for each
    // animation of the object's metadata: empty, or moving the root where the motion says.
    struct RootMotion
    {
        std::size_t animation;
        unsigned ticks;
        Renderer::Vector3 from, to;
    };
    // A root's keys at ten ticks a second: where it stands and how it is turned.
    struct RootKeys
    {
        std::size_t animation;
        std::vector<MeshFiles::VKey> translation;
        std::vector<MeshFiles::QKey> rotation;
    };
    std::vector<std::uint8_t> Skeleton(const std::vector<std::pair<std::string, Renderer::Matrix4>>& bones, std::size_t animations,
                                       const std::vector<RootMotion>& motions = {}, const std::vector<RootKeys>& keyed = {})
    {
        MeshFiles::Skeleton skeleton;
        skeleton.bones.push_back({"root", 255, 1, Renderer::Identity()});
        for (std::size_t i = 0; i < bones.size(); ++i)
            skeleton.bones.push_back({bones[i].first, i + 1 < bones.size() ? static_cast<std::uint8_t>(i + 2) : std::uint8_t(255), 255, bones[i].second});
        for (std::size_t i = 0; i < animations; ++i)
        {
            MeshFiles::Animation animation{"pose" + std::to_string(i), 10, 'l', {}};
            for (const RootMotion& motion : motions)
                if (motion.animation == i)
                {
                    MeshFiles::Track track;
                    track.target = 0;
                    track.rotation = {{0.0f, {0, 0, 0, 1}}, {float(motion.ticks), {0, 0, 0, 1}}};
                    track.translation = {{0.0f, motion.from}, {float(motion.ticks), motion.to}};
                    animation.tracks.push_back(track);
                }
            for (const RootKeys& keys : keyed)
                if (keys.animation == i)
                {
                    MeshFiles::Track track;
                    track.target = 0;
                    track.rotation = keys.rotation;
                    track.translation = keys.translation;
                    animation.tracks.push_back(track);
                }
            skeleton.animations.push_back(animation);
        }
        return skeleton.Write();
    }

    // A turn of that many degrees about an axis, as a rotation key's quaternion (x, y, z, w).
    std::array<float, 4> Turn(float degrees, float ax, float ay, float az)
    {
        const float half = degrees * 3.14159265f / 360.0f;
        return {ax * std::sin(half), ay * std::sin(half), az * std::sin(half), std::cos(half)};
    }

    // The game's animations of the class characters, moving the whole body on its root (the body
    // is skinned to it; up is -z): the run bobs, the swing twists through its contact, the cast
    // rears back and throws forward at its contact, a hit rocks the body back and death lays it down.
    std::vector<RootKeys> GameMotions()
    {
        const Renderer::Vector3 ground{0, 0, 0}, up{0, 0, -14};
        const auto still = [](float ticks) { return std::vector<MeshFiles::QKey>{{0.0f, {0, 0, 0, 1}}, {ticks, {0, 0, 0, 1}}}; };
        return {
            {1, {{0, ground}, {2, up}, {4, ground}, {6, up}, {8, ground}}, still(8)},
            {2, {{0, ground}, {9, ground}}, {{0, Turn(-50, 0, 0, 1)}, {4.5f, Turn(40, 0, 0, 1)}, {7, Turn(50, 0, 0, 1)}, {9, {0, 0, 0, 1}}}},
            {3, {{0, ground}, {10, ground}}, {{0, {0, 0, 0, 1}}, {4, Turn(-15, 1, 0, 0)}, {6, Turn(20, 1, 0, 0)}, {10, {0, 0, 0, 1}}}},
            {4, {{0, ground}, {4, ground}}, {{0, {0, 0, 0, 1}}, {1.5f, Turn(-18, 1, 0, 0)}, {4, {0, 0, 0, 1}}}},
            {5, {{0, ground}, {12, ground}}, {{0, {0, 0, 0, 1}}, {7, Turn(-88, 1, 0, 0)}, {12, Turn(-90, 1, 0, 0)}}},
        };
    }

    // An actor action set: each animation type the character's animations can stand for, in the
    // root stance; the weapon stances nest in it, their swing played along by the held weapon.
    std::wstring ActionSetText(const std::wstring& kind, const std::wstring& animatedObject)
    {
        static const std::pair<const wchar_t*, const wchar_t*> kLines[] = {
            {L"Idle", L"idle"},
            {L"Run", L"run"},
            {L"TakeHit", L"hit"},
            {L"Death", L"die"},
            {L"Revive", L"revive"},
            {L"Melee", L"swing"},
            {L"OffMelee", L"swing"},
            {L"Stomp", L"swing"},
            {L"Impale", L"swing"},
            {L"Cleave", L"swing"},
            {L"Charge", L"swing"},
            {L"GroundSlam", L"swing"},
            {L"LeapSlam", L"swing"},
            {L"DoubleStrike", L"swing"},
            {L"Sweep", L"swing"},
            {L"Flurry", L"swing"},
            {L"DualStrike", L"swing"},
            {L"HeavyStrike", L"swing"},
            {L"OffHeavyStrike", L"swing"},
            {L"Backstab", L"swing"},
            {L"OffBackstab", L"swing"},
            {L"Frenzy", L"swing"},
            {L"OffFrenzy", L"swing"},
            {L"SpellProjectile", L"cast"},
            {L"SpellAreaOfEffect", L"cast"},
            {L"SpellBuff", L"cast"},
            {L"SpellProjectileFire", L"cast"},
            {L"SpellProjectileCold", L"cast"},
            {L"SpellProjectileLightning", L"cast"},
            {L"SpellAreaOfEffectFire", L"cast"},
            {L"SpellAreaOfEffectCold", L"cast"},
            {L"SpellAreaOfEffectLightning", L"cast"},
            {L"SpellBuffFire", L"cast"},
            {L"SpellBuffCold", L"cast"},
            {L"SpellBuffLightning", L"cast"},
            {L"Throw", L"cast"},
            {L"LayTrap", L"cast"},
            {L"Taunt", L"cast"},
        };
        std::wstring text = L"{\n";
        for (const auto& [type, animation] : kLines)
            text += L"\t" + std::wstring(type) + L" = \"" + animation + L"\";\n";
        text += L"\tstance Town\n\t{\n\t\tIdle = \"idle\";\n\t}\n"
                L"\tstance OneHandSword\n\t{\n\t\tMelee = \"swing\" item_animation MainHand ;\n\t\tCleave = \"swing\" item_animation MainHand ;\n"
                L"\t\tstance OneHandSwordTown\n\t\t{\n\t\t}\n\t}\n}\n";
        return text + L"action_set " + kind + L"\nanimated_object \"" + animatedObject + L"\"\n";
    }

    void Put(MeshFiles::Bytes& out, std::initializer_list<float> values)
    {
        for (float f : values)
            out.F32(f);
    }

    // An axis-aligned box's faces, each drawn from both sides (the hold is seen from inside, the
    // characters and items from outside): four corners and six indices a side.
    struct Quad
    {
        std::array<Renderer::Vector3, 4> corners;
        Renderer::Vector3 normal;
    };
    std::vector<Quad> BoxQuads(Renderer::Vector3 lo, Renderer::Vector3 hi, bool withTop = true)
    {
        const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
        std::vector<Quad> quads = {
            {{{{x0, y0, z0}, {x1, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, {0, 0, -1}},
            {{{{x0, y0, z0}, {x1, y0, z0}, {x0, y0, z1}, {x1, y0, z1}}}, {0, -1, 0}},
            {{{{x0, y1, z0}, {x1, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}}, {0, 1, 0}},
            {{{{x0, y0, z0}, {x0, y1, z0}, {x0, y0, z1}, {x0, y1, z1}}}, {-1, 0, 0}},
            {{{{x1, y0, z0}, {x1, y1, z0}, {x1, y0, z1}, {x1, y1, z1}}}, {1, 0, 0}},
        };
        if (withTop)
            quads.push_back({{{{x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}}}, {0, 0, 1}});
        return quads;
    }

    // Vertices (position, normal, tangent, uv, then the skinned format's bone indices and weights)
    // and indices of quads, both windings.
    struct Geometry
    {
        MeshFiles::Bytes vertices;
        std::vector<std::uint32_t> indices;
        std::uint32_t count = 0;
        void Add(const std::vector<Quad>& quads, float uvScale, bool skinned)
        {
            for (const Quad& q : quads)
            {
                const float uv[4][2] = {{0, 0}, {uvScale, 0}, {0, uvScale}, {uvScale, uvScale}};
                for (int c = 0; c < 4; ++c)
                {
                    const auto& p = q.corners[std::size_t(c)];
                    Put(vertices, {p[0], p[1], p[2], q.normal[0], q.normal[1], q.normal[2], 1, 0, 0, 1, uv[c][0], uv[c][1]});
                    if (skinned)
                    {
                        vertices.U32(0);
                        Put(vertices, {1, 0, 0});
                    }
                }
                for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u, 0u, 2u, 1u, 2u, 3u, 1u})
                    indices.push_back(count + i);
                count += 4;
            }
        }
        std::uint32_t Triangles() const { return std::uint32_t(indices.size() / 3); }
    };

    // An 8 x 8 uncompressed A8R8G8B8 texture: the colour, every other row a shade darker.
    std::vector<std::uint8_t> Texture(std::uint32_t argb)
    {
        MeshFiles::Bytes out;
        out.Text("DDS ");
        for (std::uint32_t v : {124u, 0x1007u, 8u, 8u, 0u, 0u, 1u})
            out.U32(v);
        for (int i = 0; i < 11; ++i)
            out.U32(0);
        for (std::uint32_t v : {32u, 0x41u, 0u, 32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0x1000u, 0u, 0u, 0u, 0u})
            out.U32(v);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                std::uint32_t pixel = argb;
                if (y % 4 == 3)
                    pixel = 0xFF000000u | ((argb >> 1) & 0x007F7F7Fu);
                out.U32(pixel);
            }
        return out.data;
    }

    // A fixed mesh of boxes, one section each with its material.
    std::vector<std::uint8_t> FixedBoxes(const std::vector<std::tuple<std::wstring, std::wstring, Renderer::Vector3, Renderer::Vector3, bool, float>>& boxes)
    {
        Geometry geometry;
        MeshFiles::FixedMeshFile mesh;
        std::array<float, 6> box{1e9f, -1e9f, 1e9f, -1e9f, 1e9f, -1e9f};
        for (const auto& [name, material, lo, hi, top, uvScale] : boxes)
        {
            mesh.sections.push_back({name, material, geometry.Triangles()});
            geometry.Add(BoxQuads(lo, hi, top), uvScale, false);
            for (int axis = 0; axis < 3; ++axis)
            {
                box[std::size_t(axis * 2)] = std::min(box[std::size_t(axis * 2)], lo[std::size_t(axis)]);
                box[std::size_t(axis * 2 + 1)] = std::max(box[std::size_t(axis * 2 + 1)], hi[std::size_t(axis)]);
            }
        }
        mesh.triangles = geometry.Triangles();
        mesh.vertices = geometry.count;
        mesh.indexList = geometry.indices;
        mesh.vertexData = geometry.vertices.data;
        mesh.box = box;
        return mesh.Write();
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kestrune_pregame_content <content folder>\n";
        return 2;
    }
    try
    {
        const fs::path content = argv[1];
        const std::wstring controller = L"AnimationController\n{\n\tmetadata = \"";

        // The ship: its deck, the way down and back, and the environment each calls for.
        const std::vector<Animation> ship = {
            {"ontop", 8000, true, {{"env_login_deck", 0}}},
            {"bottom", 8000, true, {{"env_login_hold", 0}}},
            {"descend", 3000, false, {{"env_login_deck", 0}, {"env_login_hold", 1500}}},
            {"ascend", 3000, false, {{"env_login_hold", 0}, {"env_login_deck", 1500}}},
        };
        WriteText(content / "Metadata/Terrain/CargoHold/cargohold.amd", Metadata(ship));
        WriteText(content / "Metadata/Terrain/CargoHold/cargohold.ao",
                  Type(L"nothing", controller + L"Metadata/Terrain/CargoHold/cargohold.amd\"\n\tdefault_animation = \"ontop\"\n}\n"
                                                L"AttachedAnimatedObject\n{\n}\n"));
        WriteText(content / "Metadata/Terrain/CargoHold/cargohold.aoc",
                  Type(L"nothing", L"AnimatedRender\n{\n}\nClientAnimationController\n{\n\tskeleton = \"Art/Models/Terrain/CargoHold/cargohold.sk\"\n}\n"));
        // The camera stands back from the characters and above the deck, looking along its +y.
        WriteBytes(content / "Art/Models/Terrain/CargoHold/cargohold.sk",
                   Skeleton({{"camera_bone", Renderer::Translation(0.0f, -900.0f, -250.0f)},
                             {"matte_bone", Renderer::Translation(0.0f, 2000.0f, 0.0f)},
                             {"fx_joinhere", Renderer::Translation(0.0f, 0.0f, 0.0f)}},
                            ship.size()));

        // Every surface is a material over a small texture of one colour.
        const auto material = [&](const std::string& stem, std::uint32_t argb) {
            WriteBytes(content / (stem + ".dds"), Texture(argb));
            WriteText(content / (stem + ".mat"), L"Version 3\nColourTexture \"" + Wide(stem) + L".dds\"\n");
            return Wide(stem) + L".mat";
        };

        // The hold itself rides on the effects bone at the ship's origin: floor, walls and ceiling
        // around the camera (up is -z), and two crates. The background and effects keep no mesh.
        const std::wstring planks = material("Art/Models/Terrain/CargoHold/planks", 0xFF8A6238u);
        const std::wstring hull = material("Art/Models/Terrain/CargoHold/hull", 0xFF4E3824u);
        const std::wstring crate = material("Art/Models/Terrain/CargoHold/crate", 0xFFA88452u);
        WriteBytes(content / "Art/Models/Terrain/CargoHold/hold.fmt",
                   FixedBoxes({{L"floor", planks, {-1000, -1100, 0}, {1000, 1300, 20}, true, 6.0f},
                               {L"back", hull, {-1040, 1300, -1040}, {1040, 1340, 20}, true, 4.0f},
                               {L"left", hull, {-1040, -1100, -1040}, {-1000, 1300, 20}, true, 4.0f},
                               {L"right", hull, {1000, -1100, -1040}, {1040, 1300, 20}, true, 4.0f},
                               {L"ceiling", hull, {-1040, -1100, -1080}, {1040, 1340, -1040}, true, 4.0f},
                               {L"crate", crate, {-850, 700, -220}, {-630, 920, 0}, true, 1.0f},
                               {L"crate", crate, {620, 800, -180}, {800, 980, 0}, true, 1.0f}}));
        for (const char* stem : {"Metadata/Effects/interface/cargohold/background", "Metadata/Effects/interface/cargohold/cargoholdvfx"})
            WriteText(content / (std::string(stem) + ".ao"), Type(L"nothing", L""));
        WriteText(content / "Metadata/Effects/interface/cargohold/background.aoc", Type(L"nothing", L"AnimatedRender\n{\n}\n"));
        WriteText(content / "Metadata/Effects/interface/cargohold/cargoholdvfx.aoc",
                  Type(L"nothing", L"AnimatedRender\n{\n}\nFixedMesh\n{\n\tfixed_mesh = \"Art/Models/Terrain/CargoHold/hold.fmt\"\n}\n"));
        const std::string rig = "Metadata/Effects/interface/cargohold_chars/rig";
        WriteText(content / (rig + ".amd"), Metadata({{"Int_intro_walk_in", 2000, false, {}}}));
        WriteText(content / (rig + ".ao"), Type(L"nothing", controller + Wide(rig) + L".amd\"\n}\n"));
        WriteText(content / (rig + ".aoc"), Type(L"nothing", L"AnimatedRender\n{\n}\n"));

        // The environments the ship's animations call for: a warm deck and a dimmer hold below.
        WriteText(content / "Metadata/EnvironmentSettings/login_deck.env",
                  L"true\n{ false 2.3561945 5.4977875 1.0 0.92 0.8 1.3 }\nfalse\n{ 0.5 3.0 0.3 }\n{ \"\" 1.0 \"\" 1.0 }\n"
                  L"true\n{ 1800.0 4000.0 0.06 0.045 0.03 }\n0.005\n\"\"\n0\nfalse\n");
        WriteText(content / "Metadata/EnvironmentSettings/login_hold.env",
                  L"true\n{ false 2.0 5.0 0.7 0.75 0.95 0.9 }\nfalse\n{ 0.5 3.0 0.3 }\n{ \"\" 1.0 \"\" 1.0 }\n"
                  L"true\n{ 1200.0 3000.0 0.02 0.025 0.04 }\n0.005\n\"\"\n0\nfalse\n");

        // The held items: the bow a type of its own, the others loose fixed meshes, each a rod.
        const std::wstring metal = material("Art/Models/Items/item", 0xFFB4B4BCu);
        const auto rod = [&](float length) { return FixedBoxes({{L"item", metal, {-4, -4, -length}, {4, 4, 30}, true, 1.0f}}); };
        const std::string bow = "Metadata/Items/Weapons/TwoHandWeapons/Bows/Bow2Held";
        WriteBytes(content / "Art/Models/Items/Weapons/TwoHandWeapons/Bows/Bow2.fmt", rod(110));
        WriteText(content / (bow + ".ao"), Type(L"nothing", L""));
        WriteText(content / (bow + ".aoc"),
                  Type(L"nothing", L"AnimatedRender\n{\n}\nFixedMesh\n{\n\tfixed_mesh = \"Art/Models/Items/Weapons/TwoHandWeapons/Bows/Bow2.fmt\"\n}\n"));
        // A loose fixed mesh becomes an animated object through this parent: it must draw its mesh.
        WriteText(content / "Metadata/FmtParent.aoc", Type(L"nothing", L"AnimatedRender\n{\n}\nFixedMesh\n{\n}\n"));
        for (const char* item : {"Art/Models/Items/Weapons/TwoHandWeapons/TwoHandMaces/TwoHandMace6.fmt",
                                 "Art/Models/Items/Weapons/TwoHandWeapons/Bows/arrow.fmt", "Art/Models/Items/Quivers/quiver_01.fmt",
                                 "Art/Models/Items/Weapons/OneHandWeapons/Wands/Wand4.fmt",
                                 "Art/Models/Items/Weapons/OneHandWeapons/OneHandSwords/OneHandSword9.fmt",
                                 "Art/Models/Items/Weapons/TwoHandWeapons/Staves/Staff6.fmt",
                                 "Art/Models/Items/Weapons/OneHandWeapons/Daggers/Dagger4.fmt"})
            WriteBytes(content / item, rod(70));

        // The crate the area's sample objects stand as: one box on the ground.
        WriteBytes(content / "Art/Models/Chests/crate.fmt", FixedBoxes({{L"crate", crate, {-45, -45, -90}, {45, 45, 0}, true, 1.0f}}));
        WriteText(content / "Metadata/Chests/Crate.aoc",
                  Type(L"nothing", L"AnimatedRender\n{\n}\nFixedMesh\n{\n\tfixed_mesh = \"Art/Models/Chests/crate.fmt\"\n}\n"));

        // The other objects standing in the sample's areas, each a fixed mesh of boxes under an
        // animated object of its own: a portal (a stone arch round a violet pane, which opens and
        // closes), a gate (two posts and a bar, closed or opened, its hull barring the way while it
        // blocks), a beacon stone and a harbour bell, and the exit to the next area (a signpost).
        const std::wstring stone = material("Art/Models/MiscellaneousObjects/stone", 0xFF8C8C96u);
        const std::wstring glow = material("Art/Models/MiscellaneousObjects/portal_glow", 0xFF8A5CFFu);
        const std::wstring bronze = material("Art/Models/MiscellaneousObjects/bronze", 0xFFC08A30u);
        const std::string objects = "Metadata/MiscellaneousObjects/";
        const auto object = [&](const std::string& name, const std::vector<Animation>& animations, const std::wstring& extra,
                                const std::vector<std::tuple<std::wstring, std::wstring, Renderer::Vector3, Renderer::Vector3, bool, float>>& boxes) {
            const std::string mesh = "Art/Models/MiscellaneousObjects/" + name + ".fmt";
            const std::string stem = objects + (name == "AreaTransition" ? name : "Sample/" + name);
            WriteBytes(content / mesh, FixedBoxes(boxes));
            WriteText(content / (stem + ".amd"), Metadata(animations));
            WriteText(content / (stem + ".ao"), Type(L"nothing", controller + Wide(stem) + L".amd\"\n\tdefault_animation = \"" +
                                                                    Wide(animations.front().name) + L"\"\n}\n" + extra));
            WriteText(content / (stem + ".aoc"), Type(L"nothing", L"AnimatedRender\n{\n}\nFixedMesh\n{\n\tfixed_mesh = \"" + Wide(mesh) + L"\"\n}\n"));
        };
        object("Portal", {{"townportalclose", 600, false, {}}, {"townportalopen", 800, false, {}}}, L"",
               {{L"post", stone, {-80, -14, -230}, {-56, 14, 0}, true, 1.0f},
                {L"post", stone, {56, -14, -230}, {80, 14, 0}, true, 1.0f},
                {L"lintel", stone, {-80, -14, -254}, {80, 14, -230}, true, 1.0f},
                {L"pane", glow, {-56, -5, -230}, {56, 5, 0}, true, 1.0f}});
        object("Gate", {{"closed", 1000, true, {}}, {"open", 700, false, {}}},
               L"Hull\n{\n\twalk_tri = \"-7 -1 7 -1 7 1\"\n\twalk_tri = \"-7 -1 7 1 -7 1\"\n}\n",
               {{L"post", crate, {-80, -12, -120}, {-62, 12, 0}, true, 1.0f},
                {L"post", crate, {62, -12, -120}, {80, 12, 0}, true, 1.0f},
                {L"bar", crate, {-62, -6, -80}, {62, 6, -60}, true, 2.0f},
                {L"bar", crate, {-62, -6, -40}, {62, 6, -20}, true, 2.0f}});
        object("Beacon", {{"idle", 1000, true, {}}}, L"",
               {{L"stone", stone, {-20, -20, -60}, {20, 20, 0}, true, 1.0f}, {L"light", glow, {-10, -10, -76}, {10, 10, -60}, true, 1.0f}});
        object("Bell", {{"idle", 1000, true, {}}}, L"",
               {{L"post", crate, {-6, -6, -150}, {6, 6, 0}, true, 1.0f}, {L"bell", bronze, {-22, -22, -150}, {22, 22, -110}, true, 1.0f}});
        object("AreaTransition", {{"idle", 1000, true, {}}}, L"",
               {{L"post", crate, {-6, -6, -140}, {6, 6, 0}, true, 1.0f}, {L"sign", crate, {-6, -50, -130}, {6, 10, -100}, true, 1.0f}});

        // The class characters: the game's animations, then the six of the front end.
        const std::vector<Animation> character = {
            {"idle", 2000, true, {}},
            {"run", 800, true, {{"footstep", 200}, {"footstep", 600}}},
            {"swing", 900, false, {{"begin", 300}, {"contact", 450}, {"end", 650}}},
            {"cast", 1000, false, {{"contact", 600}}},
            {"hit", 400, false, {}},
            {"die", 1200, false, {{"remove_collidability", 700}}},
            {"revive", 900, false, {}},
            {"intro_idle", 4000, true, {}},
            {"intro_idle_alternate", 2500, false, {}},
            {"intro_idle_forward", 4000, true, {}},
            {"intro_idle_forward_alternate", 2500, false, {}},
            {"intro_walk_in", 2000, false, {}},
            {"intro_walk_back", 2000, false, {}},
        };
        WriteText(content / "Metadata/Characters/Character.amd", Metadata(character));
        // A footstep sound at each footstep of the run: the sound events are what stir the grass a
        // character walks through.
        WriteText(content / "Metadata/Characters/Character.aoc",
                  Type(L"nothing", L"AnimatedRender\n{\n}\nClientAnimationController\n{\n\tskeleton = \"Art/Models/Characters/character.sk\"\n}\n"
                                    L"BoneGroups\n{\n\tbone_group = \"feet false root\"\n\tbone_group = \"weapon false R_Weapon\"\n}\n"
                                    L"ParticleEffects\n{\n}\nEffectPack\n{\n}\n"
                                    L"SoundEvents\n{\n\tanimation = \"run\"\n\t0.2 = \"Audio/Sound Effects/CharacterSounds/Footstep.ogg@\"\n"
                                    L"\t0.6 = \"Audio/Sound Effects/CharacterSounds/Footstep.ogg@\"\n}\n"));
        const std::vector<std::pair<std::string, Renderer::Matrix4>> characterBones = {
            {"L_Weapon", Renderer::Translation(-30.0f, 0.0f, -100.0f)},
            {"R_Weapon", Renderer::Translation(30.0f, 0.0f, -100.0f)},
            {"Back", Renderer::Translation(0.0f, 15.0f, -140.0f)}};
        WriteBytes(content / "Art/Models/Characters/character.sk", Skeleton(characterBones, character.size(), {}, GameMotions()));

        // One body for every class, skinned to the root bone: a torso and a head.
        {
            Geometry body;
            body.Add(BoxQuads({-25, -15, -170}, {25, 15, 0}), 1.0f, true);
            body.Add(BoxQuads({-15, -15, -205}, {15, 15, -175}), 1.0f, true);
            MeshFiles::RawMeshFile raw;
            raw.vertexFormat = 4;
            raw.triangles = body.Triangles();
            raw.vertices = body.count;
            raw.segments = {{L"body", 0}};
            raw.box = {-25, -15, -205, 25, 15, 0};
            for (std::uint32_t index : body.indices)
                raw.indexList.push_back(static_cast<std::uint16_t>(index));
            raw.vertexData = body.vertices.data;
            WriteBytes(content / "Art/Models/Characters/body.rmd", raw.Write());
        }
        // Each class stands at its place in a row across the hold for the intro animations, walks
        // in to the front and back; the game's animations keep the root where the object is.
        struct ClassLook
        {
            const char* name;
            std::uint32_t colour;
            float x;
        };
        const ClassLook classes[] = {{"StrDexInt", 0xFFC8C8C8u, 0.0f},   {"Str", 0xFFB04030u, -500.0f}, {"Dex", 0xFF40A040u, -300.0f},
                                     {"Int", 0xFF4060C8u, -100.0f},      {"StrDex", 0xFFB8A040u, 100.0f}, {"StrInt", 0xFFA050B0u, 300.0f},
                                     {"DexInt", 0xFF40A8A8u, 500.0f}};
        const Renderer::Vector3 front{0.0f, -350.0f, 0.0f};
        for (const ClassLook& look : classes)
        {
            const std::string name = look.name;
            const Renderer::Vector3 place{look.x, 250.0f, 0.0f};
            const std::vector<RootMotion> motions = {{7, 40, place, place},  {8, 25, place, place},  {9, 40, front, front},
                                                     {10, 25, front, front}, {11, 20, place, front}, {12, 20, front, place}};
            const std::string art = "Art/Models/Characters/" + name;
            WriteBytes(content / (art + ".sk"), Skeleton(characterBones, character.size(), motions, GameMotions()));
            const std::wstring skin = material(art, look.colour);
            WriteText(content / (art + ".smd"),
                      L"version 4 SkinnedMeshData \"Art/Models/Characters/body.rmd\" Materials 1 \"" + skin + L"\" 1\n");
            const std::string stem = "Metadata/Characters/" + name + "/" + name;
            WriteText(content / (stem + ".ao"), L"version 2\nextends \"Metadata/Characters/Character\"\n");
            WriteText(content / (stem + ".aoc"), L"version 2\nextends \"Metadata/Characters/Character\"\nClientAnimationController\n{\n\tskeleton = \"" +
                                                     Wide(art) + L".sk\"\n}\nSkinMesh\n{\n\tskin = \"" + Wide(art) + L".smd\"\n}\n");
            // Where the Characters row sends the class's actor for its animations.
            WriteText(content / (stem + ".act"), ActionSetText(L"character", Wide(stem) + L".ao"));
        }
        // The buffs' visuals: the aura of embers rises round the feet of whoever holds it.
        WriteText(content / "Metadata/Effects/Buffs/AuraOfEmbers.epk", L"ParticleEffect \"feet\" \"Metadata/Particles/Embers.pet\"\n");

        // The ember bolt: a glowing block riding above the ground on its "core" bone, shedding
        // embers as it flies and turning as it goes.
        {
            const std::wstring glow = material("Art/Models/Projectiles/ember_bolt", 0xFFFF8C28u);
            Geometry bolt;
            bolt.Add(BoxQuads({-10, -10, -75}, {10, 10, -55}), 1.0f, true);
            MeshFiles::RawMeshFile raw;
            raw.vertexFormat = 4;
            raw.triangles = bolt.Triangles();
            raw.vertices = bolt.count;
            raw.segments = {{L"bolt", 0}};
            raw.box = {-10, -10, -75, 10, 10, -55};
            for (std::uint32_t index : bolt.indices)
                raw.indexList.push_back(static_cast<std::uint16_t>(index));
            raw.vertexData = bolt.vertices.data;
            WriteBytes(content / "Art/Models/Projectiles/ember_bolt.rmd", raw.Write());
            WriteText(content / "Art/Models/Projectiles/ember_bolt.smd",
                      L"version 4 SkinnedMeshData \"Art/Models/Projectiles/ember_bolt.rmd\" Materials 1 \"" + glow + L"\" 1\n");
            const std::vector<Animation> flight = {{"fly", 500, true, {}}};
            WriteText(content / "Metadata/Projectiles/EmberBolt.amd", Metadata(flight));
            const std::vector<RootKeys> spin = {{0, {{0, {0, 0, 0}}, {5, {0, 0, 0}}},
                                                 {{0, {0, 0, 0, 1}}, {2.5f, Turn(180, 0, 0, 1)}, {5, Turn(359, 0, 0, 1)}}}};
            WriteBytes(content / "Art/Models/Projectiles/ember_bolt.sk",
                       Skeleton({{"core", Renderer::Translation(0.0f, 0.0f, -65.0f)}, {"tail", Renderer::Translation(0.0f, -30.0f, -65.0f)}},
                                flight.size(), {}, spin));
            WriteText(content / "Metadata/Projectiles/EmberBolt.aoc",
                      Type(L"nothing", L"AnimatedRender\n{\n}\nClientAnimationController\n{\n\tskeleton = \"Art/Models/Projectiles/ember_bolt.sk\"\n}\n"
                                        L"SkinMesh\n{\n\tskin = \"Art/Models/Projectiles/ember_bolt.smd\"\n}\n"
                                        L"BoneGroups\n{\n\tbone_group = \"core false core\"\n\tbone_group = \"streak false tail core\"\n}\n"
                                        L"ParticleEffects\n{\n\tcontinuous_effect = \"core Metadata/Particles/Embers.pet\"\n}\n"));
        }

        // The bow's arrow: a long thin shaft along its flight (+y) on a "head" bone, with a "nock"
        // bone at its back. Its first bone group runs from nock to head, so the trail a bow starts
        // as the arrow flies is a ribbon the arrow's length wide, left behind it.
        {
            const std::wstring wood = material("Art/Models/Projectiles/arrow", 0xFFB89868u);
            Geometry arrow;
            arrow.Add(BoxQuads({-2, -40, -67}, {2, 10, -63}), 1.0f, true);
            MeshFiles::RawMeshFile raw;
            raw.vertexFormat = 4;
            raw.triangles = arrow.Triangles();
            raw.vertices = arrow.count;
            raw.segments = {{L"arrow", 0}};
            raw.box = {-2, -40, -67, 2, 10, -63};
            for (std::uint32_t index : arrow.indices)
                raw.indexList.push_back(static_cast<std::uint16_t>(index));
            raw.vertexData = arrow.vertices.data;
            WriteBytes(content / "Art/Models/Projectiles/arrow.rmd", raw.Write());
            WriteText(content / "Art/Models/Projectiles/arrow.smd",
                      L"version 4 SkinnedMeshData \"Art/Models/Projectiles/arrow.rmd\" Materials 1 \"" + wood + L"\" 1\n");
            const std::vector<Animation> flight = {{"fly", 500, true, {}}};
            WriteText(content / "Metadata/Projectiles/DefaultArrow.amd", Metadata(flight));
            WriteText(content / "Metadata/Projectiles/DefaultArrow.ao",
                      Type(L"nothing", controller + L"Metadata/Projectiles/DefaultArrow.amd\"\n\tdefault_animation = \"fly\"\n}\n"));
            WriteBytes(content / "Art/Models/Projectiles/arrow.sk",
                       Skeleton({{"head", Renderer::Translation(0.0f, 10.0f, -65.0f)}, {"nock", Renderer::Translation(0.0f, -40.0f, -65.0f)}}, flight.size()));
            WriteText(content / "Metadata/Projectiles/DefaultArrow.aoc",
                      Type(L"nothing", L"AnimatedRender\n{\n}\nClientAnimationController\n{\n\tskeleton = \"Art/Models/Projectiles/arrow.sk\"\n}\n"
                                        L"SkinMesh\n{\n\tskin = \"Art/Models/Projectiles/arrow.smd\"\n}\n"
                                        L"BoneGroups\n{\n\tbone_group = \"shaft false nock head\"\n}\n"
                                        L"BoneGroupTrail\n{\n}\n"));
        }

        // The raider wears the StrDex body and plays its animations as a monster.
        WriteText(content / "Metadata/Monsters/Sample/Raider.act", ActionSetText(L"monster", L"Metadata/Characters/StrDex/StrDex.ao"));

        // The coast's falling ember, which its environment drops near the player now and then: the
        // bolt's glowing block falls on its root, shedding embers (its effect pack) and lighting the
        // ground under it (a point light of its skeleton); where it lands it scorches the ground (a
        // decal under its core) and jolts the view a little; then it burns out and the effect ends.
        {
            const std::vector<Animation> fall = {{"fall", 1600, false, {}}};
            const std::string stem = "Metadata/Effects/Environment/EmberFall";
            WriteText(content / (stem + ".amd"), Metadata(fall));
            WriteText(content / (stem + ".ao"), Type(L"nothing", controller + Wide(stem) + L".amd\"\n\tdefault_animation = \"fall\"\n}\n"));
            const Renderer::Vector3 sky{0, 0, -700}, ground{0, 0, 0};
            const std::vector<RootKeys> drop = {{0, {{0, sky}, {12, ground}, {16, ground}}, {{0, {0, 0, 0, 1}}, {12, Turn(270, 0, 0, 1)}, {16, Turn(270, 0, 0, 1)}}}};
            MeshFiles::Skeleton skeleton;
            skeleton.bones.push_back({"root", 255, 1, Renderer::Identity()});
            skeleton.bones.push_back({"core", 2, 255, Renderer::Translation(0.0f, 0.0f, -65.0f)});
            skeleton.bones.push_back({"tail", 255, 255, Renderer::Translation(0.0f, -30.0f, -65.0f)});
            // A warm point light a little above the ground, reaching 350 units.
            skeleton.lights.push_back({"glow", 0, 0x00FF8C28u, {0.0f, 0.0f, -60.0f}, {0.0f, 0.0f, 1.0f}, {350.0f, 0.0f, 0.0f}, 0});
            MeshFiles::Animation animation{"fall", 10, 'l', {}};
            MeshFiles::Track track;
            track.target = 0;
            track.translation = drop.front().translation;
            track.rotation = drop.front().rotation;
            animation.tracks.push_back(track);
            skeleton.animations.push_back(animation);
            WriteBytes(content / "Art/Models/Effects/ember_fall.sk", skeleton.Write());
            WriteText(content / (stem + ".epk"), L"ParticleEffect \"core\" \"Metadata/Particles/Embers.pet\"\n");
            WriteText(content / (stem + ".aoc"),
                      Type(L"nothing", L"AnimatedRender\n{\n}\nClientAnimationController\n{\n\tskeleton = \"Art/Models/Effects/ember_fall.sk\"\n}\n"
                                        L"SkinMesh\n{\n\tskin = \"Art/Models/Projectiles/ember_bolt.smd\"\n}\n"
                                        L"BoneGroups\n{\n\tbone_group = \"streak false tail core\"\n\tbone_group = \"core false core\"\n}\n"
                                        L"BoneGroupTrail\n{\n}\nParticleEffects\n{\n}\n"
                                        L"EffectPack\n{\n\teffect_pack = \"" + Wide(stem) + L".epk\"\n}\nLights\n{\n}\n"
                                        L"DecalEvents\n{\n\tanimation = \"fall\"\n\t1.2 = \"Art/Textures/Sample/decals.atlas stain core 45 0.3\"\n}\n"
                                        L"ScreenShake\n{\n\tanimation = \"fall\"\n\t1.2 = \"40 4 0.3 0 1\"\n}\n"));
        }

        // The coast's (and the meadow's) environment: a low sun casting shadows, with a storm's
        // lightning, a light following the player, embers drifting over the whole area and the
        // falling embers above dropped round the player about every six seconds.
        WriteText(content / "Metadata/Environments/Coast.env",
                  L"true\n{ true 2.0 5.2 0.9 0.92 1.0 1.3 }\ntrue\n{ false 1.2 1.0 0.85 0.6 0.6283185 }\n{ 0.5 3.0 0.3 }\n{ \"\" 1.0 \"\" 1.0 }\n"
                  L"true\n{ 2500.0 5000.0 0.4 0.45 0.5 }\n0.005\n\"Metadata/Particles/Embers.pet\"\n0\ntrue\ndefault\ndefault\nnone\n"
                  L"{ 6.0 1 \"Metadata/Effects/Environment/EmberFall.ao\" }\n");
    }
    catch (const std::exception& e)
    {
        std::cerr << "kestrune_pregame_content: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
