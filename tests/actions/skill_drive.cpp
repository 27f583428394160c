/*
 * Plays a string of bytes as a session of skill use in a small live world. The world and its
 * object types are made once and kept; each run reads its casters and targets from the first
 * bytes, then takes up to 48 steps that start actions, feed them events and time, or disturb what
 * they rely on by destroying objects and changing buffs or life. The results of skills are not
 * compared with anything: the run is there to execute the code. Each run ends by dropping the
 * casters and then the targets, so the next one starts with both lists empty.
 */
#include "skill_drive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/arc_action.h"
#include "actions/area_skill_actions.h"
#include "actions/boss_skill_actions.h"
#include "actions/buff_skill_actions.h"
#include "actions/frost_wall_action.h"
#include "actions/hook_action.h"
#include "actions/leap_actions.h"
#include "actions/rain_of_arrows_action.h"
#include "actions/shield_charge_action.h"
#include "actions/small_skill_actions.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "actions/spell_projectiles.h"
#include "actions/strike_actions.h"
#include "actions/weapon_projectiles.h"
#include "animation/components/animation_controller.h"
#include "game/components/positioned.h"
#include "game/game_object_register.h"
#include "skill_test_data.h"
#include "utility/hash_name.h"

namespace SkillTest
{
    namespace
    {
        // Reads the input front to back; past its end every value is 0.
        class Bytes
        {
        public:
            // Keeps the pointer without copying, so the caller's buffer has to outlive the reader.
            Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
            // The position stops at the end, so a step cut off halfway is still completed, with
            // zeros for the rest.
            std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
            std::int32_t I32()
            {
                // Lowest byte first: 1, 2, 0, 0 gives 1 + 2 x 256 = 513. The sum is built unsigned
                // so that a high last byte is not shifted into a sign bit.
                std::uint32_t value = 0;
                for (int i = 0; i < 4; ++i)
                    value |= static_cast<std::uint32_t>(U8()) << (8 * i);
                return static_cast<std::int32_t>(value);
            }
            // A small signed number or, one time in eight, any 32-bit value.
            std::int32_t Value()
            {
                // The low three bits pick the form and the upper five a factor from 1 to 32. A
                // kind of 11 followed by 254 gives -2 x 2 = -4; the small form spans -4096 to
                // 4064. Past the end the kind is 0 and so is the result.
                const std::uint8_t kind = U8();
                return (kind & 7) == 0 ? I32() : static_cast<std::int32_t>(static_cast<std::int8_t>(U8())) * ((kind >> 3) + 1);
            }
            bool Done() const { return at_ >= size_; }

        private:
            const std::uint8_t* data_;
            std::size_t size_;
            std::size_t at_ = 0;
        };

        // The stats the classes read.
        constexpr std::array<int, 49> kStats{173, 174, 176, 178, 216, 218, 219, 224, 246, 247, 297, 298, 299, 304, 305, 306, 326,
                                             329, 330, 331, 333, 356, 367, 368, 551, 558, 625, 677, 701, 702, 706, 806, 861, 869,
                                             889, 1143, 1156, 1157, 1233, 339, 355, 471, 472, 517, 518, 638, 901, 1073, 864};

        // Counts the cases of MakeAction, 0 to 46 and the default as 47. The driver draws a skill
        // modulo this number, so a new case is not reached until it is raised.
        constexpr int kSkills = 48;

        // The volley's client part: a copy of itself; the driver lands it on the next event.
        class DrivenVolley : public Actions::RainOfArrowsAction
        {
        public:
            using RainOfArrowsAction::RainOfArrowsAction;
            std::unique_ptr<RainOfArrowsAction> Clone() const override { return std::make_unique<DrivenVolley>(*this); }
        };

        // The default takes 47 and would take any larger number too, so a skill added without its
        // own case turns silently into the last one. The context is passed on by address and has
        // to stay in place while the action lives.
        std::unique_ptr<Actions::Action> MakeAction(int which, Actions::ActorContext* context, const Actions::SkillPtr& skill)
        {
            using namespace Actions;
            // One more than the case number, so each skill has its own key and none of them is 0.
            const auto key = static_cast<std::uint16_t>(which + 1);
            switch (which)
            {
            case 0: return std::make_unique<FireballAction>(context, skill, key);
            case 1: return std::make_unique<SparkAction>(context, skill, key);
            case 2: return std::make_unique<IceSpearAction>(context, skill, key);
            case 3: return std::make_unique<PiercingSprayAction>(context, skill, key, PiercingSprayAction::Kind::FreezingPulse);
            case 4: return std::make_unique<PiercingSprayAction>(context, skill, key, PiercingSprayAction::Kind::FireSpray);
            case 5: return std::make_unique<BallLightningAction>(context, skill, key);
            case 6: return std::make_unique<NamedWeaponProjectileAction>(context, skill, key, NamedWeaponProjectileAction::Kind::RangedAttack);
            case 7: return std::make_unique<NamedWeaponProjectileAction>(context, skill, key, NamedWeaponProjectileAction::Kind::BurningArrow);
            case 8: return std::make_unique<MonsterProjectileAction>(context, skill, key, MonsterProjectileAction::Kind::Weapon);
            case 9: return std::make_unique<MonsterProjectileAction>(context, skill, key, MonsterProjectileAction::Kind::StatueSpear);
            case 10: return std::make_unique<FuseArrowAction>(context, skill, key);
            case 11: return std::make_unique<AreaSwingAction>(context, skill, key, AreaSwingAction::Kind::Cleave);
            case 12: return std::make_unique<AreaSwingAction>(context, skill, key, AreaSwingAction::Kind::Sweep);
            case 13: return std::make_unique<StrikeAction>(context, skill, key, StrikeAction::Kind::DoubleStrike);
            case 14: return std::make_unique<StrikeAction>(context, skill, key, StrikeAction::Kind::DualStrike);
            case 15: return std::make_unique<StrikeAction>(context, skill, key, StrikeAction::Kind::LightningStrike);
            case 16: return std::make_unique<IceNovaAction>(context, skill, key);
            case 17: return std::make_unique<NovaAction>(context, skill, key, NovaAction::Kind::ShockNova);
            case 18: return std::make_unique<NovaAction>(context, skill, key, NovaAction::Kind::ColdSnap);
            case 19: return std::make_unique<ImpactRainAction>(context, skill, key, ImpactRainAction::Kind::FireStorm);
            case 20: return std::make_unique<ImpactRainAction>(context, skill, key, ImpactRainAction::Kind::BossRocks);
            case 21: return std::make_unique<LightningWarpAction>(context, skill, key);
            case 22: return std::make_unique<WeaponAttackAction>(context, skill, key);
            case 23: return std::make_unique<RaiseSpectreAction>(context, skill, key);
            case 24: return std::make_unique<FrostWallAction>(context, skill, key);
            case 25: return std::make_unique<ArcAction>(context, skill, key);
            case 26: return std::make_unique<BossLaserAction>(context, skill, key);
            case 27: return std::make_unique<BossExplosionAction>(context, skill, key);
            case 28: return std::make_unique<BossTravelAction>(context, skill, key);
            case 29: return std::make_unique<DischargeAction>(context, skill, key);
            case 30: return std::make_unique<IceShieldAction>(context, skill, key);
            case 31: return std::make_unique<RighteousFireAction>(context, skill, key);
            case 32: return std::make_unique<LightningShieldAction>(context, skill, key);
            case 33: return std::make_unique<PhaseRunAction>(context, skill, key);
            case 34: return std::make_unique<FireShieldAction>(context, skill, key);
            case 35: return std::make_unique<LeapSlamAction>(context, skill, key);
            case 36: return std::make_unique<BladeFlurryAction>(context, skill, key);
            case 37: return std::make_unique<ShieldChargeAction>(context, skill, key);
            case 38: return std::make_unique<FlickerStrikeAction>(context, skill, key);
            case 39: return std::make_unique<HookAction>(context, skill, key);
            case 40: return std::make_unique<DrivenVolley>(context, skill, key);
            case 41: return std::make_unique<ShadowProjectilesAction>(context, skill, key);
            case 42: return std::make_unique<ArcticBreathAction>(context, skill, key);
            case 43: return std::make_unique<ReviveSkeletonAction>(context, skill, key);
            case 44: return std::make_unique<RaiseSkeletonAction>(context, skill, key);
            case 45: return std::make_unique<DanceAction>(context, skill, key);
            case 46: return std::make_unique<ZombieBossExtractAction>(context, skill, key);
            default: return std::make_unique<MineFreezeAction>(context, skill, key);
            }
        }

        // The buffs the skills watch and count.
        constexpr std::array<const wchar_t*, 9> kBuffs{L"fire_shield", L"ice_shield", L"lightning_shield", L"righteous_fire", L"demon_righteous_fire",
                                                       L"phase_run", L"endurance_counter", L"frenzy_counter", L"charge_counter"};

        // One byte chooses both the name and the number. For 200 the name is entry 200 % 7 = 4,
        // leave_ground, and the value is the signed reading -56 times 8, or -448; the values run
        // from -1024 to 1016.
        Animation::MetadataEvent EventOf(std::uint8_t which)
        {
            static constexpr std::array<const char*, 7> names{"contact", "begin", "end", "hit_ground", "leave_ground", "contact_release", "contact_backin"};
            Animation::MetadataEvent event;
            event.id = Animation::HashEventName(names[which % names.size()]);
            event.values[2] = static_cast<float>(static_cast<std::int8_t>(which)) * 8.0f;
            return event;
        }
    }

    struct SkillDriver::State
    {
        State() : w(SkillDataFiles())
        {
            InstallProjectileTypes(w.env);
            // The types are made once: each run builds its objects from them.
            for (int team = 0; team < 4; ++team)
                for (int size = 0; size < 4; ++size)
                {
                    const std::wstring path = L"Metadata/DriveTarget" + std::to_wstring(team) + L"_" + std::to_wstring(size);
                    Game::GetGameObjectRegister()->Insert(path, L"");
                    w.env.AddType(path, L"Positioned { blocking = true object_size = " + std::to_wstring(size + 1) +
                                            L" }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nActor { team = " + std::to_wstring(team) + L" }");
                    // Four sizes to a team: team 2 with size 3 is entry 11, an object of
                    // object_size 4. Run draws the entry modulo 16, which has to stay the length
                    // of the array.
                    targetTypes[static_cast<std::size_t>(team * 4 + size)] = w.env.Load(path);
                }
            Game::GetGameObjectRegister()->Insert(L"Metadata/DriveHero", L"");
            w.env.AddType(L"Metadata/DriveHero", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nActor { team = 1 }");
            heroType = w.env.Load(L"Metadata/DriveHero");
        }

        // An object of a prepared type with the given life, placed at the cell when it can be.
        Game::GameObject* Make(const Game::GameObjectTypeHandle& type, Utility::Point cell, std::int32_t life)
        {
            Game::GameObject* object = w.world.ConstructGameObject(type);
            if (object == nullptr)
                return nullptr;
            // Stat 248 and the life itself get the same number. For targets it comes straight from
            // the input, so zero, negative and huge values all occur.
            ActorTest::ActionWorld::SetStat(*object, 248, life);
            ActorTest::ActionWorld::SetLife(*object, life, life);
            ActorTest::ActionWorld::Revive(*object);
            // The outcome of the placing is not looked at, so the caller gets the object whether
            // or not it stands at the cell.
            object->GetPositioned().PlaceAtCell(0, cell);
            return object;
        }

        // Declared before the world, so these handles are released after it: members are destroyed
        // in reverse order.
        std::array<Game::GameObjectTypeHandle, 16> targetTypes;
        Game::GameObjectTypeHandle heroType;

        struct Caster
        {
            // Not owned here. It is null when the construction failed and again after Drop, and
            // the steps of Run pass over such a caster.
            Game::GameObject* object = nullptr;
            std::unique_ptr<ActorTest::FakeActor> actor;
            Actions::ActorContext context;
            // Declared last and therefore destroyed first, while the context and the actor it
            // works with still exist.
            std::unique_ptr<Actions::Action> action;
        };

        // Ends a caster as its Actor would: the action and the copies first, then the object.
        void Drop(Caster& caster, bool destroyObject)
        {
            // The action goes while its object and actor are both still there to be used by its
            // destructor.
            caster.action.reset();
            if (caster.actor != nullptr)
            {
                // Each copy's mark is cleared while the list still holds the copy; the clear below
                // then lets them all go.
                for (auto& held : caster.actor->registered)
                    held->registered = 0;
                caster.actor->registered.clear();
            }
            // Something during the run may already have begun destroying the object, and it is not
            // destroyed a second time.
            if (destroyObject && caster.object != nullptr && !caster.object->IsBeingDestroyed())
                caster.object->Destroy();
            // Makes a second Drop harmless: one at the end of Run after an owner was destroyed in
            // a step finds nothing left to destroy.
            caster.object = nullptr;
        }

        // Comes before the casters and targets, so both lists are gone before the world is.
        ActorTest::ActionWorld w;
        std::vector<Caster> casters;
        std::vector<Game::GameObject*> targets;
    };

    SkillDriver::SkillDriver() : state_(std::make_unique<State>()) {}
    // Defined here because the unique_ptr needs the complete State to delete it.
    SkillDriver::~SkillDriver() = default;

    void SkillDriver::Run(const std::uint8_t* data, std::size_t size)
    {
        State& s = *state_;
        Bytes in(data, size);
        // One byte holds both counts: the low two bits give 1 to 4 casters, the next three 0 to 7
        // targets. 22 is binary 10110, so it makes 3 casters and 5 targets.
        const std::uint8_t counts = in.U8();
        const int casterCount = 1 + (counts & 3), targetCount = (counts >> 2) & 7;
        for (int i = 0; i < targetCount; ++i)
        {
            const Utility::Point cell{in.U8() % 184, in.U8() % 184};
            const std::int32_t life = in.Value();
            const std::size_t kind = in.U8() % 16;
            // Failed constructions are left out, so the list may be shorter than asked for but
            // holds no null.
            if (Game::GameObject* target = s.Make(s.targetTypes[kind], cell, life))
                s.targets.push_back(target);
        }
        // Sized once, before any address is taken. Actions get a pointer to the context inside
        // their caster, and growing the vector later would move the contexts away from under them.
        s.casters.resize(static_cast<std::size_t>(casterCount));
        for (auto& caster : s.casters)
        {
            caster.object = s.Make(s.heroType, {in.U8() % 184, in.U8() % 184}, 100);
            if (caster.object == nullptr)
                continue;
            // Made only for a caster with an object, so a null actor marks one that never had an
            // object. The actor outlives Drop, which is why later steps test the two pointers
            // separately.
            caster.actor = std::make_unique<ActorTest::FakeActor>();
            caster.actor->weapons = {in.U8() % 40, in.U8() % 40};
            caster.context = ActorTest::ContextFor(*caster.object, *caster.actor);
        }
        // Bounded twice: by the step count for long inputs and by the end of the bytes for short
        // ones.
        for (int step = 0; step < 48 && !in.Done(); ++step)
        {
            // There is at least one caster, so the modulo has no zero divisor. Both bytes are
            // consumed even when the caster has no object, so such steps still move the input on.
            State::Caster& caster = s.casters[in.U8() % s.casters.size()];
            const std::uint8_t op = in.U8();
            if (caster.object == nullptr)
                continue;
            switch (op % 10)
            {
            // Replaces whatever action the caster had, in any state. Copies already registered
            // with the actor are not touched and go on living beside the new action.
            case 0:
            {
                std::vector<std::pair<int, int>> stats;
                // Up to five stats, and the same one may be drawn twice.
                for (int n = in.U8() % 6; n > 0; --n)
                    stats.emplace_back(kStats[in.U8() % kStats.size()], in.Value());
                const std::uint32_t rows[] = {kFireballRow, kSpellRow, kBothHandsRow, kMainOnlyRow, kSweepRow};
                caster.action = MakeAction(in.U8() % kSkills, &caster.context, MakeSkill(rows[in.U8() % 5], stats));
                caster.action->sequence = static_cast<std::uint16_t>(in.U8());
                caster.action->flags = in.U8() & 1;
                // One time in four the point is any pair of 32-bit numbers, far off the map or
                // negative; otherwise both coordinates lie between 0 and 199.
                caster.action->targetPosition = (in.U8() & 3) == 0 ? Utility::Point{in.I32(), in.I32()} : Utility::Point{in.U8() % 200, in.U8() % 200};
                if (!s.targets.empty() && (in.U8() & 1) != 0)
                    caster.action->SetTarget(s.targets[in.U8() % s.targets.size()]);
                (void)caster.action->CanPerform();
                // Starts even after a refusal: CanPerform is called just to run its code, and its
                // answer is dropped.
                caster.action->Start();
                break;
            }
            case 1:
                if (caster.action != nullptr)
                {
                    // Only runtime_error is held back here; any other exception leaves Run and
                    // reaches the caller.
                    try
                    {
                        caster.action->HandleAnimationEvent(EventOf(in.U8()));
                    }
                    catch (const std::runtime_error&)
                    {
                        // An animation without the event a skill needs: the skill's own error.
                    }
                    // The volley's client part lands a clone at once.
                    if (auto* volley = dynamic_cast<DrivenVolley*>(caster.action.get()))
                    {
                        // The cast is null for every other skill. The clone is made before the
                        // activation, so prediction and landing both run on the copy, one right
                        // after the other with no delay between, and the caster's own volley is
                        // left as it was.
                        auto clone = volley->Clone();
                        clone->ActivateVolley();
                        clone->ApplyVolleyHits();
                    }
                }
                break;
            case 2:
                // May come before any event or several times over, since nothing here waits for a
                // proper animation order.
                if (caster.action != nullptr)
                    caster.action->OnAnimationComplete();
                break;
            case 3:
            {
                // From 0 to 2.55 s in one go. The chosen caster's action moves first, then the
                // world, then the registered copies of all casters; the actions of the others
                // stand still in this step.
                const float dt = static_cast<float>(in.U8()) * 0.01f;
                if (caster.action != nullptr)
                    caster.action->Update(dt);
                s.w.world.registry.Update(dt);
                for (auto& other : s.casters)
                    if (other.actor != nullptr)
                        other.actor->UpdateRegistered(dt);
                break;
            }
            case 4:
                // A target destroyed mid-flight or mid-swing.
                if (!s.targets.empty())
                {
                    const std::size_t at = in.U8() % s.targets.size();
                    s.targets[at]->Destroy();
                    // Erased at once so that no later step draws it, while actions that were aimed
                    // at it stay alive and have to cope with its loss.
                    s.targets.erase(s.targets.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 5:
                // An owner destroyed with its copies alive: its Actor ends them first.
                s.Drop(caster, true);
                break;
            case 6:
            {
                // A buff given to or taken from the caster while copies watch it.
                Game::Components::Life& life = ActorTest::ActionWorld::LifeOf(*caster.object);
                const std::uint32_t key = in.U8() % 8;
                if ((in.U8() & 1) != 0)
                {
                    auto buff = std::make_unique<Game::Buff>(Actions::FindBuffDefinition(kBuffs[in.U8() % kBuffs.size()]), std::vector<std::int32_t>{});
                    // Either the caster itself or a bare number from 0 to 255, which need not
                    // belong to any object.
                    buff->applierId = (in.U8() & 1) != 0 ? caster.object->GetId() : in.U8();
                    buff->valueB = static_cast<std::uint16_t>(in.U8());
                    buff->valueD = static_cast<std::uint16_t>(in.U8());
                    // Removed first, so the new buff takes the place of an old one under the same
                    // key.
                    life.RemoveBuff(key);
                    life.AddBuff(key, std::move(buff));
                    // The pointer was moved away, so the count is set through the list, where the
                    // buff just added is expected at the end.
                    life.GetBuffs().back()->count = in.Value();
                }
                else
                    life.RemoveBuff(key);
                break;
            }
            case 7:
                // An object reported by the Actor, alive or not.
                if (caster.actor != nullptr)
                    caster.actor->Report(!s.targets.empty() && (in.U8() & 1) != 0 ? s.targets[in.U8() % s.targets.size()]->GetId()
                                                                                    : static_cast<std::uint32_t>(in.I32()));
                break;
            case 8:
                // Kinds 0 to 4, whether or not the caster holds such a charge; the answer is not
                // used.
                if (caster.actor != nullptr)
                    (void)Actions::SpendChargeOfKind(ActorTest::ActionWorld::LifeOf(*caster.object), in.U8() % 5);
                break;
            default:
                // Sets only the life, with any value the input gives, so a target can drop to zero
                // or below while skills are aimed at it.
                if (!s.targets.empty())
                    ActorTest::ActionWorld::SetLife(*s.targets[in.U8() % s.targets.size()], in.Value());
                break;
            }
            // An action its Actor ended is deleted, as the Actor does.
            if (caster.actor != nullptr && caster.actor->ends > 0)
            {
                caster.action.reset();
                caster.actor->ends = 0;
            }
        }
        // Casters go before targets, so no action or copy is left when the objects they were aimed
        // at are destroyed.
        for (auto& caster : s.casters)
            s.Drop(caster, true);
        s.casters.clear();
        for (Game::GameObject* target : s.targets)
            target->Destroy();
        s.targets.clear();
        // A last update of no length, after all the Destroy calls, lets the registry see them
        // before another run adds its objects to the same world.
        s.w.world.registry.Update(0.0f);
    }
}
