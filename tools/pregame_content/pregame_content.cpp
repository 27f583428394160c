// Writes the sample pre-game scene's files into a content folder. Run once when they change; the
// output is kept in content/ beside the rest of the sample content.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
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

    // Bones under "root" (siblings in order), with their places, and one empty animation for each
    // animation of the object's metadata.
    std::vector<std::uint8_t> Skeleton(const std::vector<std::pair<std::string, Renderer::Matrix4>>& bones, std::size_t animations)
    {
        MeshFiles::Skeleton skeleton;
        skeleton.bones.push_back({"root", 255, 1, Renderer::Identity()});
        for (std::size_t i = 0; i < bones.size(); ++i)
            skeleton.bones.push_back({bones[i].first, i + 1 < bones.size() ? static_cast<std::uint8_t>(i + 2) : std::uint8_t(255), 255, bones[i].second});
        for (std::size_t i = 0; i < animations; ++i)
            skeleton.animations.push_back({"pose" + std::to_string(i), 10, 'l', {}});
        return skeleton.Write();
    }

    std::vector<std::uint8_t> Item()
    {
        MeshFiles::FixedMeshFile mesh;
        mesh.triangles = 1;
        mesh.vertices = 3;
        mesh.sections = {{L"item", L"", 0}};
        mesh.box = {-5, 5, -5, 5, -40, 40};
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

        // The background and effects riding on the ship, and the rig of the intelligence class.
        for (const char* stem : {"Metadata/Effects/interface/cargohold/background", "Metadata/Effects/interface/cargohold/cargoholdvfx"})
        {
            WriteText(content / (std::string(stem) + ".ao"), Type(L"nothing", L""));
            WriteText(content / (std::string(stem) + ".aoc"), Type(L"nothing", L"AnimatedRender\n{\n}\n"));
        }
        const std::string rig = "Metadata/Effects/interface/cargohold_chars/rig";
        WriteText(content / (rig + ".amd"), Metadata({{"Int_intro_walk_in", 2000, false, {}}}));
        WriteText(content / (rig + ".ao"), Type(L"nothing", controller + Wide(rig) + L".amd\"\n}\n"));
        WriteText(content / (rig + ".aoc"), Type(L"nothing", L"AnimatedRender\n{\n}\n"));

        // The held bow and the fixed-mesh items.
        const std::string bow = "Metadata/Items/Weapons/TwoHandWeapons/Bows/Bow2Held";
        WriteText(content / (bow + ".ao"), Type(L"nothing", L""));
        WriteText(content / (bow + ".aoc"), Type(L"nothing", L"AnimatedRender\n{\n}\n"));
        for (const char* item : {"Art/Models/Items/Weapons/TwoHandWeapons/TwoHandMaces/TwoHandMace6.fmt",
                                 "Art/Models/Items/Weapons/TwoHandWeapons/Bows/arrow.fmt", "Art/Models/Items/Quivers/quiver_01.fmt",
                                 "Art/Models/Items/Weapons/OneHandWeapons/Wands/Wand4.fmt",
                                 "Art/Models/Items/Weapons/OneHandWeapons/OneHandSwords/OneHandSword9.fmt",
                                 "Art/Models/Items/Weapons/TwoHandWeapons/Staves/Staff6.fmt",
                                 "Art/Models/Items/Weapons/OneHandWeapons/Daggers/Dagger4.fmt"})
            WriteBytes(content / item, Item());

        // The class characters: the game's animations, then the six of the front end.
        const std::vector<Animation> character = {
            {"idle", 2000, true, {}},
            {"run", 800, true, {{"footstep", 200}, {"footstep", 600}}},
            {"swing", 900, false, {{"contact", 450}}},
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
        WriteText(content / "Metadata/Characters/Character.aoc",
                  Type(L"nothing", L"ClientAnimationController\n{\n\tskeleton = \"Art/Models/Characters/character.sk\"\n}\n"));
        WriteBytes(content / "Art/Models/Characters/character.sk",
                   Skeleton({{"L_Weapon", Renderer::Translation(-30.0f, 0.0f, -100.0f)},
                             {"R_Weapon", Renderer::Translation(30.0f, 0.0f, -100.0f)},
                             {"Back", Renderer::Translation(0.0f, 15.0f, -140.0f)}},
                            character.size()));
    }
    catch (const std::exception& e)
    {
        std::cerr << "kestrune_pregame_content: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
