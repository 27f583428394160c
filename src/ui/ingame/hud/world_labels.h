#pragma once
// The full-screen layer of name labels floated over labelled world objects: a ground item label
// over every item on the ground and a world-object popup with the name over every other labelled
// object (chests, area transitions). Labels follow their objects on screen, stand in for their
// objects under the mouse, come on top and light up while their object is hovered, and item labels
// are moved apart by the label layout. Item descriptions open at the right edge on hover.
//
// Two layers: every label sits in the labels layer except the hovered one, which moves to the top
// layer drawn above it; item descriptions always live in the top layer, hidden unless shown.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/object_registry.h"
#include "renderer/matrix_maths.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/hud/label_layout.h"
#include "ui/ui_geometry.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Client
{
    class ClientWorld;
}

namespace Renderer
{
    class Camera;
}

namespace Items
{
    class Item;
}

namespace Game
{
    class GameObject;
}

namespace Game::Components
{
    class WorldItem;
    class Targetable;
    class Render;
}

namespace UI::Controls
{
    struct MouseEventArgs;
}

namespace UI::Controls::ItemControls
{
    class GroundItemPopup;
}

namespace UI::Controls::InGame
{
    class InGameSettings;
    class WorldObjectPopup;

    // What the labels read of a world object. The client's reader looks at the object's components
    // ("Targetable", "Life", "WorldItem", "Chest", "Render", "AreaTransition"); tests give their own.
    class WorldLabelFacts
    {
    public:
        struct ItemFacts
        {
            const Items::Item* item = nullptr;
            // The label layout's key: the "WorldItem" component for the client's reader.
            const void* key = nullptr;
            // The reservation the item's label counts down; none, none shown.
            const Game::Components::WorldItem* worldItem = nullptr;
            // The share of the reservation still to run, 0 once it is over.
            float allocationLeft = 0.0f;
            std::uint32_t owner = 0;
            // Changes when the server sets the item or its reservation up again: a label made
            // before shows what is gone and is made again.
            std::uint32_t setUpCount = 0;
            bool normalRarity = false;
        };

        virtual ~WorldLabelFacts() = default;
        // Not being destroyed, targetable, and no Life: creatures and players never get labels.
        virtual bool Qualifies(const Game::GameObject& object) const;
        // Its Targetable component still allows targeting.
        virtual bool AllowsTargeting(const Game::GameObject& object) const;
        // False for an object that is no world item.
        virtual bool GetItem(const Game::GameObject& object, ItemFacts& facts) const;
        // A chest whose type is not large.
        virtual bool IsSmallChest(const Game::GameObject& object) const;
        virtual std::wstring GetName(const Game::GameObject& object) const;
        // The world point the label stands over; false when the object has none.
        virtual bool GetWorldPoint(const Game::GameObject& object, Renderer::Vector3& point) const;

        // The components this reader reads each frame, found once: an object keeps its components
        // for its life.
        struct Parts
        {
            const Game::Components::Targetable* targetable = nullptr;
            const Game::Components::Render* render = nullptr;
            bool areaTransition = false;
        };
        static Parts FindParts(const Game::GameObject& object);
        // AllowsTargeting and GetWorldPoint of this reader from the parts.
        static bool AllowsTargeting(const Parts& parts);
        static bool GetWorldPoint(const Game::GameObject& object, const Parts& parts, Renderer::Vector3& point);
    };

    // The in-game state's side of the labels: the hover the labels follow and the mouse events
    // the labels hand on.
    struct WorldLabelHost
    {
        Utility::Event<Game::GameObject*>* hoverChanged = nullptr;
        // A label under the mouse stands for its object; null clears. The cursor is in screen pixels.
        std::function<void(Game::GameObject* object, FloatPoint cursor)> labelHovered;
        std::function<void(MouseEventArgs* args)> labelMouseDown;
    };

    class WorldLabels : public Standard::Frame, private Game::GameObjectListener
    {
    public:
        explicit WorldLabels(InGameSettings& settings);
        ~WorldLabels() override;
        WorldLabels(const WorldLabels&) = delete;
        WorldLabels& operator=(const WorldLabels&) = delete;

        // The reader of object facts; the component reader unless replaced. Kept by pointer.
        void SetFacts(const WorldLabelFacts* facts);
        // Whether the "highlight" key is held now; without one it counts as not held.
        std::function<bool()> highlightKeyHeld;
        void SetHost(const WorldLabelHost& host);

        // Forgets every label and description; with a world, queues each labelled object of its
        // registry and follows the objects that come and go.
        void SetSession(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void UpdateLabelState(bool labelsShown);
        bool IsHighlighted() const { return labelsShown_; }
        void OnHoveredObjectChanged(Game::GameObject* object);
        void RemoveObject(Game::GameObject& object);
        // Queues an object again after it changed (it is first removed).
        void RequeueObject(Game::GameObject& object);
        // 0 mini, 1 full, 2 both.
        void SetDescriptionMode(std::int32_t mode);
        void RefreshFilters();
        // In screen pixels: the bottom edge of a shown item description.
        void SetDescriptionBottom(float y) { descriptionBottom_ = y; }
        float GetDescriptionBottom() const { return descriptionBottom_; }

        // Places the labels, then updates the labels and descriptions that need it: the shown ones,
        // a counting reservation, and every one in a frame after labels were made, taken away or
        // rescaled (see the update walk's updatesOwnChildren).
        void Update(float totalTime, float elapsed) override;
        void OnScreenResized(FloatSize size) override;

        // ---- for the screen's tests
        Standard::Frame& GetLabelsLayer() const { return *labelsLayer_; }
        Standard::Frame& GetTopLayer() const { return *topLayer_; }
        Element* FindLabel(const Game::GameObject& object) const;
        Element* FindDescription(const Game::GameObject& object) const;
        Element* GetHoveredLabel() const { return hoveredLabel_; }
        Element* GetShownDescription() const { return shownDescription_; }
        std::size_t GetPendingCount() const { return pending_.size(); }
        const LabelLayout& GetLayout() const { return layout_; }
        // The screen grown by a fifth of this control's size on every side, in pixels.
        FloatRect GetCullRect() const;

    private:
        // A label's object and the label as what it was made as, so that no frame has to ask.
        struct LabelRecord
        {
            Element* label = nullptr;
            Game::GameObject* object = nullptr;
            // Set for an object that is a world item (its facts name one for its whole life).
            ItemControls::GroundItemPopup* item = nullptr;
            WorldObjectPopup* popup = nullptr;
            // The item's set-up count when the label was made.
            std::uint32_t setUpCount = 0;
            // A chest's size is its type's: asked once.
            bool smallChest = false;
            // The object gave no finite screen point at its last placing: kept out of sight.
            bool unplaced = false;
            // An unplaced label that is no item has nothing to follow until its object gives a
            // point again: the frame's rule and the update walk leave it alone (a change of the
            // labels' state applies the rule to every label).
            bool RestsUnplaced() const { return unplaced && item == nullptr; }
            // Hidden this frame: updated once more, as a label that was shown when the frame began.
            bool walkOnce = false;
            // The object's components, for the client's reader (see ReadsParts).
            WorldLabelFacts::Parts parts;
        };

        void OnObjectAdded(Game::GameObject& object) override;
        void OnObjectRemoved(Game::GameObject& object) override { RemoveObject(object); }
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);
        void OnLabelMouseMove(Element* label, MouseEventArgs* args);
        void OnLabelMouseLeave(Element* label, MouseEventArgs* args);
        void OnLabelMouseDown(Element* label, MouseEventArgs* args);
        void Forget();
        void MakePendingLabels();
        void MakeLabel(Game::GameObject& object);
        void UnsubscribeLabel(Element& label);
        // False when the object has no point that projects to a finite screen point.
        bool PositionLabel(LabelRecord& record);
        // The client's reader is asked through the components each label keeps; another reader
        // (a test's) is asked itself.
        bool ReadsParts() const { return facts_ == &defaultFacts_; }
        bool AllowsTargeting(const LabelRecord& record) const;
        LabelRecord* RecordOf(const Element* label) const;
        bool IsUnplaced(const Element* label) const;
        void UpdateLabels();
        void WalkLayers(float totalTime, float elapsed);
        void PositionHovered();
        void ApplyRule(Element& label, Game::GameObject& object);
        // The item's facts when the caller has them for this frame.
        void ApplyRule(LabelRecord& record, const WorldLabelFacts::ItemFacts* item);
        bool Allocated(const WorldLabelFacts::ItemFacts& item) const;
        void SetHighlight(Element& label, bool on);
        void ReturnHoveredLabel();
        bool AllocatedToMe(const Game::GameObject& object) const;
        bool IsFilteredWhiteItem(const Game::GameObject& object) const;
        bool PickupNeedsKey(const Game::GameObject& object) const;
        bool IsHidden(const Game::GameObject& object) const;
        // What the show and pick-up rules read of the settings and the keyboard.
        struct RuleInputs
        {
            // The highlight key is bound and not held.
            bool keyBoundAndUp = false;
            // Normal items' labels are filtered out while the key is up.
            bool filterWhiteItems = false;
            // Picking an item up by its label waits for the key.
            bool pickupNeedsKey = false;
        };
        RuleInputs ReadRuleInputs() const;
        // The frame's inputs inside Update, else read now.
        RuleInputs Rules() const;
        Game::GameObject* ObjectOf(const Element* label) const;

        WorldLabelFacts defaultFacts_;
        const WorldLabelFacts* facts_ = &defaultFacts_;
        InGameSettings& settings_;
        LabelLayout layout_;
        WorldLabelHost host_;
        Sessions::InstanceSession* session_ = nullptr;
        Client::ClientWorld* world_ = nullptr;
        Renderer::Camera* camera_ = nullptr;
        const RuleInputs* frameRules_ = nullptr;
        bool labelsShown_ = false;
        bool bothMode_ = false;
        bool descriptions_ = true;
        float descriptionBottom_ = 0.0f;
        Standard::Frame* labelsLayer_ = nullptr;
        Standard::Frame* topLayer_ = nullptr;
        Element* hoveredLabel_ = nullptr;
        Element* shownDescription_ = nullptr;
        Game::GameObject* hoveredObject_ = nullptr;
        // Nodes of the map keep their place, so the order below can point at the records.
        std::unordered_map<const Element*, LabelRecord> labelToObject_;
        // The same labels in the order they were made: the layout takes them in this order, so
        // that clustered labels are placed alike on every run, whatever their addresses.
        std::vector<LabelRecord*> labelsInOrder_;
        std::unordered_map<const Game::GameObject*, Element*> objectToLabel_;
        std::unordered_map<const Game::GameObject*, Element*> objectToDescription_;
        std::deque<Game::GameObject*> pending_;
        // Every label and description is updated in the next frame, hidden or not.
        bool walkAll_ = true;
        // The elements the frame's walk updates, kept so that a frame allocates nothing.
        std::vector<Element*> walk_;
        // The frame's objects whose labels go or are made again, kept so that a frame allocates nothing.
        std::vector<Game::GameObject*> removals_;
        std::vector<Game::GameObject*> remakes_;
    };
}
