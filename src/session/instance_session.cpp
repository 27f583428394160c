/*
 * Runs the client's side of one connection to an instance server, from the background connect to
 * the disconnect. Update is the pump: it takes over the finished connection, receives and
 * dispatches packets, then advances the world, timers, keep-alives and delayed sends. HandlePacket
 * turns server messages into session state and events, and the Send methods write client messages
 * at once on the same stream. The state goes from Connecting to Connected, and to InWorld when the
 * server names the local player's object. Callbacks from the world's registry keep the lists of
 * players, NPCs and portals in step.
 */
#include "session/instance_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "utility/hash_name.h"
#include "data/monster_world_tables.h"
#include "data/constants_talk_tables.h"
#include "data/realm_tables.h"
#include "game/components/life.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "game/game_object_packet_handler.h"
#include "game/game_object_register.h"
#include "items/inventory.h"
#include "items/inventory_messages.h"
#include "items/item.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "session/current_area_info.h"
#include "client_world/client_world.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "utility/text.h"

namespace Sessions
{
    using namespace Network;

    namespace
    {
        // Deduces the wire layout from the arguments: their order is the field order and their
        // types the widths. SendVote's std::uint8_t gives the id plus 1 byte, while three
        // std::uint32_t as in SendPlaceCursorItem give 1 + 12 = 13 bytes. Hence the explicit
        // std::uint8_t{0} at some calls: a bare 0 would be deduced as int and change the layout.
        template <typename... T>
        ClientMessage<T...> Make(std::uint8_t id, T... values)
        {
            return ClientMessage<T...>(id, std::move(values)...);
        }

        // The default clock. It is monotonic, so the differences taken for keep-alives and the
        // round trip do not jump when the system time is set.
        std::uint64_t SteadyMilliseconds()
        {
            return static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
        }

        // "UNSPECIFIED", "a.b.c.d:port" or "[XX:XX:...]:port" (the sixteen bytes).
        std::wstring AddressText(const SocketAddressRecord& address)
        {
            std::wostringstream text;
            switch (address.Family())
            {
            case 0: return L"UNSPECIFIED";
            case SocketAddressRecord::FamilyIPv4:
                for (int i = 0; i < 4; ++i)
                    text << (i ? L"." : L"") << static_cast<unsigned>(address.bytes[4 + i]);
                text << L":" << address.Port();
                return text.str();
            case SocketAddressRecord::FamilyIPv6:
                text << L"[" << std::uppercase << std::hex << std::setfill(L'0');
                for (int i = 0; i < 16; ++i)
                    text << (i ? L":" : L"") << std::setw(2) << static_cast<unsigned>(address.bytes[8 + i]);
                // Back to decimal for the port, which would otherwise come out in hex: 8080 as
                // 1F90.
                text << std::dec << L"]:" << address.Port();
                return text.str();
            default: throw std::runtime_error("Unsupported SockAddr type when serialising address");
            }
        }

        // The host to connect to. An IPv6 address is given in its standard form (eight groups of
        // two bytes): the logged form of single bytes joined by colons would not resolve.
        std::string HostText(const SocketAddressRecord& address)
        {
            std::ostringstream text;
            if (address.Family() == SocketAddressRecord::FamilyIPv4)
            {
                for (int i = 0; i < 4; ++i)
                    text << (i ? "." : "") << static_cast<unsigned>(address.bytes[4 + i]);
                return text.str();
            }
            if (address.Family() == SocketAddressRecord::FamilyIPv6)
            {
                text << std::hex;
                // Joins two bytes, the first as the high one, into a group without leading zeros:
                // 0x0D and 0xB8 give db8. The standard form allows groups to be shortened like
                // this.
                for (int i = 0; i < 8; ++i)
                    text << (i ? ":" : "") << ((address.bytes[8 + 2 * i] << 8) | address.bytes[9 + 2 * i]);
                return text.str();
            }
            return "UNSPECIFIED";
        }

        bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b)
        {
            if (a.size() != b.size())
                return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
                    return false;
            return true;
        }

        // A line shorter than the literal does not match. Several commands are tested with their
        // trailing space, so "/invite" without one is not that command and goes out as chat.
        bool StartsWith(const std::wstring& line, const wchar_t* literal)
        {
            return line.compare(0, std::wcslen(literal), literal) == 0 && line.size() >= std::wcslen(literal);
        }

        Data::RowReference FindArea(std::uint32_t hash) { return Data::FindRowByNumericKey(Data::GetWorldAreasTable(), hash); }

        // An action key, not a skill id: FindSkillIdByActionKey translates it for the local actor,
        // whereas kInteraction below is used as a skill id directly.
        constexpr std::uint16_t kMelee = Actions::HashName("Melee");
        // Skill ids of the interaction: the name key masked to 14 bits.
        constexpr std::uint16_t kInteraction = Actions::HashName("Interaction") & 0x3FFF;
    }

    // Takes the first IPv4 address wherever it stands, so a list of one IPv6 and then one IPv4
    // address gives the second; with no IPv4 the first entry is taken. The result refers into the
    // caller's vector and must not outlive it.
    const SocketAddressRecord& ChooseAddress(const std::vector<SocketAddressRecord>& addresses)
    {
        if (addresses.empty())
            throw std::runtime_error("Instance details name no address");
        for (const SocketAddressRecord& address : addresses)
            if (address.Family() == SocketAddressRecord::FamilyIPv4)
                return address;
        return addresses.front();
    }

    // Maps a member state from the wire to the session's role: 0 leader, 1 invited, 2 member, 3
    // not in the party. HandlePartyInfo and IsInMyParty work with the roles, which must not be
    // mixed up with the states: state 0 is role 1 and state 2 is role 0.
    std::uint8_t RoleOfMemberState(std::uint8_t state)
    {
        switch (state)
        {
        case 2: return 0;
        case 0: return 1;
        case 1: return 2;
        default: return 3;
        }
    }

    // Starts the connect in a worker and leaves the state at Connecting; name, ticket and key are
    // kept until StartConnection can use them. The world learns of the session last: if the choice
    // of address throws, the destructor does not run, and a listener registered earlier would stay
    // behind as a dangling pointer.
    InstanceSession::InstanceSession(Client::ClientWorld& world, const InstanceDetails& details, Clock clock)
        : world_(&world), clock_(clock ? std::move(clock) : Clock(SteadyMilliseconds))
    {
        AddPacketReceiver(&receiver_, receivers_);
        pendingCharacterName_ = details.characterName;
        pendingTicket_ = details.ticket;
        keyBlock_ = details.keyBlock;
        const SocketAddressRecord& address = ChooseAddress(details.addresses);
        LOG_INFO(L"Connecting to instance server at " << AddressText(address));
        state_ = State::Connecting;
        connectWorker_ = std::make_unique<ConnectWorker>(HostText(address), std::to_string(address.Port()));
        world_->GetRegistry().AddListener(this);
        world_->TextEvent.Subscribe(this, &InstanceSession::OnWorldText);
    }

    // Undoes the registrations before the members go, since the world, the actor and the NPCs
    // would otherwise call a session that no longer exists.
    InstanceSession::~InstanceSession()
    {
        ForgetLocalPlayer();
        world_->GetRegistry().RemoveListener(this);
        world_->TextEvent.Unsubscribe(this, &InstanceSession::OnWorldText);
        // The area's NPCs outlive the session: take the subscriptions back.
        for (Game::Components::NPC* npc : npcs_)
            npc->MarkerChangedEvent.Unsubscribe(this, &InstanceSession::OnNpcFlagChanged);
        stream_.reset();
        connectWorker_.reset();
    }

    // Does one pass, with elapsed in milliseconds. The parameter now serves the delayed tab choice
    // alone, while keep-alives and the out-of-sync decay use clock_; the two may count from
    // different starting points and must not be mixed.
    void InstanceSession::Update(std::uint64_t now, std::uint64_t elapsed)
    {
        struct Updating
        {
            bool& flag;
            // Members are initialised in the order they are declared, so before takes the old
            // value ahead of the constructor body setting the flag. A nested Update then leaves
            // the flag true for the outer one instead of clearing it.
            const bool before = flag;
            explicit Updating(bool& f) : flag(f) { flag = true; }
            ~Updating() { flag = before; }
        } updating{updating_};
        if (connectWorker_ && connectWorker_->IsFinished())
        {
            std::unique_ptr<TcpStream> stream = connectWorker_->TakeStream();
            connectWorker_.reset();
            // A logout while the connection was being made keeps the session disconnected: the
            // new connection is closed unused.
            if (state_ == State::Disconnected)
                stream.reset();
            else if (stream)
                StartConnection(std::move(stream));
            else
            {
                state_ = State::Disconnected;
                disconnectText_ = L"Failed to connect to instance";
            }
        }
        // There is no stream yet while connecting, and after a disconnect nothing more is received
        // or simulated.
        if (state_ == State::Connecting || state_ == State::Disconnected)
            return;

        // Packets are handled before the world advances, so this update already simulates what
        // they brought. Handling can change state_, which is why it is tested again below.
        stream_->Receive();
        ReceivePackets(*stream_, receivers_);

        if (state_ == State::InWorld)
        {
            world_->Update(static_cast<float>(static_cast<double>(elapsed) * 0.001));
            for (std::size_t i = 0; i < timers_.size();)
            {
                // A timer whose remainder equals elapsed fires now: with 16 left and 16 elapsed it
                // is not kept waiting. Timers run down in the state InWorld alone.
                if (timers_[i].remaining > static_cast<std::int64_t>(elapsed))
                {
                    timers_[i].remaining -= static_cast<std::int64_t>(elapsed);
                    ++i;
                    continue;
                }
                // The action may add timers: take it out first.
                std::function<void()> action = std::move(timers_[i].action);
                // The next timer moves into index i, so i stays as it is.
                timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
                action();
            }
        }

        const std::uint64_t current = clock_();
        if (state_ == State::InWorld)
        {
            // After an answer the next keep-alive waits KeepAliveAnsweredInterval, without one
            // KeepAliveUnansweredInterval. lastKeepAlive_ is the time of sending and serves both
            // this test and the round trip time, which is measured when message 9 comes in.
            const std::uint64_t since = current - lastKeepAlive_;
            if ((keepAliveOutstanding_ && since >= KeepAliveUnansweredInterval) || (!keepAliveOutstanding_ && since >= KeepAliveAnsweredInterval))
            {
                Send(Make(ClientId::KeepAlive));
                keepAliveOutstanding_ = true;
                lastKeepAlive_ = current;
            }
        }

        // Out of sync: the actor began more performances than the server has ended.
        if (localActor_ != nullptr)
        {
            // A count of 4 triggers it. The count is cleared first so that the next update does
            // not send the command again, and "/oos" matches none of the commands in
            // HandleChatCommand, so it reaches the server as a chat line.
            if (localActor_->GetLocallyBegunCount() > 3)
            {
                localActor_->SetLocallyBegunCount(0);
                HandleChatCommand(L"/oos", {});
            }
            // Takes one off per interval, so isolated mismatches fade and several close together
            // reach the limit.
            if (current - lastOutOfSyncDecay_ >= OutOfSyncDecayInterval)
            {
                lastOutOfSyncDecay_ = current;
                if (localActor_ != nullptr && localActor_->GetLocallyBegunCount() != 0)
                    localActor_->SetLocallyBegunCount(static_cast<std::uint16_t>(localActor_->GetLocallyBegunCount() - 1));
            }
        }

        if (disconnectedThisUpdate_)
        {
            // Raised here and not where the packet was handled, so listeners do not run in the
            // middle of ReceivePackets. The flag is cleared first so that the event comes once,
            // and the text is copied so that a listener which changes the member does not change
            // what is being reported.
            disconnectedThisUpdate_ = false;
            const std::wstring text = disconnectText_;
            Disconnected.Raise(text);
            return;
        }

        // Sends at most one tab choice per StashSelectionInterval. There is a single slot, so a
        // newer choice made while waiting replaces the older one; 0xFFFF means that none is
        // waiting.
        if (state_ == State::InWorld && pendingStashTab_ != 0xFFFF && now >= nextStashSelection_)
        {
            Send(Make(ClientId::SelectStashTab, pendingStashTab_));
            nextStashSelection_ = now + StashSelectionInterval;
            pendingStashTab_ = 0xFFFF;
        }
    }

    void InstanceSession::StartConnection(std::unique_ptr<TcpStream> stream)
    {
        state_ = State::Connected;
        stream_ = std::move(stream);
        // The entry message must go out before the cipher is set: it is written without it, and
        // what follows passes through the pair made from keyBlock_. Swapping the two steps would
        // change the first bytes the server receives.
        Send(Make(ClientId::EnterInstance, pendingCharacterName_, pendingTicket_));
        stream_->SetCipher(std::make_unique<CipherPair>(keyBlock_));
        // Used for this one entry, so the session does not keep them; a further instance comes
        // with details of its own.
        pendingCharacterName_.clear();
        pendingTicket_ = 0;
        keyBlock_.fill(0);
    }

    // May be called again after the first disconnect: the text is replaced, but the event is not
    // armed twice. The stream is closed for sending and not destroyed, because this can run from
    // HandlePacket while ReceivePackets is still working on it.
    void InstanceSession::DisconnectWithCode(std::uint8_t code)
    {
        disconnectText_ = Data::GetBackendErrorText(code);
        if (state_ != State::Disconnected)
            disconnectedThisUpdate_ = true;
        state_ = State::Disconnected;
        if (stream_)
            stream_->ShutdownSend();
    }

    void InstanceSession::Send(const Packet& message)
    {
        // Before the connection is up there is nothing to send on; the request is dropped.
        if (!stream_)
            return;
        message.Write(*stream_);
        stream_->Flush(false);
    }

    // Goes through the same event as server chat, with an empty sender and no items, so listeners
    // need no second path for local lines. Nothing is sent to the server.
    void InstanceSession::ShowLocalLine(const std::wstring& text, std::uint8_t channel)
    {
        const Items::ItemEntryList none;
        ChatReceived.Raise(std::wstring(), text, none, channel);
    }

    void InstanceSession::OnWorldText(const std::wstring& text, const std::wstring&, std::uint32_t delay)
    {
        if (delay == 0)
        {
            ShowLocalLine(text, 18);
            return;
        }
        // Copies the text, as the caller's string may be gone when the timer fires. The delay is
        // in milliseconds, like the elapsed time that Update subtracts. Capturing this works
        // because the timers are a member and end with the session.
        timers_.push_back({static_cast<std::int64_t>(delay), [this, text] { ShowLocalLine(text, 18); }});
    }

    // ---- receiving

    void InstanceSession::HandlePacket(TcpStream&, std::unique_ptr<Packet> packet)
    {
        // A null packet is how the end of the connection arrives here. After a logout or a
        // Disconnect message the state is already Disconnected, and the earlier text must not be
        // overwritten by that of the closing code.
        if (!packet)
        {
            if (state_ != State::Disconnected)
                DisconnectWithCode(ConnectionClosedCode);
            return;
        }
        const Packet& p = *packet;
        // The casts below are unchecked: they hold as long as CreateInstancePacket builds the type
        // named here for the same id. A change to one switch must be made in the other.
        switch (p.id)
        {
        case 5:
        {
            const auto& m = static_cast<const Server::ChatReceived&>(p);
            ChatReceived.Raise(m.list.name, m.list.text, m.list, m.list.flags);
            LOG_INFO(m.list.name << L": " << m.list.text);
            break;
        }
        case 9:
            keepAliveOutstanding_ = false;
            roundTripTime_ = static_cast<std::uint32_t>(clock_() - lastKeepAlive_);
            break;
        case 10: HandleEnterArea(static_cast<const Server::EnterArea&>(p)); break;
        case 11: HandleMonsterVarieties(static_cast<const Server::AreaMonsterVarieties&>(p)); break;
        case 12: HandleLocalPlayerInfo(static_cast<const Server::LocalPlayerInfo&>(p)); break;
        case 15: DisconnectWithCode(static_cast<const Server::Disconnect&>(p).value); break;
        case 16: HandleInstanceTransfer(static_cast<const Server::InstanceTransfer&>(p)); break;
        case 23:
        {
            const auto& m = static_cast<const Server::PassiveSkills&>(p);
            Skills::PassiveSkillsMessage state;
            state.allocated = m.nodes.units;
            state.respecPoints = m.first;
            state.pointBase = m.second;
            state.bonusPoints = m.firstByte;
            state.characterClass = m.secondByte;
            GetPassiveSkillAllocation().Apply(state);
            break;
        }
        case 30:
        {
            const auto& m = static_cast<const Server::WorldMapState&>(p);
            // The state names the area it was sent in by that area's key.
            const auto* area = world_->GetAreaRow().Get<Data::WorldAreas_Row>();
            WorldMapStateReceived.Raise(m.Get<0>(), m.Get<1>(), area != nullptr ? area->AreaHash() : 0u);
            break;
        }
        case 33:
        {
            const auto& m = static_cast<const Server::SkillBar&>(p);
            // Both runs are kept in one array, 6 bytes at 0 to 5 and 10 bytes at 6 to 15, while
            // the event hands them on separately.
            std::copy(m.Get<0>().begin(), m.Get<0>().end(), skillBar_.begin());
            std::copy(m.Get<1>().begin(), m.Get<1>().end(), skillBar_.begin() + 6);
            SkillBarReceived.Raise(m.Get<0>(), m.Get<1>());
            break;
        }
        case 35: PlayerDiedReceived.Raise(); break;
        case 39:
            switch (static_cast<const Server::OpenPanel&>(p).value)
            {
            case 0: WorldPanelRequested.Raise(); break;
            case 1: StashPanelRequested.Raise(); break;
            case 2: PanelRequested2.Raise(); break;
            case 3: SocialPanelRequested.Raise(); break;
            case 4: MapDevicePanelRequested.Raise(); break;
            default: break;
            }
            break;
        case 46: HandleNpcTalk(static_cast<const Server::NpcTalk&>(p)); break;
        case 48: OpenRewardWindowReceived.Raise(static_cast<const Server::OpenRewardWindow&>(p).value); break;
        case 51: OpenPurchaseWindowReceived.Raise(static_cast<const Server::OpenPurchaseWindow&>(p).value.items); break;
        case 53:
        {
            std::vector<Game::World::PortalEntry> list;
            for (const PortalRecord& r : static_cast<const Server::PortalList&>(p).value.items)
                list.push_back({r.objectId, r.areaIndex, r.areaName});
            world_->SetPortals(std::move(list));
            break;
        }
        case 61: HandlePlayerInfo(static_cast<const Server::PlayerInfo&>(p).value); break;
        case 62: HandlePlayerRemoved(static_cast<const Server::PlayerRemoved&>(p).value); break;
        case 63: HandlePartyInfo(static_cast<const Server::PartyInfo&>(p)); break;
        case 64: HandlePartyRemoved(static_cast<const Server::PartyRemoved&>(p).value); break;
        case 65:
            // The end of a request that has since been replaced names another party id and is
            // ignored.
            if (static_cast<const Server::PublicPartyRequestEnded&>(p).value == publicPartyRequest_)
            {
                publicPartyRequest_ = 0;
                PublicPartyRequestEnded.Raise();
            }
            break;
        case 67: PublicPartyListReceived.Raise(static_cast<const Server::PublicPartyList&>(p).value.items); break;
        case 68:
        {
            const auto& m = static_cast<const Server::InstanceList&>(p);
            // An unknown hash is passed on as an empty row reference, so listeners must test it.
            // The middle field, Get<1>, is not used.
            InstanceListReceived.Raise(FindArea(m.Get<0>()), m.Get<2>().items);
            break;
        }
        case 76: TradeState.Raise(static_cast<const Server::TradeState&>(p)); break;
        case 77:
        {
            const auto& m = static_cast<const Server::TradeClosed&>(p);
            TradeClosed.Raise(m.Get<0>(), m.Get<1>());
            break;
        }
        case 79: Game::ActionsBlocked = static_cast<const Server::ActionsBlocked&>(p).value; break;
        case 81: VoteStateReceived.Raise(static_cast<const Server::VoteState&>(p)); break;
        case 82:
        case 83:
        case 84: static_cast<const Items::InventoryMessage&>(p).ApplyTo(ownInventories_, otherInventories_); break;
        case 85: AddGemExperience(static_cast<const Server::SkillGemExperience&>(p).value); break;
        case 87:
        {
            const auto& m = static_cast<const Server::StashTabValue&>(p);
            // The index comes from the server, so it is tested against the tabs received in
            // message 12: with 4 tabs, 3 is the highest accepted.
            if (m.Get<0>() < stashTabs_.size())
            {
                stashTabs_[m.Get<0>()].inventoryId = m.Get<1>();
                StashTabChanged.Raise(m.Get<0>());
            }
            else
                LOG_WARN(L"Stash tab value for tab " << m.Get<0>() << L" of " << stashTabs_.size() << L" ignored");
            break;
        }
        case 88: HandleSocialListEntry(static_cast<const Server::SocialListEntry&>(p)); break;
        case 90:
        {
            // A timed relocation: e and f are the grid position, g the rotation as the bits of a
            // float (as the time is), then the environment row and the fade byte.
            const auto& m = static_cast<const Server::EnvironmentChange&>(p);
            float seconds = 0.0f;
            float rotation = 0.0f;
            // memcpy takes over the bits unchanged; a cast would convert the integer's value
            // instead.
            std::memcpy(&seconds, &m.transitionTimeBits, 4);
            std::memcpy(&rotation, &m.g, 4);
            world_->ScheduleRelocation(m.objectId, seconds, {m.e, m.f}, rotation, m.environment, m.flag != 0);
            break;
        }
        case 97:
            // A swap never lands in the middle of a performance: the server sends the set again.
            if (localActor_ != nullptr && (localActor_->GetFlags() & Game::Components::Actor::Performing) != 0)
                break;
            weaponSet_ = static_cast<const Server::WeaponSet&>(p).value;
            WeaponSetChanged.Raise(weaponSet_);
            break;
        case 98: world_->EnvironmentChangedEvent.Raise(static_cast<const Server::EnvironmentSelect&>(p).value); break;
        case 101: Message101Received.Raise(); break;
        case 102:
        {
            const auto& m = static_cast<const Server::PvPQueueJoined&>(p);
            PvPQueueJoined.Raise(m.Get<1>(), m.Get<0>());
            LOG_DEBUG(L"Queueing for PVP match " << m.Get<1>() << L" with " << m.Get<0>() << L" other players");
            break;
        }
        case 103:
            PvPQueueCancelled.Raise();
            LOG_DEBUG(L"Cancelled PVP queue");
            break;
        case 105: PvPMatchList.Raise(static_cast<const Server::PvPMatchList&>(p).value.items); break;
        case 107:
        {
            const auto& m = static_cast<const Server::PvPRoundState&>(p);
            PvPRoundState.Raise(m.Get<0>(), m.Get<1>(), m.Get<2>(), m.Get<3>().items);
            break;
        }
        case 108: PvPScore.Raise(static_cast<const Server::PvPScore&>(p)); break;
        case 111: ServerFrameTimeReceived.Raise(static_cast<const Server::ServerFrameTime&>(p).value); break;
        case 112:
        {
            const std::uint32_t hash = static_cast<const Server::AreaChangeNotice&>(p).value;
            const Data::RowReference area = FindArea(hash);
            if (!area)
            {
                LOG_CRIT(L"Instance sent change area notification that does not exist with hash: " << hash);
                throw std::runtime_error("Instance sent change area notification that does not exist");
            }
            AreaChangeNoticeReceived.Raise(area);
            break;
        }
        case 113: Message113Received.Raise(); break;
        // Reached by 2, 27, 52, 114, 115 and 116: the factory still has to read them, or their
        // bytes would be taken for the next message.
        default: break;  // the discarded messages
        }
    }

    // Prepares a new area in a fixed order: find the row, note area and seed, generate the
    // terrain, renew the object receiver, load types, then answer. The answer carries the hashes
    // of the tiles and doodads just generated, so it has to follow the generation.
    void InstanceSession::HandleEnterArea(const Server::EnterArea& message)
    {
        const Data::RowReference area = FindArea(message.areaHash);
        if (!area)
        {
            LOG_CRIT(L"Instance sent world area that does not exist with hash: " << message.areaHash);
            throw std::runtime_error("Instance sent world area that does not exist");
        }
        // Done before the generation, so that a crash during it already names the new area.
        Client::CurrentAreaInfo::Set(std::wstring(area.Get<Data::WorldAreas_Row>()->Id()), message.seed);
        instanceText_ = message.instanceText;
        // Read by SendLogout: a nonzero byte makes a logout start a countdown instead of closing
        // the connection at once.
        logoutCountdown_ = message.flags[0];
        Stats::SortedStatLookup stats;
        for (const StatEntry& entry : message.stats.items)
            stats.SetStatValue(entry.stat, entry.value);
        world_->GenerateArea(area, message.seed, stats);

        // The old handler leaves the receiver list before the assignment below destroys it; the
        // list would otherwise keep a dangling pointer.
        if (objectReceiver_)
            RemovePacketReceiver(objectReceiver_.get(), receivers_);
        objectReceiver_ = std::make_unique<Game::GameObjectPacketHandler>(*world_);
        AddPacketReceiver(objectReceiver_.get(), receivers_);

        Game::GameObjectRegisterHandle types = Game::GetGameObjectRegister();
        // Looking a type up loads it; the handle goes again at once.
        for (std::uint32_t key : message.preloadTypes.items)
            (void)types->FindTypeByHash(key);
        Send(Make(ClientId::AreaReady, world_->GetTileHash(), world_->GetDoodadHash()));
    }

    void InstanceSession::HandleMonsterVarieties(const Server::AreaMonsterVarieties& message)
    {
        Game::GameObjectRegisterHandle types = Game::GetGameObjectRegister();
        const auto table = Data::GetMonsterVarietiesTable();
        monsterTypes_.reserve(monsterTypes_.size() + message.varieties.size());
        for (std::size_t i = 0; i < message.varieties.size(); ++i)
        {
            const Data::RowReference row = Data::GetMonsterVarietiesRow(message.varieties[i], table);
            if (!row)
            {
                LOG_WARN(L"Monster variety " << message.varieties[i] << L" is not in the table");
                continue;
            }
            // Level i belongs to variety i. Rows skipped above make the list shorter than the
            // message, so its size must not be used as the index.
            monsterTypes_.push_back(types->GetMonsterLevelType(row, message.levels[i]));
        }
    }

    // Makes an object the world already holds the local player and completes the entry into the
    // area. Because that object was added before its id was known, OnObjectAdded may have listed
    // it among the other players, and it is taken out again here.
    void InstanceSession::HandleLocalPlayerInfo(const Server::LocalPlayerInfo& message)
    {
        stashTabs_ = message.stashTabs.items;
        statusMessage_ = message.statusMessage;
        weaponSet_ = message.weaponSet;
        moderator_ = message.moderator;
        Game::GameObject* object = world_->GetRegistry().FindEntity(message.objectId);
        if (object == nullptr)
            throw std::runtime_error("LocalPlayerInfo names object " + std::to_string(message.objectId) + ", which the world does not hold");
        localPlayerId_ = message.objectId;
        localPlayerKnown_ = true;
        auto* player = object->GetComponent<Game::Components::Player>("Player");
        if (player != nullptr)
            std::erase_if(otherPlayers_, [player](const OtherPlayer& other) { return other.player == player; });
        world_->SetLocalPlayer(object, this, static_cast<std::int32_t>(message.playerValue));
        // Unhooks the previous actor and player before the pointers are overwritten; afterwards
        // their listeners could no longer be removed.
        ForgetLocalPlayer();
        localCharacter_ = object;
        ownInventories_.SetOwner(object);
        localActor_ = object->GetComponent<Game::Components::Actor>("Actor");
        if (localActor_ != nullptr)
        {
            localActor_->AddListener(this);
            localActor_->SetLocallyControlled(true);
        }
        localPlayer_ = player;
        if (localPlayer_ != nullptr)
            localPlayer_->AddListener(this);
        // Set before the event, so that listeners find the session InWorld. The Update that
        // handled this message goes on to advance the world.
        state_ = State::InWorld;
        EnteredArea.Raise();
    }

    // Passes on where to go next and leaves this connection as it is; what follows is up to the
    // event's listeners. Without a local player the character name stays empty.
    void InstanceSession::HandleInstanceTransfer(const Server::InstanceTransfer& message)
    {
        const Data::RowReference area = FindArea(message.areaHash);
        if (!area)
        {
            LOG_WARN(L"Server sent area hash for area that doesn't exist: " << message.areaHash);
            throw std::runtime_error("Server sent area hash for area that doesn't exist");
        }
        InstanceDetails details;
        for (const AddressField& address : message.addresses.items)
            details.addresses.push_back(address.address);
        details.ticket = message.ticket;
        if (localPlayer_ != nullptr)
            details.characterName = localPlayer_->GetName();
        details.area = area;
        details.keyBlock = message.keyBlock;
        InstanceTransfer.Raise(details);
    }

    // Three cases: id 0 ends the talk, an object the client does not hold is answered with
    // EndInteraction so that the server learns no dialogue is open, and a known object starts the
    // talk.
    void InstanceSession::HandleNpcTalk(const Server::NpcTalk& message)
    {
        const std::uint32_t id = message.Get<0>();
        const std::uint8_t index = message.Get<1>();
        if (id == 0)
        {
            NpcTalkEnded.Raise();
            return;
        }
        Game::GameObject* object = world_->GetRegistry().FindEntity(id);
        if (object == nullptr)
        {
            SendEndInteraction();
            return;
        }
        // Stays empty for index 255 and for an object without an NPC row. The talk still starts,
        // so listeners must accept an empty reference.
        Data::RowReference talk;
        if (index != 255)
            if (auto* npc = object->GetComponent<Game::Components::NPC>("NPC"); npc != nullptr && npc->GetNpcRow())
                talk = Data::FindRowByKey(Data::GetNPCTalkTable(), npc->GetNpcRow(), static_cast<std::int32_t>(index));
        NpcTalkStarted.Raise(*object, talk);
    }

    // Gives the full amount to each gem socketed in an item of the equipment inventories or of
    // types 14 and 15; it is not shared out among them. Gems lying unsocketed get nothing.
    void InstanceSession::AddGemExperience(std::uint32_t amount)
    {
        for (const Items::InventorySetEntry& entry : ownInventories_.GetEntries())
        {
            Items::Inventory& inventory = *entry.inventory;
            if (!inventory.IsEquipment() && inventory.GetType() != 14 && inventory.GetType() != 15)
                continue;
            bool touched = false;
            for (const auto& [itemId, placed] : inventory.GetItems())
            {
                if (!placed || !placed->item)
                    continue;
                auto* sockets = placed->item->GetComponent<Items::Sockets>();
                if (sockets == nullptr)
                    continue;
                const std::uint32_t count = std::min<std::uint32_t>(sockets->GetSocketCount(), Items::Sockets::MaxSockets);
                for (std::uint32_t s = 0; s < count; ++s)
                {
                    Items::Item* gemItem = sockets->items[s].get();
                    auto* gem = gemItem != nullptr ? gemItem->GetComponent<Items::SkillGem>() : nullptr;
                    if (gem == nullptr)
                        continue;
                    const bool belowLast = gem->HasNextLevel();
                    // Experience stops one point short of the next level. With 950 points, a next
                    // level at 1000 and an amount of 100, ready is 999, so min(100, 49) adds 49
                    // and GemReadyToLevel is raised; the next call finds 999 and skips the gem. A
                    // gem at its last level gains nothing but still raises GemExperienceChanged.
                    const std::uint32_t ready = gem->nextLevelExperience - 1;
                    if (belowLast && gem->experience == ready)
                        continue;
                    if (belowLast)
                        gem->experience += std::min(amount, ready - gem->experience);
                    touched = true;
                    GemExperienceChanged.Raise(*gemItem, entry.id, itemId);
                    if (belowLast && gem->experience == ready)
                        GemReadyToLevel.Raise(*gemItem, entry.id, itemId);
                }
            }
            if (touched)
                inventory.ClearCachedValue();
        }
    }

    // ---- players, parties and the friends list

    void InstanceSession::HandlePlayerInfo(const PlayerRecord& record)
    {
        // try_emplace leaves an existing entry untouched, so its old record can be saved before it
        // is overwritten. Listeners get both; for a new account the old one is a default
        // PlayerInfo.
        auto [entry, added] = players_.try_emplace(record.accountName, record);
        PlayerInfo previous;
        if (!added)
        {
            previous = entry->second;
            entry->second = record;
        }
        else
            previous = PlayerInfo{};
        PlayerInfoChanged.Raise(entry->second, previous);
    }

    void InstanceSession::HandlePlayerRemoved(const std::wstring& accountName)
    {
        auto entry = players_.find(accountName);
        if (entry == players_.end())
            return;
        // Raised before the erase, as the listeners are given the entry inside the map.
        PlayerRemoved.Raise(entry->second);
        players_.erase(entry);
    }

    // Looks up by the map's own key comparison, unlike the searches further down, which lower the
    // case first. Null means the account is unknown. The pointer refers into players_ and must not
    // be kept past the entry's removal.
    const PlayerInfo* InstanceSession::FindPlayer(const std::wstring& accountName) const
    {
        auto entry = players_.find(accountName);
        return entry == players_.end() ? nullptr : &entry->second;
    }

    // Serves the answer to a public party request, changes to the current party, invitations and a
    // newly joined party, told apart by partyId and the local player's role. Changes are worked
    // out against currentParty_, which must therefore stay the old one until SetCurrentParty.
    void InstanceSession::HandlePartyInfo(const Server::PartyInfo& message)
    {
        PartyInfo party;
        party.partyId = message.partyId;
        party.text = message.text;
        for (const PartyMemberRecord& member : message.members.items)
        {
            if (member.state == 2 && party.leader.empty())
                party.leader = member.accountName;
            party.members.push_back({RoleOfMemberState(member.state), member.accountName, players_.contains(member.accountName)});
        }
        // An index of 255 or past the end gives role 3. The bound is tested before the access
        // because the index comes from the wire.
        party.role = message.localIndex == 255 || message.localIndex >= party.members.size() ? 3 : party.members[message.localIndex].role;
        if (message.localIndex != 255 && message.localIndex >= party.members.size())
            LOG_WARN(L"Party " << party.partyId << L" names member " << message.localIndex << L" of " << party.members.size());

        // Comes before the role test, because a player asking about a public party need not be in
        // it and would be turned away with role 3.
        if (party.partyId == publicPartyRequest_)
            PublicPartyRequestAnswered.Raise(party);
        if (party.role == 3)
            return;

        // Members are the same when they name the same player map entry (unknown ones all alike).
        auto sameEntry = [](const PartyInfo::Member& a, const PartyInfo::Member& b) {
            return a.known == b.known && (!a.known || a.accountName == b.accountName);
        };
        if (party.partyId == currentParty_.partyId)
        {
            std::vector<bool> matched(currentParty_.members.size(), false);
            for (const PartyInfo::Member& member : party.members)
            {
                // 3 stands for absent until now. From A leader and B member to A leader and C
                // member, A raises nothing, C is raised with role 2, and the loop below raises B
                // with role 3. The record passed along is null for an account not in players_.
                std::uint8_t oldRole = 3;
                for (std::size_t i = 0; i < currentParty_.members.size(); ++i)
                    if (sameEntry(currentParty_.members[i], member))
                    {
                        oldRole = currentParty_.members[i].role;
                        matched[i] = true;
                        break;
                    }
                if (oldRole != member.role)
                {
                    const PlayerInfo* record = member.known ? FindPlayer(member.accountName) : nullptr;
                    PartyMemberChanged.Raise(record);
                    PartyMemberRoleChanged.Raise(record, member.role);
                }
            }
            for (std::size_t i = 0; i < currentParty_.members.size(); ++i)
                if (!matched[i])
                {
                    const PlayerInfo* record = currentParty_.members[i].known ? FindPlayer(currentParty_.members[i].accountName) : nullptr;
                    PartyMemberChanged.Raise(record);
                    PartyMemberRoleChanged.Raise(record, 3);
                }
            SetCurrentParty(party);
            return;
        }
        auto invitation = std::find_if(invitations_.begin(), invitations_.end(), [&](const PartyInfo& i) { return i.partyId == party.partyId; });
        if (party.role == 1)
        {
            // A repeated message for the same party replaces the invitation without announcing it
            // again. The first is announced if the leader's account is known; the list change is
            // raised in either case.
            if (invitation == invitations_.end())
            {
                invitations_.push_back(party);
                if (players_.contains(party.leader))
                    PartyInvitationReceived.Raise(invitations_.back());
            }
            else
                *invitation = party;
            PartyListChanged.Raise(*this);
            return;
        }
        // The leader, role 0, gets no PartyJoined. currentParty_ still holds the former party
        // while the event runs.
        if (party.role == 2)
            PartyJoined.Raise(*this);
        if (invitation != invitations_.end())
        {
            invitations_.erase(invitation);
            PartyListChanged.Raise(*this);
        }
        SetCurrentParty(party);
    }

    // Serves both the current party and an invitation that has ended. The reset to a default
    // PartyInfo goes through SetCurrentParty, so the party marks on players in the area are taken
    // off before PartyLeft is raised.
    void InstanceSession::HandlePartyRemoved(std::uint32_t partyId)
    {
        if (partyId == currentParty_.partyId)
        {
            SetCurrentParty(PartyInfo{});
            PartyLeft.Raise(*this);
            PartyListChanged.Raise(*this);
            return;
        }
        auto invitation = std::find_if(invitations_.begin(), invitations_.end(), [&](const PartyInfo& i) { return i.partyId == partyId; });
        if (invitation != invitations_.end())
        {
            invitations_.erase(invitation);
            PartyListChanged.Raise(*this);
        }
    }

    // Goes from the party's account names to character names through players_, since the player
    // component is compared by its character's name. Invited members, role 1, do not count.
    bool InstanceSession::IsInMyParty(const Game::Components::Player& player) const
    {
        for (const PartyInfo::Member& member : currentParty_.members)
        {
            if (member.role != 0 && member.role != 2)
                continue;
            const PlayerInfo* info = member.known ? FindPlayer(member.accountName) : nullptr;
            if (info != nullptr && info->characterName == player.GetName())
                return true;
        }
        return false;
    }

    // Replaces the party and refreshes inMyParty, which was worked out against the old member
    // list, before listeners hear of the change.
    void InstanceSession::SetCurrentParty(const PartyInfo& party)
    {
        currentParty_ = party;
        for (OtherPlayer& other : otherPlayers_)
            other.inMyParty = IsInMyParty(*other.player) ? 1 : 0;
        PartyChanged.Raise(*this);
    }

    // The four bytes are taken as one number in host order: bit 2 removes the name, bit 0 marks a
    // friend and bit 1 sets second. A value of 3 sets both, and one with 4 in it deletes the entry
    // whatever the low bits say.
    void InstanceSession::HandleSocialListEntry(const Server::SocialListEntry& message)
    {
        std::uint32_t flags = 0;
        std::memcpy(&flags, message.Get<0>().data(), 4);
        const std::wstring& name = message.Get<1>();
        if ((flags & 4) != 0)
        {
            friends_.erase(name);
            SocialListEntryRemoved.Raise(name);
            return;
        }
        FriendFlags& entry = friends_[name];
        entry.isFriend = flags & 1;
        entry.second = (flags >> 1) & 1;
        SocialListEntryChanged.Raise(name, entry.isFriend, entry.second);
    }

    bool InstanceSession::Utf16Less::operator()(const std::wstring& a, const std::wstring& b) const { return Utility::CompareUtf16(a, b) < 0; }

    // Scans the map, because its keys keep their case and cannot be looked up by a lowered name.
    // If two accounts differ in case alone, the first in map order is returned.
    const PlayerInfo* InstanceSession::FindPlayerByAccountName(const std::wstring& name) const
    {
        const std::wstring lower = Utility::ToLower(name);
        for (const auto& [account, info] : players_)
            if (Utility::ToLower(account) == lower)
                return &info;
        return nullptr;
    }

    // Offline records have an empty character name, so an empty argument would match the first of
    // them.
    const PlayerInfo* InstanceSession::FindPlayerByCharacterName(const std::wstring& name) const
    {
        const std::wstring lower = Utility::ToLower(name);
        for (const auto& [account, info] : players_)
            if (Utility::ToLower(info.characterName) == lower)
                return &info;
        return nullptr;
    }

    const std::wstring* InstanceSession::FindAccountName(const std::wstring& name) const
    {
        const PlayerInfo* info = FindPlayerByAccountName(name);
        return info != nullptr ? &info->accountName : nullptr;
    }

    const std::wstring* InstanceSession::FindAccountByCharacterName(const std::wstring& name) const
    {
        const PlayerInfo* info = FindPlayerByCharacterName(name);
        return info != nullptr ? &info->accountName : nullptr;
    }

    const InstanceSession::OtherPlayer* InstanceSession::FindPlayerInAreaByName(const std::wstring& name) const
    {
        for (const OtherPlayer& other : otherPlayers_)
            if (SameNameIgnoringCase(other.player->GetName(), name))
                return &other;
        return nullptr;
    }

    // Sorts an object into one list, tested as player, then NPC, then portal. The local player is
    // left out once its id is known; before that, HandleLocalPlayerInfo takes it out.
    void InstanceSession::OnObjectAdded(Game::GameObject& object)
    {
        if (auto* player = object.GetComponent<Game::Components::Player>("Player"))
        {
            if (!(localPlayerKnown_ && object.GetId() == localPlayerId_))
                otherPlayers_.push_back({player, static_cast<std::uint8_t>(IsInMyParty(*player) ? 1 : 0)});
        }
        else if (auto* npc = object.GetComponent<Game::Components::NPC>("NPC"))
        {
            // The event reports later changes, so a marker already set on arrival must be picked
            // up here.
            if (npc->marker != 0)
                markedNpcs_.push_back(npc);
            npc->MarkerChangedEvent.Subscribe(this, &InstanceSession::OnNpcFlagChanged);
            npcs_.push_back(npc);
        }
        else if (object.FindComponent("Portal") != nullptr)
            portalObjects_.push_back(&object);
    }

    // Mirrors OnObjectAdded, so that no list keeps a pointer to the object. The local player is
    // dealt with first, while its actor and player component can still be told to drop their
    // listener.
    void InstanceSession::OnObjectRemoved(Game::GameObject& object)
    {
        if (&object == localCharacter_)
            ForgetLocalPlayer();
        if (auto* player = object.GetComponent<Game::Components::Player>("Player"))
            std::erase_if(otherPlayers_, [player](const OtherPlayer& other) { return other.player == player; });
        else if (auto* npc = object.GetComponent<Game::Components::NPC>("NPC"))
        {
            npc->MarkerChangedEvent.Unsubscribe(this, &InstanceSession::OnNpcFlagChanged);
            std::erase(npcs_, npc);
            std::erase(markedNpcs_, npc);
        }
        else if (object.FindComponent("Portal") != nullptr)
            std::erase(portalObjects_, &object);
    }

    void InstanceSession::OnNpcFlagChanged(Game::Components::NPC& npc)
    {
        if (npc.marker != 0)
            markedNpcs_.push_back(&npc);
        else if (auto at = std::find(markedNpcs_.begin(), markedNpcs_.end(), &npc); at != markedNpcs_.end())
            markedNpcs_.erase(at);
    }

    // ---- sending

    void InstanceSession::ForgetLocalPlayer()
    {
        // Does nothing when called again, as the pointers are cleared at the end; the destructor,
        // a removed object and a new local player can all lead here.
        if (localActor_ != nullptr)
            localActor_->RemoveListener(this);
        if (localPlayer_ != nullptr)
            localPlayer_->RemoveListener(this);
        // Clears the owner if it is still this character, so an owner set since then stays.
        if (localCharacter_ != nullptr && ownInventories_.GetOwner() == localCharacter_)
            ownInventories_.SetOwner(nullptr);
        localActor_ = nullptr;
        localPlayer_ = nullptr;
        localCharacter_ = nullptr;
    }

    // The level may arrive before the passive skills exist; it is kept and given to them when
    // GetPassiveSkillAllocation makes them.
    void InstanceSession::OnLevelChanged(std::uint32_t level)
    {
        level_ = level;
        if (passives_)
            passives_->SetLevel(level);
    }

    // Made on first use; a level of 0 means that none has been reported yet.
    Skills::PassiveSkillAllocation& InstanceSession::GetPassiveSkillAllocation()
    {
        if (!passives_)
        {
            passives_ = std::make_unique<Skills::PassiveSkillAllocation>(Skills::GetPassiveSkillGraph());
            if (level_ != 0)
                passives_->SetLevel(level_);
        }
        return *passives_;
    }

    std::uint32_t InstanceSession::GetLocalPlayerComponentValue() const
    {
        return localPlayer_ != nullptr ? localPlayer_->GetLastValue() : 0;
    }

    // Sends the message for an action that has started; UseSkillOnTarget and the methods next to
    // it send nothing themselves. An action whose sequence has the top bit set, such as 0x8001, is
    // not reported to the server.
    void InstanceSession::OnActionStarted(Actions::Action& action)
    {
        if ((action.sequence & 0x8000) != 0)
            return;
        const std::uint16_t skillId = action.skill != nullptr ? action.skill->GetSkillId() : 0;
        if (const Game::GameObject* target = action.GetTarget())
        {
            Send(SkillMessage(target->GetId(), skillId, action.sequence, action.flags));
            return;
        }
        // Truncated toward zero; a position beyond the int range (never a real one) is clamped.
        auto toCell = [](float world) {
            const double cell = std::trunc(static_cast<double>(world) * static_cast<double>(0.092f));
            return static_cast<std::int32_t>(std::clamp(cell, -2147483648.0, 2147483647.0));
        };
        // The world position times 0.092 gives the cell: 1005 becomes 92.46 and so 92, and -1005
        // becomes -92. The cell is written back to the action, so the action and the message hold
        // the same one.
        action.targetPosition = {toCell(groundTarget_[0]), toCell(groundTarget_[1])};
        Send(SkillMessage(action.targetPosition.x, action.targetPosition.y, skillId, action.sequence, action.flags));
    }

    // Asks for an actor, a local player in the world and an area that is not a town.
    // InteractWithObject does not call it, so interactions stay possible in a town.
    bool InstanceSession::MayUseSkills() const
    {
        return localActor_ != nullptr && world_->GetLocalPlayer() != nullptr && !world_->IsTown();
    }

    // Skill id 0 is replaced by the id the actor has for kMelee. The sequence filled in by the
    // actor is not needed here, as OnActionStarted reads it from the action.
    void InstanceSession::UseSkillOnTarget(std::uint16_t skillId, Game::GameObject& target, std::uint8_t flags)
    {
        if (!MayUseSkills())
            return;
        if (skillId == 0)
            skillId = localActor_->FindSkillIdByActionKey(kMelee);
        std::uint16_t sequence = 0;
        localActor_->UseSkillOn(skillId, target.GetId(), flags, sequence);
        // Raised whatever the actor answered; InteractWithObject raises it on success alone.
        SkillUsed.Raise();
    }

    void InstanceSession::UseSkillAtLocation(std::uint16_t skillId, Utility::Point location, std::uint8_t flags)
    {
        if (!MayUseSkills())
            return;
        if (skillId == 0)
            skillId = localActor_->FindSkillIdByActionKey(kMelee);
        std::uint16_t sequence = 0;
        localActor_->UseSkill(skillId, location, flags, sequence);
        SkillUsed.Raise();
    }

    void InstanceSession::InteractWithObject(Game::GameObject& object, std::uint8_t flags)
    {
        if (localActor_ == nullptr)
            return;
        std::uint16_t sequence = 0;
        if (localActor_->UseSkillOn(kInteraction, object.GetId(), flags, sequence))
            SkillUsed.Raise();
    }

    // Asks the server to log out. In an area with a countdown the connection stays open and the
    // event announces the wait; otherwise it is closed for sending at once. While still connecting
    // nothing is sent, but the state Disconnected makes Update drop the connection when it is
    // ready.
    void InstanceSession::SendLogout()
    {
        if (state_ == State::Disconnected)
            return;
        Send(Make(ClientId::Logout, std::uint8_t{0}));
        if (logoutCountdown_ != 0)
        {
            LogoutCountdownStarted.Raise(LogoutCountdownSeconds);
            return;
        }
        if (stream_)
            stream_->ShutdownSend();
        disconnectText_.clear();
        // Inside Update the event is raised near its end, after the current handler has returned.
        // Called from elsewhere, this raises none, and the caller has to go by the state.
        if (updating_)
            disconnectedThisUpdate_ = true;
        state_ = State::Disconnected;
    }

    // Uses the same id as the logout, told apart by its byte: 0 asks for it, 1 takes it back.
    void InstanceSession::SendCancelLogout()
    {
        if (state_ != State::Disconnected)
            Send(Make(ClientId::Logout, std::uint8_t{1}));
    }

    void InstanceSession::SendChatItemLink(std::uint32_t linkIndex, std::uint32_t inventoryId, std::uint32_t itemId, std::uint8_t ownSet)
    {
        Send(Make(ClientId::ChatItemLink, linkIndex, inventoryId, itemId, ownSet));
    }
    // The wire order is item first, then inventory, the reverse of the parameters and of StackItem
    // below.
    void InstanceSession::SendPickUpItem(std::uint32_t inventoryId, std::uint32_t itemId) { Send(Make(ClientId::PickUpItem, itemId, inventoryId)); }
    void InstanceSession::SendStackItem(std::uint32_t inventoryId, std::uint32_t itemId) { Send(Make(ClientId::StackItem, inventoryId, itemId)); }
    void InstanceSession::SendPlaceCursorItem(std::uint32_t inventoryId, std::uint32_t x, std::uint32_t y)
    {
        Send(Make(ClientId::PlaceItem, inventoryId, x, y));
    }
    void InstanceSession::SendUnsocketGem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket)
    {
        Send(Make(ClientId::UnsocketGem, inventoryId, itemId, socket));
    }
    void InstanceSession::SendSocketGem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket)
    {
        Send(Make(ClientId::SocketGem, inventoryId, itemId, socket));
    }
    void InstanceSession::SendPlaceOfferItem(std::uint32_t itemId, std::uint32_t inventoryId, std::uint32_t x, std::uint32_t y, std::uint8_t offerIndex)
    {
        Send(Make(ClientId::PlaceHeldItem, itemId, inventoryId, x, y, offerIndex));
    }
    void InstanceSession::SendSocketOfferGem(std::uint32_t gemId, std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket,
                                             std::uint8_t offerIndex)
    {
        Send(Make(ClientId::SocketHeldItem, gemId, inventoryId, itemId, socket, offerIndex));
    }
    void InstanceSession::SendPlaceTradeItem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint8_t x, std::uint8_t y)
    {
        Send(Make(ClientId::PlaceItemInTrade, inventoryId, itemId, x, y));
    }
    void InstanceSession::SendDropCursorItem() { Send(Make(ClientId::DropCursorItem)); }
    bool InstanceSession::SendUseItem(std::uint32_t inventoryId, std::uint32_t itemId)
    {
        // Held while the message goes out, as a panel may drop the set's last reference meanwhile.
        const std::shared_ptr<Items::Inventory> held = ownInventories_.GetInventory(inventoryId);
        Send(Make(ClientId::UseItem, inventoryId, itemId));
        return true;
    }
    // Refuses in a town and for a player without life left, sending nothing. A missing player
    // object or Life component does not refuse; the request then goes out.
    bool InstanceSession::SendUseFlask(std::uint32_t slot)
    {
        if (world_->IsTown())
            return false;
        if (Game::GameObject* player = world_->GetLocalPlayer())
            if (auto* life = player->GetComponent<Game::Components::Life>("Life"); life != nullptr && life->GetCurrentLife() <= 0)
                return false;
        Send(Make(ClientId::UseFlask, slot));
        return true;
    }
    void InstanceSession::SendUseItemOnItem(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) { Send(Make(ClientId::UseItemOnItem, a, b, c, d)); }
    void InstanceSession::SendWaypointTravel(std::uint32_t areaKey, std::uint32_t waypointObjectId, std::uint8_t ctrl)
    {
        Send(Make(ClientId::WaypointTravel, areaKey, waypointObjectId, ctrl));
    }
    // The three friend calls and SendIgnore share one id. The first byte chooses the list, 0 for
    // friends and 1 for ignored names; the second the action, 0 add, 1 remove, 2 accept. The pair
    // 1 and 1 is sent by the /unignore command.
    void InstanceSession::SendAddFriend(const std::wstring& name) { Send(Make(ClientId::SocialListRequest, name, std::uint8_t{0}, std::uint8_t{0})); }
    void InstanceSession::SendRemoveFriend(const std::wstring& name) { Send(Make(ClientId::SocialListRequest, name, std::uint8_t{0}, std::uint8_t{1})); }
    void InstanceSession::SendAcceptFriend(const std::wstring& name) { Send(Make(ClientId::SocialListRequest, name, std::uint8_t{0}, std::uint8_t{2})); }
    void InstanceSession::SendIgnore(const std::wstring& name) { Send(Make(ClientId::SocialListRequest, name, std::uint8_t{1}, std::uint8_t{0})); }
    void InstanceSession::SendPartyInvite(const std::wstring& name) { Send(Make(ClientId::PartyInvite, name)); }
    void InstanceSession::SendPartyKick(const std::wstring& name) { Send(Make(ClientId::PartyKick, name)); }
    void InstanceSession::SendJoinParty(std::uint32_t partyId) { Send(Make(ClientId::JoinParty, partyId)); }
    void InstanceSession::SendLeaveParty(std::uint32_t partyId) { Send(Make(ClientId::LeaveParty, partyId)); }
    void InstanceSession::SendCancelBuff(std::uint32_t buffId) { Send(Make(ClientId::CancelBuff, buffId)); }
    void InstanceSession::SendSplitStack(std::uint32_t inventoryId, std::uint32_t amount, std::uint32_t itemId)
    {
        Send(Make(ClientId::SplitStack, itemId, inventoryId, amount));
    }
    void InstanceSession::SendAllocatePassive(std::uint32_t node) { Send(Make(ClientId::AllocatePassive, node)); }
    void InstanceSession::SendRefundPassive(std::uint32_t node) { Send(Make(ClientId::RefundPassive, node)); }
    void InstanceSession::SendRespawn() { Send(Make(ClientId::Respawn)); }
    void InstanceSession::SendSetSkillBarSlot(std::uint8_t slot, std::uint16_t skillId) { Send(Make(ClientId::SetSkillBarSlot, slot, skillId)); }
    void InstanceSession::SendNpcTalkChoice(std::uint8_t choice) { Send(Make(ClientId::NpcTalkChoice, choice)); }
    void InstanceSession::SendEndInteraction() { Send(Make(ClientId::EndInteraction)); }
    void InstanceSession::SendChooseInstance(std::uint8_t index) { Send(Make(ClientId::ChooseInstance, index)); }
    void InstanceSession::SendVote(std::uint8_t vote) { Send(Make(ClientId::Vote, vote)); }
    void InstanceSession::SendActivateMapDevice() { Send(Make(ClientId::ActivateMapDevice)); }
    void InstanceSession::SendRequestPublicPartyList() { Send(Make(ClientId::RequestPublicPartyList)); }
    void InstanceSession::SendReport(const std::array<std::uint8_t, 32>& block, std::uint8_t reason, const std::wstring& text)
    {
        Send(Make(ClientId::AbuseReport, block, reason, text));
    }
    void InstanceSession::SendAcceptTradeRequest(std::uint32_t tradeId) { Send(Make(ClientId::AcceptTradeRequest, tradeId)); }
    void InstanceSession::SendCancelTrade(std::uint32_t tradeId) { Send(Make(ClientId::CancelTrade, tradeId)); }
    void InstanceSession::SendPickUpTradeItem(std::uint32_t itemId) { Send(Make(ClientId::PickUpTradeItem, itemId)); }
    void InstanceSession::SendAcceptTrade(std::uint32_t value) { Send(Make(ClientId::AcceptTrade, value)); }
    // Nothing gives this field a value; 0 is sent.
    void InstanceSession::SendCancelTradeAccept() { Send(Make(ClientId::CancelTradeAccept, std::uint16_t{0})); }
    void InstanceSession::SendStatusMessage(const std::wstring& text)
    {
        Send(Make(ClientId::StatusMessage, text));
        statusMessage_ = text;
    }
    void InstanceSession::SendRenameStashTab(std::uint16_t index, const std::wstring& name)
    {
        // Up to 31 characters pass; a longer name is dropped with neither a message nor a local
        // change.
        if (name.size() >= 32)
            return;
        // The local tab is changed ahead of any answer, as in the two methods below. An index past
        // the list changes nothing here but is still sent.
        if (index < stashTabs_.size())
            stashTabs_[index].name = name;
        Send(Make(ClientId::RenameStashTab, index, name));
    }
    void InstanceSession::SendReorderStashTab(std::uint16_t index, std::uint16_t position)
    {
        if (index < stashTabs_.size())
            stashTabs_[index].position = position;
        Send(Make(ClientId::MoveStashTab, index, position));
    }
    void InstanceSession::SendStashTabColour(std::uint16_t index, std::uint32_t colour)
    {
        if (index < stashTabs_.size())
            stashTabs_[index].colour = colour;
        Send(Make(ClientId::SetStashTabColour, index, colour));
    }
    void InstanceSession::SendMoveItemToStash(std::uint32_t itemId, std::uint16_t tab) { Send(Make(ClientId::MoveItemToStash, tab, itemId)); }
    void InstanceSession::SendMoveItemFromStash(std::uint32_t itemId, std::uint16_t tab) { Send(Make(ClientId::MoveItemFromStash, tab, itemId)); }
    void InstanceSession::SendReclaimCosmeticEffects(std::uint32_t inventoryId, std::uint32_t itemId)
    {
        Send(Make(ClientId::ReclaimCosmeticEffects, inventoryId, itemId));
    }
    // Sets flag 2 on the gem locally and tells the server. An unknown item, an item without
    // sockets or a socket past its count sends nothing, while an empty socket is still reported.
    void InstanceSession::SendDismissGemLevelUp(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket)
    {
        Items::Item* item = ownInventories_.GetItem(inventoryId, itemId);
        auto* sockets = item != nullptr ? item->GetComponent<Items::Sockets>() : nullptr;
        if (sockets == nullptr || socket >= sockets->GetSocketCount())
            return;
        if (socket < Items::Sockets::MaxSockets && sockets->items[socket])
            if (auto* gem = sockets->items[socket]->GetComponent<Items::SkillGem>())
                gem->flags |= 2;
        Send(Make(ClientId::DismissGemLevelUp, inventoryId, itemId, socket));
    }

    void InstanceSession::SendLevelUpGem(std::uint32_t inventoryId, std::uint32_t itemId, std::uint32_t socket)
    {
        Send(Make(ClientId::LevelUpGem, inventoryId, itemId, socket));
    }

    void InstanceSession::SendPartyDescription(const std::wstring& text) { Send(Make(ClientId::PartyDescription, text)); }
    // Remembers the id so that the answers, message 63 with the party or 65 at the end, can be
    // matched to it. A second request replaces the first, whose answers then no longer raise the
    // public party events.
    void InstanceSession::SendPublicPartyRequest(std::uint32_t partyId)
    {
        publicPartyRequest_ = partyId;
        Send(Make(ClientId::PublicPartyRequest, partyId));
    }
    // Asks for the other set: 0 gives 1, anything else gives 0. weaponSet_ is left alone until
    // message 97 arrives, so a second call before that asks for the same set again.
    void InstanceSession::SendSwapWeaponSet() { Send(Make(ClientId::SwapWeaponSet, static_cast<std::uint8_t>(weaponSet_ == 0 ? 1 : 0))); }
    void InstanceSession::SendJoinPvPMatch(std::uint16_t match) { Send(Make(ClientId::JoinPvPMatch, match)); }
    void InstanceSession::SendLeavePvPQueue() { Send(Make(ClientId::LeavePvPQueue)); }
    void InstanceSession::SendTradeRequest(std::uint32_t objectId) { Send(Make(ClientId::TradeRequest, objectId)); }

    // ---- chat commands

    void InstanceSession::HandleChatCommand(const std::wstring& line, const std::vector<std::uint32_t>& itemIds)
    {
        // Whether the line is also sent as chat once the command has run. /ignore, /unignore,
        // /status, /invite and /leave turn it off; /friend, /unfriend, /accept and /debug leave it
        // on, so both the command's effect and the line go ahead. /kick, /party_description and
        // /trade decide by their argument. An unknown command goes out as chat.
        bool asChat = true;
        if (!line.empty() && line[0] == L'/')
        {
            const std::size_t space = line.find(L' ');
            // Everything after the first space, further spaces included; empty when there is none.
            const std::wstring argument = space == std::wstring::npos ? std::wstring() : line.substr(space + 1);
            if (StartsWith(line, L"/debug") || StartsWith(line, L"/bug"))
            {
                // Listeners fill in the key by reference; F8 is used when none does.
                std::wstring key;
                BugReportKeyRequested.Raise(key);
                if (key.empty())
                    key = L"F8";
                ShowLocalLine(L"Submitting bug report. Please take a screenshot (" + key + L") and post in our bug report forum.", 2);
            }
            else if (StartsWith(line, L"/ignore ") || StartsWith(line, L"/squelch "))
            {
                Send(Make(ClientId::SocialListRequest, argument, std::uint8_t{1}, std::uint8_t{0}));
                asChat = false;
            }
            else if (StartsWith(line, L"/unignore ") || StartsWith(line, L"/unsquelch "))
            {
                Send(Make(ClientId::SocialListRequest, argument, std::uint8_t{1}, std::uint8_t{1}));
                asChat = false;
            }
            else if (StartsWith(line, L"/status "))
            {
                Send(Make(ClientId::StatusMessage, argument));
                asChat = false;
            }
            else if (StartsWith(line, L"/invite "))
            {
                if (!argument.empty())
                    SendPartyInvite(argument);
                asChat = false;
            }
            else if (StartsWith(line, L"/friend "))
                SendAddFriend(argument);
            else if (StartsWith(line, L"/unfriend "))
                SendRemoveFriend(argument);
            else if (StartsWith(line, L"/accept "))
                SendAcceptFriend(argument);
            else if (StartsWith(line, L"/leave "))
            {
                asChat = false;
                if (!argument.empty())
                {
                    // Only a leading decimal number names a party; other text sends nothing.
                    std::uint64_t party = 0;
                    // "12abc" names party 12, "abc" none. The loop stops as soon as the value
                    // passes 32 bits, so party cannot overflow its 64; 4294967296 is therefore
                    // rejected and sends nothing.
                    std::size_t digits = 0;
                    while (digits < argument.size() && argument[digits] >= L'0' && argument[digits] <= L'9' && party <= 0xFFFFFFFFu)
                        party = party * 10 + static_cast<std::uint64_t>(argument[digits++] - L'0');
                    if (digits > 0 && party <= 0xFFFFFFFFu)
                        SendLeaveParty(static_cast<std::uint32_t>(party));
                }
            }
            else if (StartsWith(line, L"/kick "))
            {
                asChat = !argument.empty();
                if (asChat)
                    SendPartyKick(argument);
            }
            else if (StartsWith(line, L"/party_description"))
            {
                // A space with nothing after it counts as an argument and sends an empty
                // description; without a space nothing is sent, not even as chat.
                asChat = space != std::wstring::npos;
                if (asChat)
                    SendPartyDescription(argument);
            }
            else if (StartsWith(line, L"/trade"))
            {
                asChat = false;
                std::wistringstream words(argument);
                std::wstring name;
                // Takes the first word alone, so text after the name is ignored. The request names
                // the player's object, which is why the player must be in the area; when one is
                // found, the line goes out as chat too.
                if (space != std::wstring::npos && (words >> name))
                {
                    if (const OtherPlayer* other = FindPlayerInAreaByName(name))
                    {
                        SendTradeRequest(other->player->GetGameObject().GetId());
                        asChat = true;
                    }
                    else
                        ShowLocalLine(L"Player not found in this area.", 2);
                }
            }
        }
        // The item links travel with the chat line alone; more than 255 of them make
        // ChatLine::Write throw out of this call.
        if (asChat)
            Send(ChatLine(line, itemIds));
    }
}
