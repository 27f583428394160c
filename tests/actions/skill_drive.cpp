#include "skill_drive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "actions/area_skill_actions.h"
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
            Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
            std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
            std::int32_t I32()
            {
                std::uint32_t value = 0;
                for (int i = 0; i < 4; ++i)
                    value |= static_cast<std::uint32_t>(U8()) << (8 * i);
                return static_cast<std::int32_t>(value);
            }
            // A small signed number or, one time in eight, any 32-bit value.
            std::int32_t Value()
            {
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
        constexpr std::array<int, 40> kStats{173, 174, 176, 178, 216, 218, 219, 224, 246, 247, 297, 298, 299, 304, 305, 306, 326, 329, 330, 331,
                                             333, 356, 367, 368, 551, 558, 625, 677, 701, 702, 706, 806, 861, 869, 889, 1143, 1156, 1157, 1233, 339};

        constexpr int kSkills = 24;

        std::unique_ptr<Actions::Action> MakeAction(int which, Actions::ActorContext* context, const Actions::SkillPtr& skill)
        {
            using namespace Actions;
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
            default: return std::make_unique<RaiseSpectreAction>(context, skill, key);
            }
        }

        Animation::MetadataEvent EventOf(std::uint8_t which)
        {
            static constexpr std::array<const char*, 4> names{"contact", "begin", "end", "hit_ground"};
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
            ActorTest::ActionWorld::SetStat(*object, 248, life);
            ActorTest::ActionWorld::SetLife(*object, life, life);
            ActorTest::ActionWorld::Revive(*object);
            object->GetPositioned().PlaceAtCell(0, cell);
            return object;
        }

        std::array<Game::GameObjectTypeHandle, 16> targetTypes;
        Game::GameObjectTypeHandle heroType;

        struct Caster
        {
            Game::GameObject* object = nullptr;
            std::unique_ptr<ActorTest::FakeActor> actor;
            Actions::ActorContext context;
            std::unique_ptr<Actions::Action> action;
        };

        // Ends a caster as its Actor would: the action and the copies first, then the object.
        void Drop(Caster& caster, bool destroyObject)
        {
            caster.action.reset();
            if (caster.actor != nullptr)
            {
                for (auto& held : caster.actor->registered)
                    held->registered = 0;
                caster.actor->registered.clear();
            }
            if (destroyObject && caster.object != nullptr && !caster.object->IsBeingDestroyed())
                caster.object->Destroy();
            caster.object = nullptr;
        }

        ActorTest::ActionWorld w;
        std::vector<Caster> casters;
        std::vector<Game::GameObject*> targets;
    };

    SkillDriver::SkillDriver() : state_(std::make_unique<State>()) {}
    SkillDriver::~SkillDriver() = default;

    void SkillDriver::Run(const std::uint8_t* data, std::size_t size)
    {
        State& s = *state_;
        Bytes in(data, size);
        const std::uint8_t counts = in.U8();
        const int casterCount = 1 + (counts & 3), targetCount = (counts >> 2) & 7;
        for (int i = 0; i < targetCount; ++i)
        {
            const Utility::Point cell{in.U8() % 184, in.U8() % 184};
            const std::int32_t life = in.Value();
            const std::size_t kind = in.U8() % 16;
            if (Game::GameObject* target = s.Make(s.targetTypes[kind], cell, life))
                s.targets.push_back(target);
        }
        s.casters.resize(static_cast<std::size_t>(casterCount));
        for (auto& caster : s.casters)
        {
            caster.object = s.Make(s.heroType, {in.U8() % 184, in.U8() % 184}, 100);
            if (caster.object == nullptr)
                continue;
            caster.actor = std::make_unique<ActorTest::FakeActor>();
            caster.actor->weapons = {in.U8() % 40, in.U8() % 40};
            caster.context = ActorTest::ContextFor(*caster.object, *caster.actor);
        }
        for (int step = 0; step < 48 && !in.Done(); ++step)
        {
            State::Caster& caster = s.casters[in.U8() % s.casters.size()];
            const std::uint8_t op = in.U8();
            if (caster.object == nullptr)
                continue;
            switch (op % 7)
            {
            case 0:
            {
                std::vector<std::pair<int, int>> stats;
                for (int n = in.U8() % 6; n > 0; --n)
                    stats.emplace_back(kStats[in.U8() % kStats.size()], in.Value());
                const std::uint32_t rows[] = {kFireballRow, kSpellRow, kBothHandsRow, kMainOnlyRow, kSweepRow};
                caster.action = MakeAction(in.U8() % kSkills, &caster.context, MakeSkill(rows[in.U8() % 5], stats));
                caster.action->sequence = static_cast<std::uint16_t>(in.U8());
                caster.action->flags = in.U8() & 1;
                caster.action->targetPosition = (in.U8() & 3) == 0 ? Utility::Point{in.I32(), in.I32()} : Utility::Point{in.U8() % 200, in.U8() % 200};
                if (!s.targets.empty() && (in.U8() & 1) != 0)
                    caster.action->SetTarget(s.targets[in.U8() % s.targets.size()]);
                (void)caster.action->CanPerform();
                caster.action->Start();
                break;
            }
            case 1:
                if (caster.action != nullptr)
                    caster.action->HandleAnimationEvent(EventOf(in.U8()));
                break;
            case 2:
                if (caster.action != nullptr)
                    caster.action->OnAnimationComplete();
                break;
            case 3:
            {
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
                    s.targets.erase(s.targets.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 5:
                // An owner destroyed with its copies alive: its Actor ends them first.
                s.Drop(caster, true);
                break;
            default:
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
        for (auto& caster : s.casters)
            s.Drop(caster, true);
        s.casters.clear();
        for (Game::GameObject* target : s.targets)
            target->Destroy();
        s.targets.clear();
        s.w.world.registry.Update(0.0f);
    }
}
