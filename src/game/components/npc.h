#pragma once
// The "NPC" component of the characters a player can talk to: two replicated flags (available,
// marker), their events, and which talks of the NPC are open to a player.

#include <cstdint>
#include <functional>
#include <vector>

#include "data/row_reference.h"
#include "object_model/component.h"
#include "utility/event.h"

namespace Game::Components
{
    class Player;

    class NPCType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override;
        // Keeps the NPC's row of Data/NPCs.dat and gives the owner type's Animated type the row's
        // animated-object type.
        void SetNPCRow(Data::RowReference row);

        Data::RowReference npcRow;
        bool markerEnabled = true;
    };

    class NPC : public NetworkedComponent
    {
    public:
        NPC(Object& owner, const NPCType& type) : NetworkedComponent(owner), marker(type.markerEnabled ? 1 : 0), type_(&type) {}

        void WriteState(Network::TcpStream& stream) override;
        void ReadState(Network::TcpStream& stream) override;
        void WriteChanges(Network::TcpStream& stream) override { WriteState(stream); }
        void ReadChanges(Network::TcpStream& stream) override;

        bool IsUnavailable() const;
        const Data::RowReference& GetNpcRow() const;
        // The open talks in index order (empty while unavailable). Talks are the NPCTalk rows of the
        // NPC's row, indices from 0 to the first missing one.
        std::vector<Data::RowReference> GetAvailableTalks(const Player& player) const;
        // The same for hostile rows: a flag outside 1 to 512 in a talk's lists counts as clear
        // instead of throwing, and `badFlag` hears of each such talk once.
        std::vector<Data::RowReference> GetAvailableTalks(const Player& player, const std::function<void(const Data::RowReference&)>& badFlag) const;
        bool IsTalkOpen(const Data::RowReference& talk, const Player& player) const;
        // The first open talk with a quest flag of its own (not 485) that the player has not yet
        // set at the current difficulty; the null reference when there is none. A flag outside 1 to
        // 512 throws std::out_of_range.
        Data::RowReference FindFirstNewTalk(const Player& player) const;

        Utility::Event<NPC&> MarkerChangedEvent;
        Utility::Event<NPC&> BecameUnavailableEvent;
        std::uint8_t available = 1;
        std::uint8_t marker;

    private:
        // With badFlag null a flag outside 1 to 512 throws; otherwise it counts as clear and sets it.
        bool IsTalkOpen(const Data::RowReference& talk, const Player& player, bool* badFlag) const;
        std::vector<Data::RowReference> CollectTalks(const Player& player, const std::function<void(const Data::RowReference&)>* badFlag) const;

        const NPCType* type_;
    };
}
