/*
 * Loads a skeleton from a binary file of version 2 or 3: bones, lights, then animation sets with
 * their key tracks. Both constructors go through Read, which consumes the bytes strictly in file
 * order, so every field must be read even when its value is not used. Bones come first because the
 * pose walk and the bone tracks refer to them by index, and lights come before the tracks that may
 * target them. Counts and indices are checked before they size or address anything, and a failure
 * throws out of the constructor, so no half-read skeleton is left.
 */
#include "animation/mesh/animated_skeleton.h"

#include "renderer/byte_reader.h"
#include "renderer/device_resource_loader.h"
#include "resource/exception.h"

#include <algorithm>
#include <cmath>

namespace Animation
{
    using Renderer::Matrix4;
    using Renderer::Vector3;

    AnimatedSkeleton::AnimatedSkeleton(const std::wstring& path, ::Resource::Manager& manager) : Resource(path, manager)
    {
        Read(Renderer::ReadResourceFile(path));
    }

    AnimatedSkeleton::AnimatedSkeleton(const std::wstring& path, ::Resource::Manager& manager, std::span<const std::uint8_t> bytes)
        : Resource(path, manager)
    {
        Read(bytes);
    }

    // Returns -1 for an unknown name. If two sets share a name, the later one is found, because
    // Read overwrites the map entry.
    int AnimatedSkeleton::FindAnimation(const std::string& name) const
    {
        const auto found = m_setIndices.find(name);
        return found == m_setIndices.end() ? -1 : found->second;
    }

    // Changes nothing in the skeleton; it only answers true for event values 0 to 3.
    bool AnimatedSkeleton::OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource&, Platform::GraphicsDevice*)
    {
        return int(event) >= 0 && int(event) <= 3;
    }

    namespace
    {
        using Renderer::ByteReader;

        Matrix4 ReadMatrix(ByteReader& in)
        {
            Matrix4 m;
            for (float& v : m)
                v = in.F32();
            return m;
        }

        // The braces matter: they fix the evaluation order from left to right, so x, y and z are
        // read in file order. Function arguments in parentheses would not guarantee that.
        Vector3 ReadVector(ByteReader& in) { return {in.F32(), in.F32(), in.F32()}; }

        // Keys must be finite and run forwards in time: sampling looks them up by time.
        template <typename Key>
        void CheckOrder(const std::vector<Key>& keys, ByteReader& in)
        {
            // Equal neighbouring times are allowed: 0, 5, 5, 9 passes, while 0, 5, 4 throws at the
            // third key. The negated comparison fails on NaN too.
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (!std::isfinite(keys[i].time) || (i > 0 && !(keys[i].time >= keys[i - 1].time)))
                    throw in.Fail(L"Animation keys are not in time order");
        }
    }

    void AnimatedSkeleton::Read(std::span<const std::uint8_t> bytes)
    {
        ByteReader in(Path(), bytes);
        // Eight bytes is exactly the header read below: four single-byte fields, counting the
        // version, and a four-byte animation count, plus the light count.
        if (bytes.size() < 8)
            throw ::Resource::Exception(Path()) << L"File is too small.";
        const std::uint8_t version = in.U8();
        const bool v2 = version == 2;
        if (!v2 && version != 3)
            throw ::Resource::Exception(Path()) << L"Wrong version. Expected 3 but got " << unsigned(version);
        const int boneCount = in.U8();
        const int unskinned = in.U8();
        const std::uint32_t animationCount = in.U32();
        const int lightCount = in.U8();
        if (boneCount == 0)
            throw ::Resource::Exception(Path()) << L"There must be at least 1 bone";
        // The limit applies only to skinned bones, so a skeleton may hold more bones in total as
        // long as the rest are counted as unskinned.
        if (boneCount - unskinned > kMaxSkinnedBones || unskinned > boneCount)
            throw ::Resource::Exception(Path()) << L"Too many bones. There must be less than " << kMaxSkinnedBones << L" bones.";
        m_unskinned = unskinned;

        m_bones.resize(std::size_t(boneCount));
        for (int i = 0; i < boneCount; ++i)
        {
            SkeletonBone& bone = m_bones[std::size_t(i)];
            const std::size_t at = in.Offset();
            bone.nextSibling = in.U8();
            bone.firstChild = in.U8();
            // Links may point to bones that come later in the file, so they are checked against
            // the total count here and followed only after all bones are read.
            for (const std::uint8_t link : {bone.nextSibling, bone.firstChild})
                if (link != kNoBone && link >= boneCount)
                    throw ::Resource::Exception(Path()) << L"Bone index out of range (offset " << at << L")";
            bone.local = ReadMatrix(in);
            bone.name = in.Narrow(in.U8());
            bone.index = i;
        }

        // The bind pose, walked without recursion; a bone reached twice would make the links a
        // cycle or give it two parents.
        std::vector<bool> seen(m_bones.size(), false);
        // Holds each visited bone's bind matrix in model space, ready for its children.
        std::vector<Matrix4> world(m_bones.size(), Renderer::Identity());
        // A stack of bones still to visit, each with its parent. It starts at bone 0, whose parent
        // of -1 means none.
        std::vector<PoseStep> pending{{0, -1}};
        while (!pending.empty())
        {
            const PoseStep step = pending.back();
            pending.pop_back();
            if (seen[std::size_t(step.bone)])
                throw ::Resource::Exception(Path()) << L"Bone links do not form a tree (bone " << step.bone << L")";
            seen[std::size_t(step.bone)] = true;
            // Records the visiting order. A bone is pushed as a child only after its parent was
            // visited, so parents come before their children and a pose can be built in one
            // forward pass.
            m_poseOrder.push_back(step);
            SkeletonBone& bone = m_bones[std::size_t(step.bone)];
            const Matrix4 parent = step.parent < 0 ? Renderer::Identity() : world[std::size_t(step.parent)];
            world[std::size_t(step.bone)] = Renderer::Multiply(bone.local, parent);
            bone.bind = world[std::size_t(step.bone)];
            bone.inverseBind = Renderer::Inverse(bone.bind);
            // A sibling shares this bone's parent, while a child gets this bone as its parent. The
            // child is pushed last and so visited first: if bone 0 has child 1 and bone 1 has
            // sibling 2, the order is 0, 1, 2, with parents -1, 0, 0.
            if (bone.nextSibling != kNoBone)
                pending.push_back({bone.nextSibling, step.parent});
            if (bone.firstChild != kNoBone)
                pending.push_back({bone.firstChild, step.bone});
        }

        m_lights.resize(std::size_t(lightCount));
        for (SkeletonLight& light : m_lights)
        {
            // The name length comes first in a light record but the name itself comes last, so the
            // length is kept until then.
            const std::uint8_t nameLength = in.U8();
            light.kind = in.U8();
            light.colour = in.U32();
            light.position = ReadVector(in);
            light.direction = ReadVector(in);
            light.parameters = ReadVector(in);
            light.flag = in.U8();
            light.name = in.Narrow(nameLength);
        }

        // Each animation record is at least 5 bytes: a count beyond that cannot be in the file.
        if (animationCount > in.Remaining() / 5)
            throw in.Fail(L"Animation count does not fit the file");
        m_sets.reserve(animationCount);
        for (std::uint32_t a = 0; a < animationCount; ++a)
        {
            const int trackCount = in.U8();
            in.U8();  // auxiliary animation count: the tracks say which carry auxiliary keys
            const std::uint8_t ticksPerSecond = in.U8();
            const std::uint8_t code = in.U8();
            const std::string name = in.Narrow(in.U8());
            PlaybackType playback;
            if (code == 'l')
                playback = PlaybackType::Loop;
            else if (code == 'n')
                playback = PlaybackType::LoopNoInterpolation;
            else if (code == 'o')
                playback = PlaybackType::Once;
            else if (code == 'p' && v2)
                playback = PlaybackType::PingPong;
            else if (v2)
                throw ::Resource::Exception(Path()) << L"Playback type must be LOOP, LOOPNOINT, ONCE or PINGPONG";
            else
                throw ::Resource::Exception(Path()) << L"Playback type must be \"loop\", \"loopnoint\", or \"once\"";
            // Must run before emplace_back: the current size is the index the new set is about to
            // get.
            m_setIndices[name] = int(m_sets.size());
            KeyframedAnimationSet& set = m_sets.emplace_back(name, double(ticksPerSecond), playback);

            for (int t = 0; t < trackCount; ++t)
            {
                const std::size_t at = in.Offset();
                const std::uint8_t targetKind = in.U8();
                const std::uint32_t target = in.U32();
                // Six key counts: vectors, rotations and vectors for the main track, then the same
                // three for the auxiliary one. Version 2 stores them in 16 bits, version 3 in 32.
                std::uint32_t counts[6];
                for (std::uint32_t& count : counts)
                    count = v2 ? in.U16() : in.U32();
                // Kind 0 targets a bone and any other value a light, which decides the list the
                // index is checked against.
                const bool isBone = targetKind == 0;
                if (target >= (isBone ? m_bones.size() : m_lights.size()))
                    throw ::Resource::Exception(Path()) << L"Track target index out of range (offset " << at << L")";
                const std::size_t timeBytes = v2 ? 2 : 4;
                std::uint64_t keyBytes = 0;
                // Adds up the bytes of all six key lists, in 64 bits so that large counts cannot
                // wrap. Rotations, at k of 1 and 4, hold four floats and the others three. In
                // version 3, two vector keys and one rotation key need 2 * 16 + 20 = 52 bytes. The
                // check has to come before the lists are allocated.
                for (int k = 0; k < 6; ++k)
                    keyBytes += std::uint64_t(counts[k]) * (timeBytes + (k % 3 == 1 ? 16 : 12));
                if (keyBytes > in.Remaining())
                    throw in.Fail(L"Track keys do not fit the file");
                const auto time = [&] { return v2 ? float(in.U16()) : in.F32(); };
                const auto vectors = [&](std::uint32_t count) {
                    std::vector<VectorKey> keys(count);
                    for (VectorKey& key : keys)
                        key = {time(), ReadVector(in)};
                    CheckOrder(keys, in);
                    return keys;
                };
                const auto rotations = [&](std::uint32_t count) {
                    std::vector<RotationKey> keys(count);
                    for (RotationKey& key : keys)
                    {
                        key.time = time();
                        key.value = {in.F32(), in.F32(), in.F32(), in.F32()};
                    }
                    CheckOrder(keys, in);
                    return keys;
                };
                const std::string& targetName = isBone ? m_bones[target].name : m_lights[target].name;
                // Brace initialisation runs the three readers in the order written, which is the
                // order of the lists in the file.
                OutputAnimation keys{targetName, vectors(counts[0]), rotations(counts[1]), vectors(counts[2])};
                set.AddAnimation(std::move(keys));
                // Auxiliary keys become a separate track named after the target with "_aux" added.
                // With all three counts at zero the file holds no bytes for them, so skipping the
                // block keeps the reader in place. Only bones are flagged, though a light's
                // auxiliary track is added as well.
                if (counts[3] != 0 || counts[4] != 0 || counts[5] != 0)
                {
                    if (isBone)
                    {
                        m_bones[target].auxiliary = true;
                        m_auxiliary = true;
                    }
                    OutputAnimation auxiliary{targetName + "_aux", vectors(counts[3]), rotations(counts[4]), vectors(counts[5])};
                    set.AddAnimation(std::move(auxiliary));
                }
            }
        }
    }

    // Returns the first bone with the name. A missing name gives the bone count, not -1 as in
    // FindAnimation: with 20 bones the result is 20, so callers must compare with the size before
    // indexing.
    int GetBoneIndex(const AnimatedSkeleton& skeleton, const std::string& name)
    {
        const auto& bones = skeleton.Bones();
        const auto found = std::find_if(bones.begin(), bones.end(), [&name](const SkeletonBone& bone) { return bone.name == name; });
        return int(found - bones.begin());
    }

    ::Resource::Handle<AnimatedSkeleton> GetSkeleton(const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        return Renderer::GetDeviceResource<AnimatedSkeleton>(path, manager, &AnimatedSkeleton::OnDeviceEvent);
    }
}
