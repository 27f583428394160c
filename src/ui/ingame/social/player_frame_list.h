#pragma once
// The column of small frames of the other players that matter to the local player: in an ordinary
// area the party members who are present, in a team instance every player of the local player's
// team. It follows players entering and leaving the area and the session's party changes, keeps the
// frames sorted by name and never shows the local player.

#include <cstdint>
#include <string>
#include <vector>

#include "game/object_registry.h"
#include "session/instance_session.h"
#include "ui/controls/standard/frame.h"

namespace Game::Components
{
    class Player;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::InGame
{
    class LocalPlayerFrame;

    class PlayerFrameList : public Standard::Frame, private Game::GameObjectListener
    {
    public:
        enum Mode : std::int32_t
        {
            kPartyMode = 0,
            kTeamMode = 1,
        };
        static constexpr float kFrameMargin = 5.0f;

        PlayerFrameList();
        ~PlayerFrameList() override;
        PlayerFrameList(const PlayerFrameList&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }

        void Rebuild();
        void AddPlayer(Game::Components::Player& player);
        void RemovePlayer(const Game::Components::Player& player);
        // In team mode the column follows team changes here.
        void Update(float totalTime, float elapsed) override;
        static bool HasPlayerComponent(const Game::GameObject& object);

        std::int32_t GetMode() const { return mode_; }
        Layout::LayoutFrame& GetColumn() const { return *column_; }
        // The names of the players with a frame, top to bottom.
        std::vector<std::wstring> GetNames() const;

    private:
        struct Entry
        {
            // By id: the object may go before the frame does.
            std::uint32_t objectId;
            std::wstring name;
            LocalPlayerFrame* frame;
        };

        void OnObjectAdded(Game::GameObject& object) override;
        void OnObjectRemoved(Game::GameObject& object) override;
        void OnPartyChanged(Sessions::InstanceSession&);
        void RemoveAll();
        void RemoveAt(std::size_t index);
        void FitColumn();
        Game::GameObject* Find(std::uint32_t id) const;
        // The local player's team number; -1 without a local player.
        std::int32_t LocalTeam() const;
        void Listen(bool listen);

        Sessions::InstanceSession* session_ = nullptr;
        Layout::LayoutFrame* column_ = nullptr;
        std::int32_t mode_ = kPartyMode;
        std::vector<Entry> entries_;
    };
}
