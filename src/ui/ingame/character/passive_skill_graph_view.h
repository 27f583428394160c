#pragma once
// The passive skill tree drawn whole: a tiled background, the groups' backgrounds, the links (lines
// with ornaments, or arcs along an orbit) in three states, the class starts with their faces, one
// frame per group holding one node control per passive, and the three attribute labels around the
// character's start. Graph coordinates have their origin at the view's centre (the content offset
// is half the size). Geometry and states are computed in Refresh; a frame only culls and submits.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/row_reference.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Skills
{
    class PassiveSkillAllocation;
    class PassiveSkillGraph;
    class PassiveSkillNode;
    struct PassiveSkillGroup;
}

namespace Game::Components
{
    class Player;
}

namespace UI::Controls::InGame
{
    class PassiveSkillNodeControl;

    class PassiveSkillGraphView : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<PassiveSkillGraphView>(); }
        static constexpr std::size_t kClassCount = 7;
        static constexpr std::size_t kOrbitCount = 5;
        enum LinkState : int
        {
            kLinkNormal = 0,
            kLinkIntermediate = 1,
            kLinkActive = 2,
        };
        enum Mode : int
        {
            kAllocate = 0,
            kRefund = 1,
        };

        // An orbit's ring of the Curves image of one state.
        struct ArcRecord
        {
            std::shared_ptr<Image> image;
            FloatPoint textureExtent;
            float innerRadius = 0.0f;
            float outerRadius = 0.0f;
        };

        struct LinkRecord
        {
            const Skills::PassiveSkillGroup* fromGroup = nullptr;
            const Skills::PassiveSkillGroup* toGroup = nullptr;
            bool toAllocated = false, toCanAllocate = false, fromAllocated = false, fromCanAllocate = false;
            std::uint32_t fromOrbit = 0, toOrbit = 0;
            std::uint32_t fromIndex = 0, toIndex = 0;
            FloatPoint from, to;        // view-local
            FloatPoint fromGroupCentre;  // view-local

            bool IsArc() const { return fromGroup == toGroup && fromOrbit == toOrbit; }
            LinkState State() const;
        };

        // A piece of an arc as the toolkit's ring sector draws it: angles in radians.
        struct ArcSector
        {
            float start = 0.0f, end = 0.0f;
            bool mirrorX = false, mirrorY = false;
            friend bool operator==(const ArcSector&, const ArcSector&) = default;
        };
        // The sectors of one arc, held in place: arcs are split every frame, which must not allocate.
        // Two ranges of at most four quarters each.
        struct ArcSectors
        {
            std::array<ArcSector, 8> items{};
            std::size_t count = 0;

            void push_back(const ArcSector& sector) { items[count++] = sector; }
            std::size_t size() const { return count; }
            bool empty() const { return count == 0; }
            const ArcSector& operator[](std::size_t index) const { return items[index]; }
            const ArcSector* begin() const { return items.data(); }
            const ArcSector* end() const { return items.data() + count; }
        };

        // The graph may be null (none could be loaded): the view is then empty. It must outlive the view.
        explicit PassiveSkillGraphView(Skills::PassiveSkillGraph* graph);
        ~PassiveSkillGraphView() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        // Writes an attribute label (0 Strength, 1 Dexterity, 2 Intelligence) and places the three.
        void SetAttributeText(std::size_t index, const std::wstring& text);
        // Node controls, links and labels in step with the allocation.
        void Refresh(const Skills::PassiveSkillAllocation& state);
        // Brings the character's own class start into sight inside the parent: a start away from the
        // graph's centre shows 0.35 of the parent's height in from the edge that faces the centre.
        void CentreOnClassStart();
        void SetMode(int mode) { mode_ = mode; }
        int GetMode() const { return mode_; }

        void DrawBackground(const DrawContext& context) override;

        // A node control was clicked: a sound, then the allocate or refund request (by the mode).
        void OnNodeClicked(PassiveSkillNodeControl* control);

        // The node's place in graph coordinates by the orbit rule; false for a node that has no
        // place (no group, a group centre that is not finite, an orbit without a radius or slots).
        bool PlaceNode(const Skills::PassiveSkillNode& node, FloatPoint& position) const;
        // The sectors an arc from start to end (degrees) is drawn in.
        static ArcSectors SplitArc(float startDegrees, float endDegrees);
        // The arc between two orbit indices of one orbit: (start, end) in degrees, the shorter way.
        static std::pair<float, float> ArcAngles(std::uint32_t fromIndex, std::uint32_t toIndex, std::uint32_t slots);

        float GetOrbitRadius(std::size_t orbit) const { return orbitRadii_[orbit]; }
        float GetEdgeBuffer() const { return edgeBuffer_; }
        const ArcRecord& GetArcRecord(LinkState state, std::uint32_t orbit) const { return arcs_[state][orbit - 1]; }
        const std::vector<LinkRecord>& GetLinks() const { return links_; }
        FloatPoint GetClassStart(std::size_t index) const { return classStarts_[index]; }
        const Data::RowReference& GetClassStartRow(std::size_t index) const { return classStartRows_[index]; }
        Standard::AdvancedLabel* GetAttributeLabel(std::size_t index) const { return attributeLabels_[index]; }
        Standard::Frame* GetGroupFrame(const Skills::PassiveSkillGroup* group) const;
        const std::vector<PassiveSkillNodeControl*>& GetNodeControls() const { return nodeControls_; }
        const std::shared_ptr<Image>& GetOwnStartBackground() const { return ownStartBackground_; }
        // The local player's class as last read; -1 when there is none or it names no class.
        int GetPlayerClass() const { return playerClass_; }

        static const wchar_t* const kStartBackgrounds[kClassCount];
        static const std::uint32_t kAttributeColours[3];
        static const wchar_t* const kAttributeTooltips[3];

    private:
        Game::Components::Player* FindPlayer() const;
        // A class number from the player or the server, -1 (with one warning) when it names no class.
        int CheckedClass(std::int64_t classNumber);
        // The local player's class, and its start background when it changed.
        void ReadPlayerClass();
        bool IsClassStartRow(const Data::RowReference& row) const;
        void FindClassStarts();
        void PlaceAttributeLabels(int classIndex);
        void UpdateSize();
        void AddNodeControl(Skills::PassiveSkillNode& node, const std::vector<std::wstring>& lines);
        bool OnScreen(const DrawContext& context, float x, float y, float w, float h) const;
        void DrawCentred(const DrawContext& context, const std::shared_ptr<Image>& image, FloatPoint centre) const;
        void DrawTiles(const DrawContext& context);
        void DrawGroupBackgrounds(const DrawContext& context);
        void DrawClassStarts(const DrawContext& context);
        void DrawLinks(const DrawContext& context);
        void DrawArc(const DrawContext& context, const ArcRecord& record, FloatPoint centre, float startDegrees, float endDegrees) const;

        Sessions::InstanceSession* session_ = nullptr;
        Skills::PassiveSkillGraph* graph_;
        std::array<float, kOrbitCount> orbitRadii_{};
        float edgeBuffer_ = 0.0f;
        float centreInnerRadius_ = 0.0f;
        std::array<Standard::AdvancedLabel*, 3> attributeLabels_{};
        std::shared_ptr<Image> lines_[3];
        std::shared_ptr<Image> ornament_;
        std::shared_ptr<Image> groupSmall_, groupMedium_, groupLargeHalf_;
        std::shared_ptr<Image> ownStartBackground_;
        std::shared_ptr<Image> otherStartBackground_;
        std::shared_ptr<Image> tiles_;
        std::array<std::shared_ptr<Image>, kClassCount> classFaces_;
        ArcRecord arcs_[3][4];
        std::map<const Skills::PassiveSkillGroup*, Standard::Frame*> groupFrames_;
        // The groups with a frame, in the order their frames were made.
        std::vector<const Skills::PassiveSkillGroup*> groupOrder_;
        std::vector<PassiveSkillNodeControl*> nodeControls_;
        std::array<FloatPoint, kClassCount> classStarts_{};
        std::array<Data::RowReference, kClassCount> classStartRows_{};
        std::vector<LinkRecord> links_;
        int mode_ = kAllocate;
        int playerClass_ = -1;
        bool warnedClass_ = false;
    };
}
