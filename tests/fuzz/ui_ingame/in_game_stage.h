#pragma once
// What the in-game UI fuzz targets set up alike: the markup's (empty) named colours beside their
// tables, the test fonts and the style values every in-game control reads, with the UI renderer on
// the null device; the local hero's object type and the server's full state of its Player
// component; and one frame of a UI root updated and drawn on it.

#include <cstdint>
#include <string>
#include <vector>

#include "../support/null_device_ui.h"
#include "font_fixture.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "game/game_object_register.h"
#include "network/stream_pair.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "data/sample_data.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"

namespace FuzzSupport
{
    inline Data::Testing::DataFiles WithEmptyNamedColours(Data::Testing::DataFiles files)
    {
        files[L"Metadata/UI/named_colours.txt"] = Fixtures::Utf16Text(L"");
        return files;
    }

    inline void StartInGameUiOnNullDevice(Platform::NullDevice& device)
    {
        UITest::AddTestFonts();
        StartUiOnNullDevice(device);
        UI::Controls::AddStyleString(L"$fontName", L"DejaVu Sans");
        UI::Controls::AddStyleString(L"$fontNameSmallcaps", L"DejaVu Sans");
        UI::Controls::AddStyleNumber(L"$globalFontSizeNormal", 16.0f);
        UI::Controls::AddStyleNumber(L"$globalFontSizeSmall", 14.0f);
    }

    // The local hero the session targets construct: an actor with life, inventories and a player.
    template <class Environment>
    void AddLocalHeroType(Environment& env)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/LocalHero", L"");
        env.AddType(L"Metadata/LocalHero",
                    L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\n"
                    L"Inventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Melee\" }\nPlayer { }");
    }

    // The server's full state of the hero's Player component: no name, the character class, no
    // experience, difficulty 1 and every quest flag byte `questFlags`.
    inline void ReadPlayerState(Game::GameObject& hero, std::uint8_t characterClass, std::uint8_t questFlags)
    {
        // Big-endian: the name's length, the class, the experience and the difficulty; the three
        // difficulties' flag bytes; then a byte and a u32 of nothing.
        std::vector<std::uint8_t> state{0, 0, characterClass, 0, 0, 0, 0, 0, 0, 0, 1};
        state.insert(state.end(), 192, questFlags);
        state.insert(state.end(), 5, 0);
        Fixtures::StreamPair pair;
        pair.Feed(state);
        hero.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
    }

    inline void UpdateAndDraw(UI::Controls::UIRoot& root, Platform::NullDevice& device, std::uint32_t elapsedMilliseconds)
    {
        root.Update(elapsedMilliseconds);
        device.BeginScene();
        root.Render();
        device.EndScene();
    }
}
