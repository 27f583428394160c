/*
 * Samples keyframed scale, rotation and translation, and blends the sets playing on several tracks
 * into registered matrices and vectors. Sets and outputs are matched by name, in whichever order
 * they are registered, and m_bindings keeps the result, one entry per animation of a set.
 * AdvanceTime does the frame's work: it moves the tracks, applies keyed events, turns positions
 * into ticks, samples through cursors kept per track and writes the outputs. Sets are held by
 * pointer, so they must outlive their use by the mixer and keep the animations they had when
 * registered.
 */
#include "animation/mesh/keyframe_animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Animation
{
    using Renderer::Matrix4;
    using Renderer::Vector3;

    KeyframedAnimationSet::KeyframedAnimationSet(std::string name, double ticksPerSecond, PlaybackType playback)
        : m_name(std::move(name)), m_ticksPerSecond(ticksPerSecond), m_playback(playback)
    {
    }

    // The period is the latest last key among the channels of the animations added so far, so an
    // addition can lengthen it but not shorten it. Just the last key of a channel is looked at,
    // which relies on keys being in time order.
    void KeyframedAnimationSet::AddAnimation(OutputAnimation animation)
    {
        for (const auto* keys : {&animation.scale, &animation.translation})
            if (!keys->empty())
                m_periodTicks = std::max(m_periodTicks, double(keys->back().time));
        if (!animation.rotation.empty())
            m_periodTicks = std::max(m_periodTicks, double(animation.rotation.back().time));
        m_animations.push_back(std::move(animation));
    }

    double KeyframedAnimationSet::LocalTicks(double positionSeconds) const
    {
        const double ticks = positionSeconds * m_ticksPerSecond;
        const double period = m_periodTicks;
        // A set with no length, or a position that is not finite, rests at tick 0; this also keeps
        // a zero period out of fmod below.
        if (!(period > 0.0) || !std::isfinite(ticks))
            return 0.0;
        switch (m_playback)
        {
        case PlaybackType::Once: return std::clamp(ticks, 0.0, period);
        case PlaybackType::PingPong:
        {
            // One cycle is there and back, twice the period. With a period of 10, tick 13 gives 20
            // - 13 = 7, and tick -3 becomes 17 and then 3.
            double t = std::fmod(ticks, 2.0 * period);
            if (t < 0.0)
                t += 2.0 * period;
            return t > period ? 2.0 * period - t : t;
        }
        default:
        {
            // fmod keeps the sign of the ticks, so negative ones are moved up by a period: with a
            // period of 10, tick 23 gives 3 and tick -3 gives 7. Tick 10 is already 0 of the next
            // round.
            double t = std::fmod(ticks, period);
            if (t < 0.0)
                t += period;
            return t;
        }
        }
    }

    namespace
    {
        template <typename Key>
        // Index of the last key at or before t and the fraction towards the next; held at the ends.
        // The search starts from the cursor's key when t is not before it, and leaves the cursor on
        // the key found.
        std::pair<std::size_t, float> Locate(const std::vector<Key>& keys, float t, std::uint32_t& cursor)
        {
            // Written so that a NaN time or key holds the first key rather than indexing past the end.
            if (keys.size() == 1 || !(t > keys.front().time))
            {
                cursor = 0;
                return {0, 0.0f};
            }
            // At or past the end the last key is held. The fraction 0 tells callers not to read a
            // key after it. The cursor is left as it was.
            if (!(t < keys.back().time))
                return {keys.size() - 1, 0.0f};
            std::size_t i = cursor;
            // Playback mostly moves on by little, so stepping from the cursor is cheap. If t lies
            // before the cursor's key, or no key follows it, the binary search below takes over,
            // so jumps and backward play need no reset.
            if (i + 1 < keys.size() && !(t < keys[i].time))
            {
                // Keys at or before t: step on to the last of them. The last key is after t.
                while (!(t < keys[i + 1].time))
                    ++i;
            }
            else
            {
                // Finds the first key after t and takes the one before it. Keys at 0, 10 and 20
                // with t = 15 give next = 2, so i = 1 and the fraction is 5 / 10 = 0.5. The min
                // keeps i + 1 a valid index.
                const auto next = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.time; });
                i = std::min(std::size_t(next - keys.begin()), keys.size() - 1) - 1;
            }
            cursor = std::uint32_t(i);
            const float span = keys[i + 1].time - keys[i].time;
            return {i, span > 0.0f ? (t - keys[i].time) / span : 0.0f};
        }

        // Inlined into the frame's sampling: a returned vector would go through memory.
        [[gnu::always_inline]] inline Vector3 SampleVector(const std::vector<VectorKey>& keys, float t, const Vector3& none, std::uint32_t& cursor)
        {
            if (keys.empty())
                return none;
            const auto [i, f] = Locate(keys, t, cursor);
            // Needed for more than speed: when the last key is held, keys[i + 1] does not exist.
            if (f == 0.0f)
                return keys[i].value;
            const Vector3& a = keys[i].value;
            const Vector3& b = keys[i + 1].value;
            return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
        }

        float Dot4(const Quaternion& a, const Quaternion& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

        Quaternion Normalised(const Quaternion& q)
        {
            const float length = std::sqrt(Dot4(q, q));
            // A zero or NaN length cannot be divided by, so the identity rotation stands in.
            // Opposite rotations blended at equal weight can cancel out like this.
            if (!(length > 0.0f))
                return {0.0f, 0.0f, 0.0f, 1.0f};
            return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
        }
    }

    Quaternion Slerp(const Quaternion& a, const Quaternion& bIn, float t)
    {
        Quaternion b = bIn;
        float cosine = Dot4(a, b);
        // q and -q are the same rotation. Turning b into the hemisphere of a makes the blend take
        // the shorter way round.
        if (cosine < 0.0f)
        {
            cosine = -cosine;
            b = {-b[0], -b[1], -b[2], -b[3]};
        }
        // Nearly equal rotations keep these linear weights, because the sine divided by below
        // would be close to 0. Otherwise, for quaternions 60 degrees apart and t = 0.5, both
        // weights are sin 30 / sin 60, about 0.577.
        float wa = 1.0f - t, wb = t;
        if (cosine < 0.9999f)
        {
            const float angle = std::acos(cosine);
            const float sine = std::sin(angle);
            wa = std::sin((1.0f - t) * angle) / sine;
            wb = std::sin(t * angle) / sine;
        }
        return Normalised({a[0] * wa + b[0] * wb, a[1] * wa + b[1] * wb, a[2] * wa + b[2] * wb, a[3] * wa + b[3] * wb});
    }

    Quaternion InterpolateRotation(const Quaternion& a, const Quaternion& bIn, float t)
    {
        // Within this arc (2 degrees) normalised lerp strays from the great circle by under 7e-7.
        constexpr float kCloseCosine = 0.99939083f;
        const float cosine = Dot4(a, bIn);
        if (!(std::fabs(cosine) > kCloseCosine))
            return Slerp(a, bIn, t);
        // Negating the weight of b does what Slerp does by negating b itself, and needs no copy.
        const float wa = 1.0f - t, wb = cosine < 0.0f ? -t : t;
        return Normalised({a[0] * wa + bIn[0] * wb, a[1] * wa + bIn[1] * wb, a[2] * wa + bIn[2] * wb, a[3] * wa + bIn[3] * wb});
    }

    namespace
    {
        // Inlined: its result is used in place rather than passed back through memory.
        [[gnu::always_inline]] inline SampledTransform SampleFrom(const OutputAnimation& animation, float ticks, KeyCursor& cursor)
        {
            // Each channel has its own key times and so its own cursor. A channel without keys
            // gives scale 1 or translation 0, and a missing rotation stays at the default of
            // SampledTransform.
            SampledTransform out;
            out.scale = SampleVector(animation.scale, ticks, {1.0f, 1.0f, 1.0f}, cursor.scale);
            out.translation = SampleVector(animation.translation, ticks, {0.0f, 0.0f, 0.0f}, cursor.translation);
            if (!animation.rotation.empty())
            {
                const auto [i, f] = Locate(animation.rotation, ticks, cursor.rotation);
                out.rotation =
                    f == 0.0f ? animation.rotation[i].value : InterpolateRotation(animation.rotation[i].value, animation.rotation[i + 1].value, f);
            }
            return out;
        }
    }

    SampledTransform Sample(const OutputAnimation& animation, float ticks, KeyCursor& cursor) { return SampleFrom(animation, ticks, cursor); }

    SampledTransform Sample(const OutputAnimation& animation, float ticks)
    {
        // A cursor past every key: the keys are searched for.
        KeyCursor cursor;
        cursor.scale = cursor.rotation = cursor.translation = std::numeric_limits<std::uint32_t>::max();
        return SampleFrom(animation, ticks, cursor);
    }

    // Expects a unit quaternion. The layout is for row vectors: a quarter turn about z, with z = w
    // = 0.7071, has the first row 0, 1, 0, so the x axis goes to y.
    Matrix4 RotationMatrix(const Quaternion& q)
    {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
                2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
                2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
                0,                       0,                       0,                       1};
    }

    namespace
    {
        // ComposeTransform written straight into its destination, element by element: a matrix
        // built elsewhere and copied in would be stored in pieces and read back whole.
        void ComposeInto(const Vector3& s, const Quaternion& q, const Vector3& t, Matrix4& m)
        {
            // Each row of the rotation is multiplied by one scale factor, which for row vectors
            // means scale, then rotate, then translate. The rotation is not normalised here, so
            // callers pass a unit quaternion.
            const float x = q[0], y = q[1], z = q[2], w = q[3];
            m[0] = (1 - 2 * (y * y + z * z)) * s[0];
            m[1] = (2 * (x * y + z * w)) * s[0];
            m[2] = (2 * (x * z - y * w)) * s[0];
            m[3] = 0;
            m[4] = (2 * (x * y - z * w)) * s[1];
            m[5] = (1 - 2 * (x * x + z * z)) * s[1];
            m[6] = (2 * (y * z + x * w)) * s[1];
            m[7] = 0;
            m[8] = (2 * (x * z + y * w)) * s[2];
            m[9] = (2 * (y * z - x * w)) * s[2];
            m[10] = (1 - 2 * (x * x + y * y)) * s[2];
            m[11] = 0;
            m[12] = t[0];
            m[13] = t[1];
            m[14] = t[2];
            m[15] = 1;
        }
    }

    Matrix4 ComposeTransform(const Vector3& s, const Quaternion& rotation, const Vector3& t)
    {
        Matrix4 m;
        ComposeInto(s, rotation, t, m);
        return m;
    }

    KeyframeMixer::KeyframeMixer(std::size_t eventCapacity, std::pmr::memory_resource* frameMemory)
        : m_sets(frameMemory), m_bindings(frameMemory), m_cursors(frameMemory), m_eventCapacity(eventCapacity)
    {
        // Keying refuses events beyond this capacity, so m_events does not reallocate after this.
        m_events.reserve(eventCapacity);
    }

    // Called before the sets are registered, this lets registration fill the blocks without moving
    // them, as long as the counts are not exceeded. The cursor block is sized by the largest set
    // because every track may play it.
    void KeyframeMixer::ReserveFrameBlocks(std::size_t sets, std::size_t animations, std::size_t largestSet)
    {
        m_sets.reserve(sets);
        m_bindings.reserve(animations);
        if (largestSet > m_cursorStride)
            GrowCursors(largestSet);
    }

    std::size_t KeyframeMixer::FrameBlockBytes(std::size_t sets, std::size_t animations, std::size_t largestSet)
    {
        // Each of the three blocks may start at an address that needs aligning, so the sum allows
        // for the largest standard alignment three times.
        constexpr std::size_t slack = alignof(std::max_align_t);
        return sets * sizeof(SetEntry) + animations * sizeof(Binding) + kTrackCount * largestSet * sizeof(KeyCursor) + 3 * slack;
    }

    std::span<const std::byte> KeyframeMixer::FrameBlocks() const
    {
        const std::byte* first = nullptr;
        const std::byte* last = nullptr;
        // Widens one range to cover the reserved capacity of each block, not just the part in use.
        // Whatever lies between the blocks is included, and a block that has no storage yet is
        // left out.
        const auto add = [&](const auto& block) {
            if (block.capacity() == 0)
                return;
            const auto* begin = reinterpret_cast<const std::byte*>(block.data());
            const auto* end = begin + block.capacity() * sizeof(block[0]);
            first = first ? std::min(first, begin) : begin;
            last = last ? std::max(last, end) : end;
        };
        add(m_sets);
        add(m_bindings);
        add(m_cursors);
        return first ? std::span<const std::byte>(first, last) : std::span<const std::byte>();
    }

    // Track t's run starts at t x stride, so a new stride moves the runs: going from 3 to 5, track
    // 1 moves from index 3 to 5. The stride must not be smaller than the old one, since whole old
    // runs are copied.
    void KeyframeMixer::GrowCursors(std::size_t stride)
    {
        // Each track's run grows in place of the old ones, keeping where its cursors were.
        std::pmr::vector<KeyCursor> cursors(kTrackCount * stride, m_cursors.get_allocator());
        for (std::size_t t = 0; t < kTrackCount; ++t)
            std::copy_n(m_cursors.begin() + std::ptrdiff_t(t * m_cursorStride), m_cursorStride, cursors.begin() + std::ptrdiff_t(t * stride));
        m_cursors = std::move(cursors);
        m_cursorStride = stride;
    }

    int KeyframeMixer::FindOutput(const std::string& name) const
    {
        for (std::size_t i = 0; i < m_outputNames.size(); ++i)
            if (m_outputNames[i] == name)
                return int(i);
        return -1;
    }

    void KeyframeMixer::RegisterOutput(const std::string& name, Matrix4* matrix, Vector3* scale, Vector3* translation)
    {
        // The first registration of a name stays; a second one is ignored, even with other
        // pointers.
        if (FindOutput(name) >= 0)
            return;
        m_outputs.push_back({matrix, scale, translation});
        m_outputNames.push_back(name);
        m_accumulators.resize(m_outputs.size());
        // The new output has not been written yet, so the next AdvanceTime must not skip its work
        // as unchanged.
        m_sampledValid = false;
        // Sets registered earlier may animate this name. Their bindings without an output are
        // filled in now, and drivesOnce is worked out again because two animations of one set may
        // share the name.
        for (SetEntry& entry : m_sets)
        {
            const std::vector<OutputAnimation>& animations = entry.set->Animations();
            for (std::size_t a = 0; a < animations.size(); ++a)
                if (Binding& binding = m_bindings[entry.firstBinding + a]; binding.output < 0 && animations[a].outputName == name)
                    binding = BindingTo(int(m_outputs.size() - 1), m_outputs.back());
            UpdateDrivesOnce(entry);
        }
    }

    int KeyframeMixer::RegisterAnimationSet(const KeyframedAnimationSet& set)
    {
        // The set's bindings start at the current end of m_bindings and follow the order of its
        // animations, so animation i is found at firstBinding + i. An animation without a matching
        // output still takes an entry, with a negative output.
        SetEntry& entry = m_sets.emplace_back(SetEntry{&set, m_bindings.size(), true});
        for (const OutputAnimation& animation : set.Animations())
        {
            const int output = FindOutput(animation.outputName);
            m_bindings.push_back(BindingTo(output, output < 0 ? Output{} : m_outputs[std::size_t(output)]));
        }
        UpdateDrivesOnce(entry);
        if (const std::size_t stride = set.Animations().size(); stride > m_cursorStride)
            GrowCursors(stride);
        m_sampledValid = false;
        return int(m_sets.size() - 1);
    }

    void KeyframeMixer::SetTrackAnimationSet(int track, int setIndex)
    {
        // An index outside the registered sets leaves the track without one, and AdvanceTime
        // passes it over. Position, speed and weight stay as they were.
        m_tracks[std::size_t(track)].set = setIndex >= 0 && std::size_t(setIndex) < m_sets.size() ? setIndex : -1;
        // The cursors pointed into the keys of the set played before.
        std::fill_n(TrackCursors(std::size_t(track)), m_cursorStride, KeyCursor{});
    }
    // These setters take effect at the next AdvanceTime. Moving the position leaves the cursors
    // alone, as Locate copes with a jump either way.
    void KeyframeMixer::SetTrackPosition(int track, double seconds) { m_tracks[std::size_t(track)].position = seconds; }
    void KeyframeMixer::SetTrackSpeed(int track, float speed) { m_tracks[std::size_t(track)].speed = speed; }
    void KeyframeMixer::SetTrackWeight(int track, float weight) { m_tracks[std::size_t(track)].weight = weight; }
    void KeyframeMixer::SetTrackEnable(int track, bool enable) { m_tracks[std::size_t(track)].enabled = enable; }

    bool KeyframeMixer::KeyTrackEnable(int track, bool enable, double startTime)
    {
        if (m_events.size() >= m_eventCapacity)
            return false;
        // startTime is on the mixer's own clock, m_time, not the track's position. A start already
        // past is applied at the next AdvanceTime.
        m_events.push_back({track, false, enable, false, 0.0f, 0.0f, startTime, 0.0});
        return true;
    }

    bool KeyframeMixer::KeyTrackWeight(int track, float weight, double startTime, double duration)
    {
        if (m_events.size() >= m_eventCapacity)
            return false;
        m_events.push_back({track, true, false, false, 0.0f, weight, startTime, duration});
        return true;
    }

    void KeyframeMixer::UnkeyAllTrackEvents(int track)
    {
        std::erase_if(m_events, [track](const Event& e) { return e.track == track; });
    }

    void KeyframeMixer::ApplyEvents()
    {
        // In keying order, so that of two events of one track the later keyed wins.
        for (Event& e : m_events)
        {
            if (m_time < e.start)
                continue;
            Track& track = m_tracks[std::size_t(e.track)];
            if (!e.isWeight)
            {
                track.enabled = e.enable;
                continue;
            }
            // The starting weight is taken when the fade begins, not when it was keyed, so changes
            // made in between count. From weight 0 to 1, starting at 2 and lasting 4, time 3 gives
            // a quarter of the way, 0.25.
            if (!e.started)
            {
                e.started = true;
                e.fromWeight = track.weight;
            }
            const double f = e.duration > 0.0 ? std::min(1.0, (m_time - e.start) / e.duration) : 1.0;
            track.weight = float(e.fromWeight + (e.toWeight - e.fromWeight) * f);
        }
        // Removal comes after applying, so a step that jumps past the end of a fade still sets the
        // target weight first.
        std::erase_if(m_events, [this](const Event& e) { return m_time >= e.start + (e.isWeight ? e.duration : 0.0); });
    }

    bool KeyframeMixer::AdvanceTime(double elapsed)
    {
        m_time += elapsed;
        // Positions move before events are applied: a track that an event enables in this call is
        // sampled where it stands and starts moving at the next call.
        for (Track& track : m_tracks)
            if (track.enabled)
                track.position += elapsed * double(track.speed);
        if (!m_events.empty())
            ApplyEvents();

        // The outputs are a function of what each track samples: when that is what it was, they
        // hold it already.
        std::array<Sampled, kTrackCount> sampling{};
        for (std::size_t t = 0; t < m_tracks.size(); ++t)
        {
            const Track& track = m_tracks[t];
            // A track passed over keeps the default entry, which the loops below recognise by its
            // negative set. The weight test is written to pass over NaN too.
            if (!track.enabled || track.set < 0 || !(track.weight > 0.0f))
                continue;
            sampling[t] = {track.set, float(m_sets[std::size_t(track.set)].set->LocalTicks(track.position)), track.weight};
        }
        // False tells the caller that nothing was written, as when a Once set rests at its end.
        // Changes a caller makes to an output's matrix therefore stay until the sampling changes.
        if (m_sampledValid && sampling == m_sampled)
            return false;
        m_sampled = sampling;
        m_sampledValid = true;

        // One track at full weight, the usual case: an output it drives once takes its samples as
        // they are, which is what the weighted sums below come to (each multiplied and divided by 1).
        std::size_t only = 0, active = 0;
        for (std::size_t t = 0; t < sampling.size(); ++t)
            if (sampling[t].set >= 0)
            {
                only = t;
                ++active;
            }
        if (active == 1 && sampling[only].weight == 1.0f && m_sets[std::size_t(sampling[only].set)].drivesOnce)
        {
            const Sampled& track = sampling[only];
            const SetEntry& entry = m_sets[std::size_t(track.set)];
            const std::vector<OutputAnimation>& animations = entry.set->Animations();
            const Binding* bindings = m_bindings.data() + entry.firstBinding;
            // Cursors belong to the track, not the set, so two tracks can play the same set at
            // different positions without disturbing each other.
            KeyCursor* cursors = TrackCursors(only);
            for (std::size_t i = 0; i < animations.size(); ++i)
                if (bindings[i].output >= 0)
                {
                    const SampledTransform s = SampleFrom(animations[i], track.ticks, cursors[i]);
                    WriteOutput(bindings[i], s.scale, Normalised(s.rotation), s.translation);
                }
            return true;
        }

        for (Accumulator& a : m_accumulators)
            a = {0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        for (std::size_t t = 0; t < m_tracks.size(); ++t)
        {
            const Sampled& track = sampling[t];
            if (track.set < 0)
                continue;
            const SetEntry& entry = m_sets[std::size_t(track.set)];
            const std::vector<OutputAnimation>& animations = entry.set->Animations();
            const Binding* bindings = m_bindings.data() + entry.firstBinding;
            KeyCursor* cursors = TrackCursors(t);
            const float ticks = track.ticks;
            const float w = track.weight;
            for (std::size_t i = 0; i < animations.size(); ++i)
            {
                if (bindings[i].output < 0)
                    continue;
                const SampledTransform s = SampleFrom(animations[i], ticks, cursors[i]);
                Accumulator& a = m_accumulators[std::size_t(bindings[i].output)];
                // Rotations are summed in the hemisphere of the first one, so that q and -q agree.
                const float sign = a.weight > 0.0f && Dot4(a.rotation, s.rotation) < 0.0f ? -w : w;
                // Weights need not add up to 1, since the total is divided out below. Translations
                // 2 and 6 at weights 0.5 and 1.5 sum to 10, and 10 / 2 gives 5.
                a.weight += w;
                for (std::size_t k = 0; k < 3; ++k)
                {
                    a.scale[k] += s.scale[k] * w;
                    a.translation[k] += s.translation[k] * w;
                }
                for (std::size_t k = 0; k < 4; ++k)
                    a.rotation[k] += s.rotation[k] * sign;
            }
        }
        for (std::size_t o = 0; o < m_outputs.size(); ++o)
        {
            const Accumulator& a = m_accumulators[o];
            // An output that no sampled track drives keeps what it held, rather than falling back
            // to a bind pose or identity.
            if (!(a.weight > 0.0f))
                continue;
            const float inverse = 1.0f / a.weight;
            const Vector3 scale{a.scale[0] * inverse, a.scale[1] * inverse, a.scale[2] * inverse};
            const Vector3 translation{a.translation[0] * inverse, a.translation[1] * inverse, a.translation[2] * inverse};
            WriteOutput(m_outputs[o], scale, Normalised(a.rotation), translation);
        }
        return true;
    }

    inline void KeyframeMixer::WriteOutput(const Output& output, const Vector3& scale, const Quaternion& rotation, const Vector3& translation)
    {
        if (output.matrix)
            ComposeInto(scale, rotation, translation, *output.matrix);
        if (output.scale)
            *output.scale = scale;
        if (output.translation)
            *output.translation = translation;
    }

    // Called with a binding that has an output. If the output wants just a matrix, the binding's
    // own pointer is used and m_outputs is not read.
    inline void KeyframeMixer::WriteOutput(const Binding& binding, const Vector3& scale, const Quaternion& rotation, const Vector3& translation) const
    {
        if (binding.vectors)
            WriteOutput(m_outputs[std::size_t(binding.output)], scale, rotation, translation);
        else if (binding.matrix)
            ComposeInto(scale, rotation, translation, *binding.matrix);
    }

    // Looks for two animations of one set bound to the same output. The direct path in AdvanceTime
    // would let the later one overwrite the earlier, where the weighted sums average them. Outputs
    // 0, 2, 0 give false; 0, -1, -1 give true, as unbound entries do not count.
    void KeyframeMixer::UpdateDrivesOnce(SetEntry& entry) const
    {
        const auto first = m_bindings.begin() + std::ptrdiff_t(entry.firstBinding);
        const auto last = first + std::ptrdiff_t(entry.set->Animations().size());
        entry.drivesOnce = true;
        for (auto i = first; i != last && entry.drivesOnce; ++i)
            if (i->output >= 0 && std::find_if(i + 1, last, [i](const Binding& b) { return b.output == i->output; }) != last)
                entry.drivesOnce = false;
    }
}
