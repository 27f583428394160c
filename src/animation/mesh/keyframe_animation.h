#pragma once
// Keyframed animation of named outputs: animation sets of scale, rotation and translation keys,
// and a mixer of three tracks that plays them onto registered output matrices.
//
// Sampling: scale and translation keys are interpolated linearly, rotations by spherical
// interpolation on the shorter arc (normalised linear interpolation between keys so close that the
// two differ by less than 1e-6); before the first and after the last key the end key holds.
// Key times are in ticks; a set's period is its last key time (in ticks) and its playback decides
// what a track position beyond it means: loop and loop-without-interpolation wrap, once holds at the
// end, ping-pong reflects. An output's matrix is scaling x rotation x translation (row vectors).
// Tracks blend by their weights, normalised over the tracks that drive the output; an output that
// no track drives keeps its matrix.

#include "renderer/matrix_maths.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <vector>

namespace Animation
{
    using Quaternion = std::array<float, 4>;  // x, y, z, w

    struct VectorKey
    {
        float time = 0.0f;  // ticks
        Renderer::Vector3 value{};
    };

    struct RotationKey
    {
        float time = 0.0f;  // ticks
        Quaternion value{0.0f, 0.0f, 0.0f, 1.0f};
    };

    enum class PlaybackType
    {
        Loop,
        LoopNoInterpolation,
        Once,
        PingPong,
    };

    // The keys of one output in one set. A key list may be empty: that part of the transform is
    // the identity.
    struct OutputAnimation
    {
        std::string outputName;
        std::vector<VectorKey> scale;
        std::vector<RotationKey> rotation;
        std::vector<VectorKey> translation;
    };

    class KeyframedAnimationSet
    {
    public:
        KeyframedAnimationSet(std::string name, double ticksPerSecond, PlaybackType playback);

        // Keys must be in time order (the readers check it).
        void AddAnimation(OutputAnimation animation);

        const std::string& Name() const { return m_name; }
        double TicksPerSecond() const { return m_ticksPerSecond; }
        PlaybackType Playback() const { return m_playback; }
        const std::vector<OutputAnimation>& Animations() const { return m_animations; }
        // The last key time over every animation, in ticks.
        double PeriodTicks() const { return m_periodTicks; }
        // Track position (seconds) to the time in ticks at which the keys are sampled.
        double LocalTicks(double positionSeconds) const;

    private:
        std::string m_name;
        double m_ticksPerSecond;
        PlaybackType m_playback;
        std::vector<OutputAnimation> m_animations;
        double m_periodTicks = 0.0;
    };

    // The three parts of an output's transform at a time in ticks.
    struct SampledTransform
    {
        Renderer::Vector3 scale{1.0f, 1.0f, 1.0f};
        Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
        Renderer::Vector3 translation{};
    };
    SampledTransform Sample(const OutputAnimation& animation, float ticks);

    // Where sampling last found the keys of each list of one animation: a time at or after them
    // steps on from there, so forward playback never searches; an earlier time (a loop that
    // wrapped, a seek back, ping-pong's way back) searches.
    struct KeyCursor
    {
        std::uint32_t scale = 0;
        std::uint32_t rotation = 0;
        std::uint32_t translation = 0;
    };
    // The same samples as Sample, found from the cursor, which moves to them.
    SampledTransform Sample(const OutputAnimation& animation, float ticks, KeyCursor& cursor);

    Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    // What sampling interpolates rotation keys with: Slerp, or normalised linear interpolation
    // where the keys are so close (within about 2 degrees on the quaternion sphere) that the
    // results differ by less than 1e-6.
    Quaternion InterpolateRotation(const Quaternion& a, const Quaternion& b, float t);
    // Row-vector rotation matrix of a unit quaternion.
    Renderer::Matrix4 RotationMatrix(const Quaternion& q);
    // Scaling x rotation x translation.
    Renderer::Matrix4 ComposeTransform(const Renderer::Vector3& scale, const Quaternion& rotation, const Renderer::Vector3& translation);

    // Plays up to three tracks onto registered outputs. Everything it needs per frame is sized
    // when outputs and sets are registered, so advancing allocates nothing.
    class KeyframeMixer
    {
    public:
        static constexpr int kTrackCount = 3;

        // eventCapacity: keyed track events that may wait at once; more are refused. frameMemory:
        // where the blocks a frame reads (sets, bindings, key cursors) are taken from.
        explicit KeyframeMixer(std::size_t eventCapacity = 29, std::pmr::memory_resource* frameMemory = std::pmr::get_default_resource());
        KeyframeMixer(const KeyframeMixer&) = delete;
        KeyframeMixer& operator=(const KeyframeMixer&) = delete;

        // Registers an output under a name: its matrix, and optionally where the sampled scale and
        // translation vectors go. The pointers must outlive the mixer. A name registered twice
        // keeps the first registration.
        void RegisterOutput(const std::string& name, Renderer::Matrix4* matrix, Renderer::Vector3* scale = nullptr,
                            Renderer::Vector3* translation = nullptr);
        // Registers a set (after the outputs it drives). Its animations of names no output has are
        // ignored. Returns the set's index.
        int RegisterAnimationSet(const KeyframedAnimationSet& set);
        // Takes the frame's blocks for this many sets, animations over all of them and animations of
        // the largest set at once, so that registering up to them takes nothing more: an owner that
        // gives the mixer memory of its own keeps them together with its other frame state.
        void ReserveFrameBlocks(std::size_t sets, std::size_t animations, std::size_t largestSet);
        // The bytes ReserveFrameBlocks takes, alignment included.
        static std::size_t FrameBlockBytes(std::size_t sets, std::size_t animations, std::size_t largestSet);
        // From the first to the last byte of those blocks; empty while there are none.
        std::span<const std::byte> FrameBlocks() const;
        std::size_t OutputCount() const { return m_outputs.size(); }
        std::size_t AnimationSetCount() const { return m_sets.size(); }

        // Track state. A track that plays no set drives nothing.
        void SetTrackAnimationSet(int track, int setIndex);
        void SetTrackPosition(int track, double seconds);
        void SetTrackSpeed(int track, float speed);
        void SetTrackWeight(int track, float weight);
        void SetTrackEnable(int track, bool enable);
        int TrackAnimationSet(int track) const { return m_tracks[std::size_t(track)].set; }
        double TrackPosition(int track) const { return m_tracks[std::size_t(track)].position; }
        float TrackSpeed(int track) const { return m_tracks[std::size_t(track)].speed; }
        float TrackWeight(int track) const { return m_tracks[std::size_t(track)].weight; }
        bool TrackEnabled(int track) const { return m_tracks[std::size_t(track)].enabled; }

        // Keyed events on the global time line. False when no room is left.
        bool KeyTrackEnable(int track, bool enable, double startTime);
        // The weight moves linearly from its value at startTime to the new one over duration.
        bool KeyTrackWeight(int track, float weight, double startTime, double duration);
        void UnkeyAllTrackEvents(int track);
        std::size_t PendingEventCount() const { return m_events.size(); }

        double GetTime() const { return m_time; }
        // Moves the global time and the enabled tracks' positions (by elapsed x speed), applies the
        // keyed events that the new time reaches, then writes every driven output. The outputs are
        // left as they are when every track would sample what it sampled last time (paused, ended,
        // or silent): false then, true when they were written.
        bool AdvanceTime(double elapsed);

    private:
        struct Output
        {
            Renderer::Matrix4* matrix;
            Renderer::Vector3* scale;
            Renderer::Vector3* translation;
        };
        struct Track
        {
            int set = -1;
            double position = 0.0;
            float speed = 1.0f;
            float weight = 1.0f;
            bool enabled = false;
        };
        struct Event
        {
            int track;
            bool isWeight;
            bool enable;
            bool started;
            float fromWeight;
            float toWeight;
            double start;
            double duration;
        };
        struct Accumulator
        {
            float weight;
            Renderer::Vector3 scale;
            Quaternion rotation;
            Renderer::Vector3 translation;
        };

        // A set as the frame reads it: where its bindings start in m_bindings, and whether no two
        // of its animations drive one output.
        struct SetEntry
        {
            const KeyframedAnimationSet* set;
            std::size_t firstBinding;
            bool drivesOnce;
        };
        // Where one animation of a set writes: its output's index (-1 for none) and that output's
        // matrix, copied so that a frame need not look the output up unless it also takes vectors.
        struct Binding
        {
            Renderer::Matrix4* matrix;
            int output;
            bool vectors;
        };

        int FindOutput(const std::string& name) const;
        void ApplyEvents();
        static void WriteOutput(const Output& output, const Renderer::Vector3& scale, const Quaternion& rotation, const Renderer::Vector3& translation);
        void WriteOutput(const Binding& binding, const Renderer::Vector3& scale, const Quaternion& rotation, const Renderer::Vector3& translation) const;
        static Binding BindingTo(int output, const Output& target) { return {target.matrix, output, target.scale || target.translation}; }
        void UpdateDrivesOnce(SetEntry& entry) const;
        void GrowCursors(std::size_t stride);
        KeyCursor* TrackCursors(std::size_t track) { return m_cursors.data() + track * m_cursorStride; }

        // What each track sampled when the outputs were last written (set -1 when it drove
        // nothing); invalid until the first write and after a registration.
        struct Sampled
        {
            int set = -1;
            float ticks = 0.0f;
            float weight = 0.0f;
            bool operator==(const Sampled&) const = default;
        };

        // What a frame reads comes first, and lies in a few flat blocks (an object's mixer is one of
        // thousands walked each frame, and each separate block is another cache miss): the sets,
        // every set's bindings in one run, and every track's cursors in another.
        double m_time = 0.0;
        std::array<Track, kTrackCount> m_tracks{};
        std::array<Sampled, kTrackCount> m_sampled{};
        bool m_sampledValid = false;
        std::vector<Event> m_events;
        std::pmr::vector<SetEntry> m_sets;
        std::pmr::vector<Binding> m_bindings;
        // Per track, a key cursor per animation of the set it plays: track t's run starts at
        // t x m_cursorStride, the largest set's animation count.
        std::pmr::vector<KeyCursor> m_cursors;
        std::size_t m_cursorStride = 0;

        std::vector<Output> m_outputs;
        std::vector<std::string> m_outputNames;
        std::size_t m_eventCapacity;
        std::vector<Accumulator> m_accumulators;
    };
}
