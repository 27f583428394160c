#pragma once
// The client's connection to one instance server: connects on a worker, sends EnterInstance in
// clear and enciphers everything after it, keeps the connection alive, turns each server message
// into state and events, sends the player's requests, and keeps the players, party and area lists
// the panels read. Everything runs on the main thread except the connect worker.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/row_reference.h"
#include "world/components/actor.h"
#include "game/components/player.h"
#include "game/object_registry.h"
#include "items/inventory_set.h"
#include "network/connect_worker.h"
#include "network/key_exchange.h"
#include "network/packet.h"
#include "network/shared_records.h"
#include "session/instance_messages.h"
#include "stats/passive_skill_allocation.h"
#include "utility/event.h"

namespace Client
{
    class ClientWorld;
}

namespace Game
{
    class GameObject;
    class GameObjectPacketHandler;
    namespace Components
    {
        class NPC;
        class Player;
    }
}

namespace Sessions
{
    struct InstanceDetails
    {
        std::vector<Network::SocketAddressRecord> addresses;
        std::uint32_t ticket = 0;
        std::wstring characterName;
        Data::RowReference area;
        Network::KeyBlock keyBlock{};
    };

    // The address the session connects to: the first IPv4 record, else the first record.
    const Network::SocketAddressRecord& ChooseAddress(const std::vector<Network::SocketAddressRecord>& addresses);

    using PlayerInfo = PlayerRecord;

    struct PartyInfo
    {
        struct Member
        {
            // 0 leader, 1 invited, 2 member, 3 none.
            std::uint8_t role = 3;
            std::wstring accountName;
            // Whether the player map held the account when the party was built.
            bool known = false;
        };
        std::uint32_t partyId = 0;
        std::wstring firstText;
        std::wstring text;
        std::wstring leader;
        std::uint8_t role = 3;
        std::vector<Member> members;
    };

    // A member state byte of PartyInfo as a role: 2 leader (0), 0 invited (1), 1 member (2), else 3.
    std::uint8_t RoleOfMemberState(std::uint8_t state);

    class InstanceSession : public Network::PacketHandler, public Game::GameObjectListener, private Game::ActorListener,
                            private Game::PlayerListener
    {
    public:
        enum class State
        {
            Connecting = 0,
            Disconnected = 1,
            Connected = 2,
            InWorld = 3,
        };

        struct FriendFlags
        {
            std::uint8_t isFriend = 0;
            std::uint8_t second = 0;
        };

        struct OtherPlayer
        {
            Game::Components::Player* player = nullptr;
            std::uint8_t inMyParty = 0;
        };

        // Milliseconds of a monotonic clock; tests give their own.
        using Clock = std::function<std::uint64_t()>;

        static constexpr std::uint64_t KeepAliveAnsweredInterval = 500;
        static constexpr std::uint64_t KeepAliveUnansweredInterval = 2000;
        static constexpr std::uint64_t StashSelectionInterval = 200;
        static constexpr std::uint64_t OutOfSyncDecayInterval = 5000;
        static constexpr std::uint32_t LogoutCountdownSeconds = 5;
        static constexpr std::uint8_t ConnectionClosedCode = 15;

        // Starts connecting at once. Throws std::runtime_error for an empty address list or an
        // address family that has no text form.
        InstanceSession(Client::ClientWorld& world, const InstanceDetails& details, Clock clock = {});
        ~InstanceSession() override;
        InstanceSession(const InstanceSession&) = delete;
        InstanceSession& operator=(const InstanceSession&) = delete;

        // Once per frame: now in milliseconds, elapsed since the previous update. Protocol failures
        // (Network::DeserialisationFailure, unknown areas) leave it to the caller.
        void Update(std::uint64_t now, std::uint64_t elapsed);
        void HandlePacket(Network::TcpStream& stream, std::unique_ptr<Network::Packet> packet) override;

        State GetState() const { return state_; }
        const std::wstring& GetDisconnectText() const { return disconnectText_; }
        const std::wstring& GetInstanceText() const { return instanceText_; }
        // The area asks for the logout countdown before the player may leave.
        bool NeedsLogoutCountdown() const { return logoutCountdown_ != 0; }
        // The stream panels write their own messages into (null until connected).
        Network::TcpStream* GetStream() const { return stream_.get(); }
        std::uint32_t GetRoundTripTime() const { return roundTripTime_; }
        std::uint64_t GetLastKeepAliveTime() const { return lastKeepAlive_; }
        bool IsKeepAliveOutstanding() const { return keepAliveOutstanding_; }
        // The key material still held: zeros once the cipher pair is installed.
        const Network::KeyBlock& GetPendingKeyBlock() const { return keyBlock_; }
        std::uint8_t GetActiveWeaponSet() const { return weaponSet_; }
        // Whether the instance is a team instance (the player frames then show the local player's
        // team rather than the party). No server message carries it yet, so it stays false unless set.
        bool IsTeamInstance() const { return teamInstance_; }
        void SetTeamInstance(bool teamInstance) { teamInstance_ = teamInstance; }
        const std::wstring& GetStatusMessage() const { return statusMessage_; }
        const std::vector<StashTabRecord>& GetStashTabs() const { return stashTabs_; }
        const std::array<std::uint8_t, 16>& GetSkillBar() const { return skillBar_; }
        Items::InventorySet& GetOwnInventories() { return ownInventories_; }
        Items::InventorySet& GetOtherInventories() { return otherInventories_; }
        std::uint32_t GetLocalPlayerId() const { return localPlayerId_; }
        // The area world the session fills.
        Client::ClientWorld& GetWorld() const { return *world_; }
        // The league of the character, as the in-game state knows it from the character list.
        const std::wstring& GetLeagueName() const { return leagueName_; }
        void SetLeagueName(const std::wstring& name) { leagueName_ = name; }
        // The local player's "Actor", null until LocalPlayerInfo names it.
        Game::Components::Actor* GetLocalActor() const { return localActor_; }
        // The ground target in world units, kept current by the in-game state.
        void SetGroundTarget(float x, float y) { groundTarget_ = {x, y}; }
        // The value the local player's "Player" component keeps from its full state; 0 before the
        // local player is known.
        std::uint32_t GetLocalPlayerComponentValue() const;
        // The character's passive skill allocation as the server last sent it. The passive tree
        // loads with the first use.
        Skills::PassiveSkillAllocation& GetPassiveSkillAllocation();

        // ---- the sends of the in-game state and the panels
        void SendLogout();
        void SendCancelLogout();
        void SendChatItemLink(std::uint32_t linkIndex, std::uint32_t inventoryId, std::uint32_t itemId, std::uint8_t ownSet);
        void SendPickUpItem(std::uint32_t inventoryId, std::uint32_t itemId);
        void SendStackItem(std::uint32_t inventoryId, std::uint32_t itemId);
        // The cursor's item into the inventory at that cell (free, or in place of the one item there).
        void SendPlaceCursorItem(std::uint32_t inventoryId, std::uint32_t x, std::uint32_t y);
        void SendUnsocketGem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket);
        void SendSocketGem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket);
        // An item the client alone holds, taken from a window's offer, into a cell or a socket; the
        // offer index names the offer it was taken from.
        void SendPlaceOfferItem(std::uint32_t itemId, std::uint32_t inventoryId, std::uint32_t x, std::uint32_t y, std::uint8_t offerIndex);
        void SendSocketOfferGem(std::uint32_t gemId, std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket, std::uint8_t offerIndex);
        // Into the own trade offer; cell (255, 255) is any free cell.
        void SendPlaceTradeItem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint8_t x, std::uint8_t y);
        void SendDropCursorItem();
        bool SendUseItem(std::uint32_t inventoryId, std::uint32_t itemId);
        // False when refused (in a town, or while the local player's life is 0 or less).
        bool SendUseFlask(std::uint32_t slot);
        void SendUseItemOnItem(std::uint32_t usedInventoryId, std::uint32_t usedItemId, std::uint32_t targetInventoryId, std::uint32_t targetItemId);
        void SendWaypointTravel(std::uint32_t waypoint, std::uint32_t mapValue, std::uint8_t ctrl);
        void SendAddFriend(const std::wstring& name);
        void SendRemoveFriend(const std::wstring& name);
        void SendAcceptFriend(const std::wstring& name);
        void SendIgnore(const std::wstring& name);
        void SendPartyInvite(const std::wstring& name);
        void SendPartyKick(const std::wstring& name);
        void SendJoinParty(std::uint32_t partyId);
        void SendLeaveParty(std::uint32_t partyId);
        void SendCancelBuff(std::uint32_t buffId);
        void SendSplitStack(std::uint32_t inventoryId, std::uint32_t amount, std::uint32_t itemId);
        void SendAllocatePassive(std::uint32_t node);
        void SendRefundPassive(std::uint32_t node);
        void SendRespawn();
        void SendSetSkillBarSlot(std::uint8_t slot, std::uint16_t skillId);
        void SendNpcTalkChoice(std::uint8_t choice);
        void SendEndInteraction();
        void SendChooseInstance(std::uint8_t index);
        void SendVote(std::uint8_t vote);
        void SendActivateMapDevice();
        void SendRequestPublicPartyList();
        void SendReport(const std::array<std::uint8_t, 32>& block, std::uint8_t reason, const std::wstring& text);
        void SendAcceptTradeRequest(std::uint32_t tradeId);
        void SendCancelTrade(std::uint32_t tradeId);
        void SendPickUpTradeItem(std::uint32_t itemId);
        void SendAcceptTrade(std::uint32_t value);
        void SendCancelTradeAccept();
        void SendStatusMessage(const std::wstring& text);
        void SendRenameStashTab(std::uint16_t index, const std::wstring& name);
        // Both keep the new value in the stash tab record of that index (when there is one) first.
        void SendReorderStashTab(std::uint16_t index, std::uint16_t position);
        void SendStashTabColour(std::uint16_t index, std::uint32_t colour);
        void SendMoveItemToStash(std::uint32_t itemId, std::uint16_t tab);
        void SendMoveItemFromStash(std::uint32_t itemId, std::uint16_t tab);
        void SendReclaimCosmeticEffects(std::uint32_t inventoryId, std::uint32_t itemId);
        void SendPartyDescription(const std::wstring& text);
        // Marks the socketed gem's level-up as dismissed and sends it; nothing for an inventory, item
        // or socket the own set does not hold.
        void SendDismissGemLevelUp(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket);
        void SendLevelUpGem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket);
        void SendPublicPartyRequest(std::uint32_t partyId);
        void SendSwapWeaponSet();
        void SendJoinPvPMatch(std::uint16_t match);
        // Asks to be taken out of the PvP queue; the server answers with the queue-left message.
        void SendLeavePvPQueue();
        void SendTradeRequest(std::uint32_t objectId);
        // The latest selection goes out with the next update at least 200 ms after the previous one.
        void SelectStashTab(std::uint16_t index) { pendingStashTab_ = index; }

        // ---- skills through the local actor: nothing in a town or before the local player is
        // known. Skill id 0 is the actor's "Melee" skill. The actor's listener sends the message;
        // SkillUsed follows.
        void UseSkillOnTarget(std::uint16_t skillId, Game::GameObject& target, std::uint8_t flags);
        void UseSkillAtLocation(std::uint16_t skillId, Utility::Point location, std::uint8_t flags = 0);
        // Starts "Interaction" on the object; SkillUsed when the actor accepted it.
        void InteractWithObject(Game::GameObject& object, std::uint8_t flags);

        // ---- chat commands
        void HandleChatCommand(const std::wstring& line, const std::vector<std::uint32_t>& itemIds);
        void SendChatCommandLine(const std::wstring& line) { HandleChatCommand(line, {}); }

        // ---- players, parties, area lists
        using PlayerMap = std::unordered_map<std::wstring, PlayerInfo>;
        const PlayerMap& GetPlayers() const { return players_; }
        // The record keyed exactly by the account name, or null.
        const PlayerInfo* FindPlayer(const std::wstring& accountName) const;
        // The record whose account name, or character name, equals the name once both are
        // lower-cased; null when none does.
        const PlayerInfo* FindPlayerByAccountName(const std::wstring& name) const;
        const PlayerInfo* FindPlayerByCharacterName(const std::wstring& name) const;
        const std::wstring* FindAccountName(const std::wstring& name) const;
        const std::wstring* FindAccountByCharacterName(const std::wstring& name) const;
        // The listed other player whose name equals, unit by unit after lower-casing, or null.
        const OtherPlayer* FindPlayerInAreaByName(const std::wstring& name) const;
        const PartyInfo& GetCurrentParty() const { return currentParty_; }
        const std::vector<PartyInfo>& GetInvitations() const { return invitations_; }
        void SetCurrentParty(const PartyInfo& party);
        std::uint32_t GetPublicPartyRequest() const { return publicPartyRequest_; }
        // Friends and friend invitations by account name, in the order of the names' UTF-16 units.
        struct Utf16Less
        {
            bool operator()(const std::wstring& a, const std::wstring& b) const;
        };
        using FriendMap = std::map<std::wstring, FriendFlags, Utf16Less>;
        const FriendMap& GetFriends() const { return friends_; }
        // The moderator byte of the instance's initial message.
        bool IsModerator() const { return moderator_ != 0; }
        const std::vector<OtherPlayer>& GetOtherPlayers() const { return otherPlayers_; }
        const std::vector<Game::Components::NPC*>& GetMarkedNpcs() const { return markedNpcs_; }
        const std::vector<Game::GameObject*>& GetPortals() const { return portalObjects_; }

        void OnObjectAdded(Game::GameObject& object) override;
        void OnObjectRemoved(Game::GameObject& object) override;

        // ---- events
        Utility::Event<const std::wstring&> Disconnected;
        Utility::Event<> EnteredArea;
        Utility::Event<const InstanceDetails&> InstanceTransfer;
        Utility::Event<std::uint32_t> LogoutCountdownStarted;
        Utility::Event<const std::wstring&, const std::wstring&, const Items::ItemEntryList&, std::uint8_t> ChatReceived;
        Utility::Event<> PlayerDiedReceived;
        Utility::Event<> WorldPanelRequested, StashPanelRequested, PanelRequested2, SocialPanelRequested, MapDevicePanelRequested;
        Utility::Event<> SkillUsed;
        Utility::Event<Game::GameObject&, const Data::RowReference&> NpcTalkStarted;
        Utility::Event<> NpcTalkEnded;
        Utility::Event<std::uint32_t> OpenRewardWindowReceived;
        Utility::Event<const std::vector<std::uint32_t>&> OpenPurchaseWindowReceived;
        Utility::Event<const Data::RowReference&, const std::vector<InstanceListEntry>&> InstanceListReceived;
        Utility::Event<const Data::RowReference&> AreaChangeNoticeReceived;
        Utility::Event<> Message113Received;
        Utility::Event<const Items::Item&, std::uint32_t, std::uint32_t> GemReadyToLevel, GemExperienceChanged;
        Utility::Event<std::uint8_t> WeaponSetChanged;
        Utility::Event<std::uint16_t> ServerFrameTimeReceived;
        Utility::Event<std::uint32_t, const std::array<std::uint8_t, 24>&, std::uint32_t> WorldMapStateReceived;
        Utility::Event<const std::vector<PublicPartyRecord>&> PublicPartyListReceived;
        Utility::Event<const Server::TradeState&> TradeState;
        Utility::Event<std::uint32_t, std::uint8_t> TradeClosed;
        Utility::Event<const Server::VoteState&> VoteStateReceived;
        Utility::Event<std::uint16_t> StashTabChanged;
        Utility::Event<> Message101Received;
        Utility::Event<const std::wstring&, std::uint8_t> PvPQueueJoined;
        Utility::Event<> PvPQueueCancelled;
        Utility::Event<const std::vector<PvPMatchRecord>&> PvPMatchList;
        Utility::Event<std::uint8_t, std::uint32_t, std::uint16_t, const std::vector<std::uint16_t>&> PvPRoundState;
        Utility::Event<const Server::PvPScore&> PvPScore;
        Utility::Event<std::wstring&> BugReportKeyRequested;
        Utility::Event<const std::array<std::uint8_t, 6>&, const std::array<std::uint8_t, 10>&> SkillBarReceived;
        // Social state.
        Utility::Event<const PlayerInfo&, const PlayerInfo&> PlayerInfoChanged;
        Utility::Event<const PlayerInfo&> PlayerRemoved;
        Utility::Event<InstanceSession&> PartyChanged, PartyListChanged, PartyJoined, PartyLeft;
        Utility::Event<const PartyInfo&> PartyInvitationReceived, PublicPartyRequestAnswered;
        Utility::Event<const PlayerInfo*> PartyMemberChanged;
        // The same change with the member's role now: 0 leader, 1 invited, 2 member, 3 gone.
        Utility::Event<const PlayerInfo*, std::uint8_t> PartyMemberRoleChanged;
        Utility::Event<> PublicPartyRequestEnded;
        Utility::Event<const std::wstring&, std::uint8_t, std::uint8_t> SocialListEntryChanged;
        Utility::Event<const std::wstring&> SocialListEntryRemoved;

    private:
        class Receiver : public Network::PacketReceiver
        {
        public:
            using PacketReceiver::PacketReceiver;
            std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
            {
                return CreateInstancePacket(id, stream);
            }
        };

        struct Timer
        {
            std::int64_t remaining;
            std::function<void()> action;
        };

        void StartConnection(std::unique_ptr<Network::TcpStream> stream);
        void DisconnectWithCode(std::uint8_t code);
        void Send(const Network::Packet& message);
        void ShowLocalLine(const std::wstring& text, std::uint8_t channel);
        void OnWorldText(const std::wstring& text, const std::wstring& speaker, std::uint32_t delay);
        void OnNpcFlagChanged(Game::Components::NPC& npc);
        void OnLevelChanged(std::uint32_t level) override;
        // The local actor started an action: sequence numbers with bit 15 set are the server's and
        // are not sent; with a target, SkillOnTarget; without, SkillAtLocation at the ground target
        // in grid cells (truncated toward zero), which the action takes as its target position.
        void OnActionStarted(Actions::Action& action) override;
        void ForgetLocalPlayer();
        bool MayUseSkills() const;

        void HandleEnterArea(const Server::EnterArea& message);
        void HandleMonsterVarieties(const Server::AreaMonsterVarieties& message);
        void HandleLocalPlayerInfo(const Server::LocalPlayerInfo& message);
        void HandleInstanceTransfer(const Server::InstanceTransfer& message);
        void HandleNpcTalk(const Server::NpcTalk& message);
        void AddGemExperience(std::uint32_t amount);
        void HandlePlayerInfo(const PlayerRecord& record);
        void HandlePlayerRemoved(const std::wstring& accountName);
        void HandlePartyInfo(const Server::PartyInfo& message);
        void HandlePartyRemoved(std::uint32_t partyId);
        void HandleSocialListEntry(const Server::SocialListEntry& message);
        bool IsInMyParty(const Game::Components::Player& player) const;

        Client::ClientWorld* world_;
        Clock clock_;
        Receiver receiver_{this};
        Network::PacketReceiverList receivers_;
        std::unique_ptr<Game::GameObjectPacketHandler> objectReceiver_;
        std::unique_ptr<Network::TcpStream> stream_;
        std::unique_ptr<Network::ConnectWorker> connectWorker_;
        std::wstring pendingCharacterName_;
        std::uint32_t pendingTicket_ = 0;
        Network::KeyBlock keyBlock_{};

        State state_ = State::Disconnected;
        bool disconnectedThisUpdate_ = false;
        // Inside Update: a logout made then (by a subscriber or a timer) is announced by
        // Disconnected at the end of that update, as any other disconnection found there.
        bool updating_ = false;
        std::wstring disconnectText_;
        std::wstring instanceText_;
        std::uint8_t logoutCountdown_ = 0;

        std::uint64_t lastKeepAlive_ = 0;
        bool keepAliveOutstanding_ = false;
        std::uint32_t roundTripTime_ = 0;
        std::uint64_t lastOutOfSyncDecay_ = 0;

        std::vector<StashTabRecord> stashTabs_;
        std::uint16_t pendingStashTab_ = 0xFFFF;
        std::uint64_t nextStashSelection_ = 0;

        PlayerMap players_{8};
        PartyInfo currentParty_;
        std::vector<PartyInfo> invitations_;
        std::uint32_t publicPartyRequest_ = 0;
        FriendMap friends_;
        std::vector<OtherPlayer> otherPlayers_;
        std::vector<Game::Components::NPC*> markedNpcs_;
        std::vector<Game::Components::NPC*> npcs_;
        std::vector<Game::GameObject*> portalObjects_;
        std::wstring statusMessage_;
        std::wstring leagueName_;

        std::uint32_t localPlayerId_ = 0;
        bool localPlayerKnown_ = false;
        Game::Components::Player* localPlayer_ = nullptr;
        Game::Components::Actor* localActor_ = nullptr;
        // The local character's object: the owner its own inventory set checks requirements against.
        Game::GameObject* localCharacter_ = nullptr;
        std::array<float, 2> groundTarget_{};
        std::uint8_t weaponSet_ = 0;
        bool teamInstance_ = false;
        std::uint8_t moderator_ = 0;
        std::uint32_t level_ = 0;
        std::unique_ptr<Skills::PassiveSkillAllocation> passives_;

        Items::InventorySet ownInventories_{0};
        Items::InventorySet otherInventories_{1};
        std::vector<Game::GameObjectTypeHandle> monsterTypes_;
        std::array<std::uint8_t, 16> skillBar_{};
        std::vector<Timer> timers_;
    };
}
