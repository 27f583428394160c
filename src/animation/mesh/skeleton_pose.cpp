/*
 * Turns a skeleton's keyframed animation into bone, skin and light state for one instance. The
 * constructor lays out one block of frame memory and registers every bone and light field with the
 * mixer by pointer, so advancing the mixer writes straight into the pose. Start and its companions
 * steer the current mixer track, cross-fading to the next one on interruption. Update then carries
 * the local matrices through the hierarchy into model and skin matrices, and the closing functions
 * find the bone closest to a point.
 */
#include "animation/mesh/skeleton_pose.h"

#include "renderer/affine_product.h"

#include <algorithm>
#include <limits>

namespace Animation
{
    using Renderer::Matrix4;
    using Renderer::Vector3;

    namespace
    {
        // The three sizes ReserveFrameBlocks asks for. Sets of 4 and 10 animations give 2 sets, 14
        // animations and a largest of 10.
        struct SetCounts
        {
            std::size_t sets = 0;
            std::size_t animations = 0;
            std::size_t largest = 0;
        };
        SetCounts CountSets(const AnimatedSkeleton& skeleton)
        {
            SetCounts counts;
            for (const KeyframedAnimationSet& set : skeleton.AnimationSets())
            {
                ++counts.sets;
                counts.animations += set.Animations().size();
                counts.largest = std::max(counts.largest, set.Animations().size());
            }
            return counts;
        }
        // Room for the mixer's blocks plus a local, a world and a skin matrix per bone; the extra
        // alignof covers padding between the two parts.
        std::size_t FrameBytes(const AnimatedSkeleton& skeleton)
        {
            const SetCounts counts = CountSets(skeleton);
            return KeyframeMixer::FrameBlockBytes(counts.sets, counts.animations, counts.largest) + 3 * skeleton.Bones().size() * sizeof(Matrix4) +
                   alignof(Matrix4);
        }
    }

    SkeletonPose::SkeletonPose(const AnimatedSkeleton& skeleton)
        : m_skeleton(skeleton), m_frameMemory(FrameBytes(skeleton)), m_mixer(29, &m_frameMemory), m_matrices(&m_frameMemory)
    {
        const auto& bones = skeleton.Bones();
        m_boneCount = bones.size();
        // The mixer's blocks first, then the matrices, one after the other in the block.
        const SetCounts counts = CountSets(skeleton);
        m_mixer.ReserveFrameBlocks(counts.sets, counts.animations, counts.largest);
        // Sized once: the mixer and the three run pointers below keep addresses into this storage,
        // so it must not be resized later. With 20 bones, local starts at 0, world at 20 and skin
        // at 40.
        m_matrices.assign(3 * m_boneCount, Matrix4{});
        const std::span<const std::byte> matrices = std::as_bytes(std::span<const Matrix4>(m_matrices));
        m_frameBlock = matrices;
        if (const std::span<const std::byte> mixer = m_mixer.FrameBlocks(); !mixer.empty() && !matrices.empty())
        {
            const std::byte* first = std::min(mixer.data(), matrices.data());
            const std::byte* last = std::max(mixer.data() + mixer.size(), matrices.data() + matrices.size());
            // Always so, the block being sized for both; otherwise the matrices alone are the run.
            if (std::size_t(last - first) <= FrameBytes(skeleton))
                m_frameBlock = {first, last};
        }
        m_local = m_matrices.data();
        m_world = m_local + m_boneCount;
        m_skin = m_world + m_boneCount;
        std::fill(m_world, m_skin, Renderer::Identity());
        for (std::size_t i = 0; i < bones.size(); ++i)
        {
            // The bind-time local matrix stays in force for a bone that no track drives, since the
            // mixer leaves such outputs alone.
            m_local[i] = bones[i].local;
            m_mixer.RegisterOutput(bones[i].name, &m_local[i]);
            const Matrix4& inverseBind = bones[i].inverseBind;
            // A single bone with a non-affine matrix sends the whole skeleton through the general
            // product in Update.
            if (!Renderer::IsAffine(bones[i].local) || inverseBind[3] != 0.0f || inverseBind[7] != 0.0f || inverseBind[11] != 0.0f)
                m_affine = false;
        }

        // Resized before any registration, because the mixer is given pointers into the elements.
        m_lights.resize(skeleton.Lights().size());
        for (std::size_t i = 0; i < m_lights.size(); ++i)
        {
            const SkeletonLight& source = skeleton.Lights()[i];
            AnimatedLight& light = m_lights[i];
            light.position = source.position;
            light.direction = source.direction;
            // Unpacks red, green and blue from bits 16, 8 and 0: 0xFF8000 becomes 1.0, about 0.502
            // and 0. Higher bits are ignored.
            light.colour = {float((source.colour >> 16) & 0xFF) / 255.0f, float((source.colour >> 8) & 0xFF) / 255.0f,
                            float(source.colour & 0xFF) / 255.0f};
            light.parameters = source.parameters;
            light.kind = source.kind;
            light.flag = source.flag;
            // The key lists are reused for light fields: scale keys drive the direction and
            // translation keys the position. Under the "_aux" name they drive the colour and the
            // parameters.
            m_mixer.RegisterOutput(source.name, &light.matrix, &light.direction, &light.position);
            m_mixer.RegisterOutput(source.name + "_aux", &light.auxiliaryMatrix, &light.colour, &light.parameters);
        }

        if (skeleton.HasAuxiliaryBones())
        {
            m_auxiliaryMatrices.assign(bones.size(), Renderer::Identity());
            m_auxiliaryValues.assign(bones.size(), {0.0f, 0.0f, 1.0f, 0.0f});
            m_auxiliaryTranslations.assign(bones.size(), Vector3{});
            for (std::size_t i = 0; i < bones.size(); ++i)
                if (bones[i].auxiliary)
                    m_mixer.RegisterOutput(bones[i].name + "_aux", &m_auxiliaryMatrices[i], nullptr, &m_auxiliaryTranslations[i]);
            m_auxiliaryConstant.vectors = reinterpret_cast<const float(*)[4]>(m_auxiliaryValues.data());
            m_auxiliaryConstant.count = std::uint32_t(skeleton.SkinnedBoneCount());
        }
        // Sets come after all outputs, as animations whose names have no output yet are ignored.
        // The mixer refers to the sets by pointer, so the skeleton must outlive the pose.
        for (const KeyframedAnimationSet& set : skeleton.AnimationSets())
            m_mixer.RegisterAnimationSet(set);
        // Tracks other than the first start silent, so that the first cross-fade rises from 0.
        for (int track = 1; track < KeyframeMixer::kTrackCount; ++track)
            m_mixer.SetTrackWeight(track, 0.0f);
        m_skinConstant.matrices = m_boneCount == 0 ? nullptr : m_skin[0].data();
        m_skinConstant.count = std::uint32_t(skeleton.SkinnedBoneCount());
    }

    // Uninterrupted, the current track is simply restarted at full weight. Interrupted, it fades
    // out while the next of the three tracks fades in, and that one becomes the track SetSpeed and
    // Seek act on.
    void SkeletonPose::Start(int animationIndex, float speed, bool interrupted)
    {
        if (!interrupted)
        {
            m_mixer.SetTrackAnimationSet(m_track, animationIndex);
            m_mixer.SetTrackPosition(m_track, 0.0);
            m_mixer.SetTrackSpeed(m_track, speed);
            m_mixer.SetTrackWeight(m_track, 1.0f);
            m_mixer.SetTrackEnable(m_track, true);
            return;
        }
        const double now = m_mixer.GetTime();
        // The old track is disabled only when its fade ends, so it keeps playing while its weight
        // falls.
        m_mixer.KeyTrackEnable(m_track, false, now + kCrossFadeSeconds);
        m_mixer.KeyTrackWeight(m_track, 0.0f, now, kCrossFadeSeconds);
        m_track = (m_track + 1) % KeyframeMixer::kTrackCount;
        // The track being reused may still have a pending disable or fade from an earlier turn,
        // which would otherwise silence the new animation.
        m_mixer.UnkeyAllTrackEvents(m_track);
        m_mixer.SetTrackEnable(m_track, true);
        m_mixer.SetTrackAnimationSet(m_track, animationIndex);
        m_mixer.SetTrackPosition(m_track, 0.0);
        m_mixer.SetTrackSpeed(m_track, speed);
        // No weight is set here, so the rise begins at whatever the track has: 0 if unused or
        // fully faded out, more if its own fade was cut short.
        m_mixer.KeyTrackWeight(m_track, 1.0f, now, kCrossFadeSeconds);
    }

    void SkeletonPose::SetSpeed(float speed) { m_mixer.SetTrackSpeed(m_track, speed); }

    void SkeletonPose::Seek(double seconds) { m_mixer.SetTrackPosition(m_track, seconds); }

    void SkeletonPose::Update(double elapsed)
    {
        // Everything the frame reads and writes beyond the pose itself, asked for at once so that
        // the misses overlap rather than follow one another.
        for (std::size_t line = 0; line < m_frameBlock.size(); line += 64)
            __builtin_prefetch(m_frameBlock.data() + line);
        // The first update poses the bones whatever the mixer does.
        if (!m_mixer.AdvanceTime(elapsed) && m_version > 0)
            return;
        for (std::size_t i = 0; i < m_auxiliaryValues.size(); ++i)
        {
            // Bones without the auxiliary mark keep their initial 0, 0, 1, 0. The fourth component
            // is never rewritten.
            if (!m_skeleton.Bones()[i].auxiliary)
                continue;
            m_auxiliaryValues[i][0] = m_auxiliaryTranslations[i][0];
            m_auxiliaryValues[i][1] = m_auxiliaryTranslations[i][1];
            m_auxiliaryValues[i][2] = m_auxiliaryTranslations[i][2];
        }
        // One pass from the root down: each bone's model matrix through its parent's, then its skin
        // matrix, the products leaving out the constant column of affine matrices.
        const auto& bones = m_skeleton.Bones();
        const auto pass = [&](auto product) {
            // Relies on PoseOrder listing a parent before its children, because the child's
            // product reads the parent's finished m_world entry.
            for (const AnimatedSkeleton::PoseStep& step : m_skeleton.PoseOrder())
            {
                const std::size_t b = std::size_t(step.bone);
                if (step.parent < 0)
                    m_world[b] = m_local[b];
                else
                    product(m_local[b], m_world[std::size_t(step.parent)], m_world[b]);
                // Row vectors, so the inverse bind matrix applies first, taking a vertex into bone
                // space before the bone's pose moves it.
                product(bones[b].inverseBind, m_world[b], m_skin[b]);
            }
        };
        if (m_affine)
            pass([](const Matrix4& a, const Matrix4& b, Matrix4& out) { Renderer::MultiplyKnownAffine(a, b, out); });
        else
            pass([](const Matrix4& a, const Matrix4& b, Matrix4& out) { Renderer::MultiplyAffine(a, b, out); });
        // Rises only when the matrices were recomputed; an unchanged frame returns earlier.
        ++m_version;
    }

    // Compares squared distances to each bone's translation, elements 12 to 14. The point must be
    // in the same space as the bone transforms. Returns -1 without bones.
    int NearestBone(const SkeletonPose& pose, const Vector3& point)
    {
        int best = -1;
        float bestDistance = std::numeric_limits<float>::max();
        const int count = int(pose.Skeleton().Bones().size());
        for (int i = 0; i < count; ++i)
        {
            const Matrix4& m = pose.GetBoneTransform(i);
            const float dx = m[12] - point[0], dy = m[13] - point[1], dz = m[14] - point[2];
            const float distance = dx * dx + dy * dy + dz * dz;
            // Strictly less keeps the lower index on a tie: distances 4, 1, 1 yield bone 1.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    }

    // Returns a bone index, not a point: the world point is taken into the model's space and
    // matched there. The world matrix must be invertible.
    int WorldToLocal(const SkeletonPose& pose, const Matrix4& world, const Vector3& worldPoint)
    {
        return NearestBone(pose, Renderer::TransformCoord(worldPoint, Renderer::Inverse(world)));
    }
}
