#pragma once
// The HUD suites' world: the actor tests' game data with the character rows, skill rows of every
// kind the HUD reads and buffs to show, plus solid HUD art in the same pack; a session on the
// loopback instance peer whose local player is a real Actor, Life and Player; the UI renderer on
// the recording null device with the test fonts; and recorders for the sounds, key names, request
// flags and tick clock the HUD takes from the application.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actor_test_support.h"
#include "platform/input/input_queue.h"
#include "platform/window/headless_window.h"
#include "recording_device.h"
#include "session_test_support.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/ui_root.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "ui/ingame/character/skill_icon.h"
#include "utility/log.h"
#include "item_test_support.h"
#include "game/client/render_item.h"
#include "game/game_object_register.h"
#include "items/inventory.h"

namespace Items
{
    class SkillGem;
}

namespace HudTest
{
    // The warnings logged while it lives, the calling thread's log restored after.
    class WarningLog : public Utility::Log
    {
    public:
        WarningLog() : previous_(Utility::CurrentLog) { Utility::CurrentLog = this; }
        ~WarningLog() override { Utility::CurrentLog = previous_; }
        WarningLog(const WarningLog&) = delete;
        WarningLog& operator=(const WarningLog&) = delete;
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel level, const std::string&, std::uint32_t,
                   const std::wstring& message) override
        {
            if (level == Utility::LogLevel::Warn)
                lines.push_back(message);
        }
        std::vector<std::wstring> lines;

    private:
        Utility::Log* previous_;
    };

    // Level rows added after the actor tests' ten: 10 a spell with 3 stored uses recharging in
    // 1000 ms, 11 the same with one use, 12 two uses that recharge in no time (a broken row).
    inline constexpr std::uint32_t kPercentRow = 0, kSpellRow = 8, kReserveRow = 9, kThreeUsesRow = 10, kOneUseRow = 11, kNoCooldownRow = 12;
    // Support level rows: letters R, G, B, W in colours 1 to 4, X in colour 5, and one without a letter.
    inline constexpr std::uint32_t kRedSupport = 13, kGreenSupport = 14, kBlueSupport = 15, kWhiteSupport = 16, kOddColourSupport = 17,
                                   kNoLetterSupport = 18;
    // A fireball level costing 35 (a percentage), and a spell without cost.
    inline constexpr std::uint32_t kPercent35Row = 19, kFreeSpellRow = 20;
    // Off-hand skills: "handy" without weapon limits (the off hand needs stat 247), "picky" for
    // weapon class 1 only (stats 3 and 4 hold the hands' classes).
    inline constexpr std::uint32_t kHandyRow = 21, kPickyRow = 22;
    // Buff rows added after the actor tests' six.
    inline constexpr std::uint32_t kTimedBuff = 6, kEndlessBuff = 7, kQueuedBuff = 8, kHiddenBuff = 9, kCountedBuff = 10, kFlaggedBuff = 11;

    Data::Testing::DataFiles HudDataFiles();
    // The solid HUD art of the suites (Art/hud_*.dds), a framed window picture and a marker strip.
    inline constexpr std::uint32_t kWindowArtWidth = 340, kWindowArtHeight = 100;
    void AddHudArt(Data::Testing::DataFiles& files);
    // The sample content's in-game layout, its image definitions and the art they name, the minimap
    // atlas of the sample tiles and the renderer's shader fragments, read from the content folder as
    // the client's pack holds them.
    void AddSampleInGameContent(Data::Testing::DataFiles& files);
    // A file of the sample content folder, as the client's pack holds it; throws naming the path
    // when the sample lacks it.
    std::vector<std::uint8_t> ContentBytes(const std::string& path);
    // The sample in-game content with the sample's named colours, over the given game data.
    Data::Testing::DataFiles WithSampleInGameContent(Data::Testing::DataFiles files);
    // The sample vial and stone pictures as item identities 2 (flasks) and 4 (gems).
    void AddSampleItemPictures(Data::Testing::DataFiles& files);
    // The in-game screen on a UI root as the client builds it: the sample image definitions and
    // InGameState.ui (its fonts, sizes, colours and locations), the markup's named colours read
    // again from this pack (they are kept per process). The definitions are forgotten when it ends.
    // The sample content's window art: both image lists the client's UI settings name, loaded into
    // the image library (the fixture clears the list when it goes).
    void LoadSampleImageDefinitions();
    class SampleInGameScreen
    {
    public:
        explicit SampleInGameScreen(UI::Controls::Element& top);
        ~SampleInGameScreen();
        SampleInGameScreen(const SampleInGameScreen&) = delete;
        SampleInGameScreen& operator=(const SampleInGameScreen&) = delete;
    };
    // The items' pictures and the flask's use sound: identity 1 (every base type's own) names no
    // picture, 2 the flask strip below, 3 the red HUD texture, 4 the gold one. Items read from
    // records take the identity their record names (ItemsTest::BaseRecord(identity)).
    inline constexpr std::uint16_t kRedItemArt = 3, kFlaskItemArt = 2;
    inline constexpr const wchar_t* kFlaskArt = L"Art/2DItems/Flask.dds";
    inline constexpr std::uint32_t kFlaskArtWidth = 40, kFlaskArtHeight = 80;
    void AddItemArt(Data::Testing::DataFiles& files);
    // The item tests' world with the HUD art and the item art.
    Data::Testing::DataFiles ItemHudDataFiles();
    // The item world with a "Fireball" gem whose levels lie 10,000 points apart, its next-level
    // monsters worth 500 experience, no requirement to reach level 2, a level requirement of 9 for
    // level 3 and an attribute level of 10 for level 4 (a strength requirement).
    Data::Testing::DataFiles GemDataFiles();

    struct HudData
    {
        HudData() : HudData(HudDataFiles()) {}
        explicit HudData(const Data::Testing::DataFiles& files);
        ActorTest::World w;
    };

    // The UI renderer on the recording device, the test fonts, silent buttons and the recorders of
    // what the HUD takes from the application.
    class HudScreen
    {
    public:
        HudScreen();
        ~HudScreen();
        HudScreen(const HudScreen&) = delete;
        HudScreen& operator=(const HudScreen&) = delete;

        // A UI image of that size cut from a solid test texture (by default the blue-grey one).
        static void DefineImage(const std::wstring& name, std::uint32_t width, std::uint32_t height, const std::wstring& texture = L"Art/hud.dds");
        // Hands a control to the UI root without giving it ownership.
        template <typename T>
        T& Show(std::unique_ptr<T>& control)
        {
            control->ownedByParent = false;
            Top().children.Append(control.get());
            return *control;
        }
        UI::Controls::Element& Top() { return ui->GetRootControl(); }
        UI::DrawContext Context() { return {{}, {1.0f, 1.0f}, &UI::Renderer2D::Get().batch}; }
        void BeginDraws();
        void EndDraws();

        // Buttons click silently.
        struct SilentClicks : UI::Controls::Standard::ClickSoundPlayer
        {
            std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
            void Play(const UI::Controls::Standard::ClickSound&) override {}
        };
        SilentClicks clickSounds;
        UI::Controls::Standard::ClickSoundPlayer* previousClickSounds = nullptr;
        std::vector<std::wstring> sounds;
        std::map<int, std::wstring> keyNames;
        std::uint32_t ticks = 100000;
        std::uint8_t requestFlags = 0;
        Platform::InputQueue queue;
        Platform::HeadlessWindow window{{}, queue};
        UITest::RecordingDevice device{2560, 1600};
        std::unique_ptr<UI::Controls::UIRoot> ui;
    };

    // The client's messages since the last call, without the session's own keep-alives.
    std::vector<Peers::InstanceClientMessage> RequestsOf(SessionTest::Harness& harness);

    class HudFixture : public ::testing::Test, public HudData, public SessionTest::Harness, public HudScreen
    {
    protected:
        HudFixture() : HudFixture(HudDataFiles()) {}
        // The HUD world over other game data (HudDataFiles with changes).
        explicit HudFixture(const Data::Testing::DataFiles& files);

        // Connects, makes the local character and names it as the local player; in a town when asked.
        void EnterWorld(bool town = false);
        Game::GameObject& Make(const std::wstring& path, Utility::Point cell);
        Game::Components::Actor& Actor() { return ActorTest::World::ActorOf(*hero); }
        Game::Components::Life& Life() { return ActorTest::World::LifeOf(*hero); }
        // A skill of a level row, with its own stats.
        static UI::Controls::InGame::SkillPtr MakeSkill(std::uint16_t id, std::uint32_t row, std::vector<std::pair<int, int>> stats = {},
                                                        const std::vector<std::uint32_t>& supportRows = {});
        // A basic action (no data) by action name.
        static UI::Controls::InGame::SkillPtr MakeAction(std::uint16_t id, const char* actionName);
        // Tells the actor's skill-list listeners that the list changed, as the server's skill change
        // block does (here one removing an id no skill has), after skills were added or removed
        // directly.
        void AnnounceSkills();
        // The skill-bar message: three mouse ids, then five key ids.
        void SendSkillBar(const std::array<std::uint16_t, 8>& ids);
        // Sets the pools as the server's full state does: maxima through the stats, then the current values.
        void SetPools(Game::GameObject& object, std::int32_t life, std::int32_t lifeMax, std::int32_t mana = 0, std::int32_t manaMax = 0,
                      std::int32_t shield = 0, std::int32_t shieldMax = 0);
        // Tells the Life component's listeners of a change, as its frame update does.
        static void AnnounceLife(Game::GameObject& object);
        std::vector<Peers::InstanceClientMessage> Requests() { return RequestsOf(*this); }

        Game::GameObject* hero = nullptr;
    };

    // The item tests' world (item types and tables) with a connected session and no local player
    // until one is asked for.
    struct ItemHudData
    {
        // Items carry the client's "RenderItem" (their art and sounds).
        explicit ItemHudData(const Data::Testing::DataFiles& files);
        ItemsTest::ItemWorld items;
        std::unique_ptr<Items::RegisterClientItemKind> clientKind;
    };

    class ItemHudFixture : public ::testing::Test, public ItemHudData, public SessionTest::Harness, public HudScreen
    {
    protected:
        explicit ItemHudFixture(const Data::Testing::DataFiles& files = ItemHudDataFiles());
        // Adds an inventory to the own set, with items placed at the given cells.
        std::shared_ptr<Items::Inventory> AddInventory(std::uint32_t id, std::int32_t type, std::int32_t slot, std::int32_t width, std::int32_t height,
                                                       bool equipment = false);
        std::shared_ptr<Items::PlacedItem> Place(Items::Inventory& inventory, std::uint32_t itemId, const wchar_t* type, std::int32_t x, std::int32_t y);
        // An item at a cell, covering its size in cells.
        std::shared_ptr<Items::PlacedItem> PlaceItem(Items::Inventory& inventory, std::uint32_t itemId, std::unique_ptr<Items::Item> item,
                                                     std::int32_t x = 0, std::int32_t y = 0);
        // A sword, flask (21 charges) or ring read from its record with that art identity.
        static std::unique_ptr<Items::Item> ReadWithArt(const wchar_t* type, std::uint16_t identity);
        std::vector<Peers::InstanceClientMessage> Requests() { return RequestsOf(*this); }
        // Makes a character (Positioned, Stats, Life, Player) with 100 life and names it as the local player.
        Game::GameObject& AddLocalPlayer();

        std::unique_ptr<Game::RegisterObjectKind> objectKind;
        std::unique_ptr<Game::ReplicatedComponentFactories> replicated;
    };
    // The item tests' world with the sample in-game content and named colours.
    Data::Testing::DataFiles SampleItemHudDataFiles();
    struct SampleItemHudFixture : ItemHudFixture
    {
        SampleItemHudFixture() : ItemHudFixture(SampleItemHudDataFiles()) {}
    };

    // The gem world with a worn body armour inventory (id 21, slot 1).
    class GemHudFixture : public ItemHudFixture
    {
    protected:
        GemHudFixture();
        // The same over other game data (GemDataFiles with changes).
        explicit GemHudFixture(const Data::Testing::DataFiles& files);
        // A body armour with gems of the given experience in its first sockets.
        std::shared_ptr<Items::PlacedItem> Armour(std::uint32_t itemId, std::vector<std::uint32_t> experience);
        static Items::SkillGem& Gem(Items::PlacedItem& placed, std::size_t socket);
        std::shared_ptr<Items::Inventory> armour;
    };
}
