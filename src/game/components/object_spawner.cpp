/*
 * Spawns objects around its owner on a timer. The type collects the settings and a time function
 * that gives the delay after each attempt; LoadTypes turns the configured paths into a weighted
 * table, and must run before Update can spawn anything. Update counts the timer down, picks an
 * entry and a cell, and has SpawnObject build and place the object. The total limits attempts, not
 * objects: a failed roll or placement uses one up, but waiting for space does not.
 */
#include "game/components/object_spawner.h"

#include <cmath>

#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/game_object_register.h"
#include "game/object_registry.h"
#include "game/script/script_commands.h"
#include "utility/log.h"
#include "utility/random.h"

namespace Game::Components
{
    namespace
    {
        // Moves in steps of 1/256 from 0 to 255/256, so it never reaches 1 and a range scaled by
        // it excludes its upper end.
        float RandomFraction() { return static_cast<float>(Utility::RandomBelow(256)) / 256.0f; }

        // The functions keep the type's pointer and read its fields when called, so settings may
        // arrive in any order, but the type must stay at its address. Update passes the number of
        // attempts made, from 1 to spawnTotal - 1; it stops before a call with a total of 0 or 1,
        // so no division by zero arises from there.
        std::function<float(std::uint32_t)> MakeTimeFunction(const ObjectSpawnerType* type, const std::wstring& name)
        {
            if (name == L"Linear")
                return [type](std::uint32_t n) {
                    // With times 2 to 6 and a total of 4, the delays after attempts 1, 2 and 3 are
                    // 3, 4 and 5.
                    return type->minTime + (type->maxTime - type->minTime) * static_cast<float>(n) / static_cast<float>(type->spawnTotal);
                };
            if (name == L"QuadraticU")
                return [type](std::uint32_t n) {
                    // Shortest in the middle: with times 2 to 6 and a total of 4, c is 2 and the
                    // delays are 3, 2 and 3.
                    const float c = static_cast<float>(type->spawnTotal) * 0.5f;
                    const float d = static_cast<float>(n) - c;
                    return type->minTime + d * d * (type->maxTime - type->minTime) / (c * c);
                };
            if (name == L"QuadraticN")
                return [type](std::uint32_t n) {
                    // The mirror image, longest in the middle: the same settings give 5, 6 and 5.
                    const float c = static_cast<float>(type->spawnTotal) * 0.5f;
                    const float d = static_cast<float>(n) - c;
                    return type->maxTime - d * d * (type->maxTime - type->minTime) / (c * c);
                };
            // Thrown before SetString assigns, so the earlier time function stays in place.
            throw ZUROParseError("No such time function type");
        }
    }

    ObjectSpawnerType::ObjectSpawnerType(ObjectType& owner) : ComponentType(owner), timeFunction(MakeTimeFunction(this, L"Linear")) {}

    Component* ObjectSpawnerType::CreateComponent(Object& owner) const
    {
        return new ObjectSpawner(owner, *this);
    }

    bool ObjectSpawnerType::SetBool(const std::string& name, bool value)
    {
        if (name == "types_must_exist")
            typesMustExist = value;
        else if (name == "random_rotation")
            randomRotation = value;
        else if (name == "force_placement")
            forcePlacement = value;
        else if (name == "wait_for_space")
            waitForSpace = value;
        else if (name == "unlimited_spawning")
            unlimitedSpawning = value;
        else
            return false;
        return true;
    }

    bool ObjectSpawnerType::SetFloat(const std::string& name, float value)
    {
        if (name == "spawn_time")
            minTime = maxTime = value;
        else if (name == "min_spawn_time")
            minTime = value;
        else if (name == "max_spawn_time")
            maxTime = value;
        else if (name == "spawn_random_time")
            randomTime = value;
        else if (name == "spawn_radius")
            radius = value;
        else
            return false;
        return true;
    }

    bool ObjectSpawnerType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name == "spawn_total")
            spawnTotal = static_cast<std::uint32_t>(value);
        else if (name == "fail_percent")
            failPercent = value;
        else
            return false;
        return true;
    }

    bool ObjectSpawnerType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name == "type_to_spawn")
            typesToSpawn.push_back(value);
        else if (name == "on_spawned")
            ParseEventScript(value, static_cast<GameObjectType&>(GetOwnerType()), onSpawned);
        else if (name == "time_function")
            timeFunction = MakeTimeFunction(this, value);
        else
            return false;
        return true;
    }

    // The first attempt waits only for this random part, not for the minimum time, so spawners
    // created together do not all start together. With a random time of 0 it is due at the first
    // active update.
    ObjectSpawner::ObjectSpawner(Object& owner, const ObjectSpawnerType& type)
        : NetworkedComponent(owner), timer(type.randomTime * RandomFraction()), type_(&type)
    {
    }

    // Appends without clearing, so a second call would add every type again.
    void ObjectSpawner::LoadTypes()
    {
        GameObjectRegisterHandle objectRegister = GetGameObjectRegister();
        for (const std::wstring& path : type_->typesToSpawn)
        {
            std::wstring expanded;
            // Placeholders are filled from this spawner's own object, so the table is built per
            // object and the hash must be taken from the expanded path.
            ExpandTypePlaceholders(path, expanded, GetGameObject());
            if (GameObjectTypeHandle found = objectRegister->FindTypeByHash(HashTypePath(expanded)))
            {
                table_.push_back({std::move(found), 1});
                // Must stay the sum of the weights in table_, since Update draws its pick below
                // this number.
                ++totalWeight_;
            }
            else if (type_->typesMustExist)
                LOG_CRIT(L"Object type not found for spawner: " << expanded);
        }
    }

    void ObjectSpawner::Update(float dt)
    {
        // The timer stands still while the spawner is inactive.
        if (!active)
            return;
        // May fall well below zero in a long frame, and the loop then catches up. With a timer of
        // 0.2, a dt of 1.3 and a fixed delay of 0.5 it goes to -1.1, then -0.6, -0.1 and 0.4:
        // three attempts, if the limits allow them.
        timer -= dt;
        if (timer > 0.0f)
            return;
        GameObject& owner = GetGameObject();
        // Zero delays with a huge total (spawn_total = -1) would spawn without end in one frame:
        // attempts beyond this many wait for the next update, whose timer is still due.
        std::uint32_t attempts = 0;
        do
        {
            if (attempts++ == MostAttemptsPerUpdate)
                return;
            // The roll is 0 to 99, so a failPercent of 30 fails on 0 to 29. The signed cast keeps
            // a negative percentage from turning into a huge unsigned one; it simply never fails.
            if (!table_.empty() && static_cast<std::int64_t>(Utility::RandomBelow(100)) >= type_->failPercent)
            {
                // Walks the table, taking off each weight passed. With three weights of 1 and w =
                // 2, two steps leave w at 0 on the third entry. The bound on pick keeps it inside
                // the table.
                std::uint32_t w = Utility::RandomBelow(totalWeight_);
                std::size_t pick = 0;
                while (pick + 1 < table_.size() && w >= table_[pick].weight)
                    w -= table_[pick++].weight;
                const Entry& entry = table_[pick];
                const float rotation = type_->randomRotation ? RandomFraction() : owner.GetPositioned().GetRotation();
                Utility::Point cell = owner.GetPositioned().GetCell();
                if (type_->radius != 0.0f)
                {
                    // The radius is in cells. A uniform distance makes spots near the centre
                    // denser than those further out, and the casts cut toward zero, so an offset
                    // of 4.9 becomes 4 and -4.9 becomes -4.
                    const float distance = RandomFraction() * type_->radius;
                    const float angle = RandomFraction() * 2.0f * 3.1415927f;
                    cell.x += static_cast<std::int32_t>(std::cos(angle) * distance);
                    cell.y += static_cast<std::int32_t>(std::sin(angle) * distance);
                }
                if (type_->waitForSpace &&
                    IsPositionBlocked(owner.GetWorld().GetTileMap(), entry.type->GetType().GetPositionedType().sizeMinusOne, false, cell))
                {
                    // Returns before the count goes up, so the attempt is not spent. A timer of
                    // -0.2 becomes 0.8, and the retry rolls again and may choose another type and
                    // cell.
                    timer += 1.0f;
                    return;
                }
                if (GameObject* spawned = SpawnObject(entry, cell, rotation))
                {
                    // Linked before the script runs, so the script already finds the spawner as
                    // parent.
                    spawned->SetLink(ParentLinkTag(), &owner);
                    RunEventScriptWithTriggerer(type_->onSpawned, owner, *spawned);
                }
            }
            ++spawnedCount;
            // Tested after the attempt, so a total of 0 still makes one. The last attempt adds no
            // delay; if active is set again later, one more attempt is made before this switches
            // it off again.
            if (spawnedCount >= type_->spawnTotal)
            {
                active = false;
                return;
            }
            timer += type_->timeFunction(spawnedCount);
            timer += RandomFraction() * type_->randomTime;
        } while (timer <= 0.0f);
    }

    // Returns the placed and woken object, or null if it could not be built or found no place.
    // Update counts the attempt either way.
    GameObject* ObjectSpawner::SpawnObject(const Entry& entry, Utility::Point cell, float rotation)
    {
        GameObject& owner = GetGameObject();
        GameObject* spawned = owner.GetWorld().ConstructGameObject(entry.type);
        if (spawned == nullptr)
            return nullptr;
        Positioned& positioned = spawned->GetPositioned();
        positioned.SetRotation(ReduceRotation(rotation));
        // The half moves the point from the cell's corner to its centre: a cell is 250/23, about
        // 10.87 units, so cell 2 gives 2.5 * 10.87, about 27.17.
        const Utility::FloatPoint world{(static_cast<float>(cell.x) + 0.5f) * (250.0f / 23.0f), (static_cast<float>(cell.y) + 0.5f) * (250.0f / 23.0f)};
        // A registered type's object takes a random id, which the map does not wake as it files it
        // (it wakes the client's own ids alone): woken here, it lives its frames, as an effect does.
        const auto woken = [&] {
            owner.GetWorld().GetRegistry().TryWake(spawned->GetId());
            return spawned;
        };
        if (positioned.PlaceAt(2, cell, world))
            return woken();
        // Reached only when PlaceAt refused the spot: the object is then put at the requested cell
        // regardless.
        if (type_->forcePlacement)
        {
            positioned.SetPosition(cell, world);
            return woken();
        }
        // Deleted rather than destroyed: the object is this spawner's whatever its id, and one of a
        // random id (a serialised type's) destroyed inside the registry's walk, where spawners
        // update, would wait for a removal record that no server sends.
        spawned->Delete();
        return nullptr;
    }
}
