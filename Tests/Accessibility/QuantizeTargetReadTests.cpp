// The quantize target read against the simulated Logic Pro: each read that cannot be certified
// fails naming its stage and status (and the selection proof its own reason), so a quantize never
// acts on a partly read or contradictory picture of the arrangement.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Regions/Quantize.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
using json = nlohmann::json;
using Ch = AccessibilityChannel;
using platform::AXError;

namespace {

// Gives a selected region on the Keys track, with the given members written over the defaults.
// With start 200 and end 204, for example, the track, name and selection stay as they are.
json chords(const json& overrides = json::object()) {
    json r{{"track", "Keys"}, {"name", "Chords"}, {"start", 1}, {"end", 5}, {"selected", true}};
    r.update(overrides);
    return r;
}

// Null has a meaning for both arguments: null tracks stand for the Bass and Keys pair, and null
// regions leave the "regions" member out entirely, which is how a case gets an arrangement without
// a layout area.
json scene(const json& regions, const json& tracks = nullptr) {
    json s{{"tracks", tracks.is_null() ? json::parse(R"([{"name": "Bass", "type": "audio"},
                                                         {"name": "Keys", "type": "software_instrument"}])")
                                       : tracks}};
    if (!regions.is_null()) s["regions"] = regions;
    return s;
}

// Loads a scene into a simulated host and points the runtime at that host's accessibility tree.
// Tests name elements by the simulator's string keys, both to make reads fail and to check which
// elements the target holds.
struct TargetRig {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXLogicProElements::Runtime runtime;

    explicit TargetRig(const json& s) {
        auto model = simlogic::loadScene(s.dump());
        // GoogleTest's ASSERT macros return from the function and so cannot be used in a
        // constructor; throwing fails the test and carries the loader's message.
        if (!model) throw std::runtime_error(model.error().message);
        host = std::make_shared<simlogic::SimulatedHost>(std::move(*model));
        auto logic = host->logic();
        runtime = AXLogicProElements::Runtime::make(
            [logic]() -> std::optional<std::int32_t> {
                // After quit() no pid is answered, which the target read reports as its "app"
                // stage.
                if (!logic->running()) return std::nullopt;
                return logic->pid();
            },
            AXHelpers::Runtime::live(host->accessibility()));
    }
    simlogic::SimulatedLogicPro& app() { return *host->logic(); }
    // The application element has its own accessor, hence the special key. An unknown key records
    // a failure and gives back an empty element, so the test continues to its other checks.
    AXElement element(const std::string& key) {
        if (key == "app") return app().applicationElement();
        auto e = app().element(key);
        EXPECT_TRUE(e.has_value()) << "no element for " << key;
        return e.value_or(AXElement());
    }
    // Names the first region by the id the simulator gave it. The scene must hold at least one
    // region, since front() on an empty list is undefined.
    std::string regionKey() { return "region/" + std::to_string(app().snapshot().regions.items.front().id); }
    // The key is looked up at the time of the call, so the element must already exist in the
    // loaded scene.
    void failReads(const std::string& key, const std::string& attribute, AXError status) {
        host->tree()->forceStatus({platform::AXCall::copyAttributeValue, element(key), attribute, status, {}});
    }
};

TEST(QuantizeTargetRead, AReadableArrangementGivesTheWholeTarget) {
    // Only the first of the two regions is selected, so the full inventory and the selection have
    // different sizes and cannot be mistaken for each other.
    TargetRig rig(scene({{"items", {chords(), chords({{"name", "Fill"}, {"start", 6}, {"end", 7}, {"selected", false}})}}}));
    auto target = Ch::readQuantizeTarget(rig.runtime);
    // Fatal, because the lines below dereference the target.
    ASSERT_TRUE(target) << target.error().stage << " " << target.error().status;
    EXPECT_EQ(target->window, rig.element("main"));
    EXPECT_EQ(target->content, rig.element("tracks/contents"));
    EXPECT_EQ(target->selectionAreas, std::vector<AXElement>{rig.element("regions/area")});
    EXPECT_EQ(target->regions.size(), 2u);
    // regionKey() names the first item, Chords; the unselected Fill must not appear here.
    EXPECT_EQ(target->selected, std::vector<AXElement>{rig.element(rig.regionKey())});
    // One header for each track of the default scene, Bass included although it holds no region.
    EXPECT_EQ(target->headers.size(), 2u);
    EXPECT_EQ(target->row, rig.element("inspector/quantize"));
    EXPECT_EQ(target->mode, rig.element("inspector/quantize/mode"));
    EXPECT_EQ(target->value, rig.element("inspector/quantize/value"));
}

TEST(QuantizeTargetRead, EachUncertifiedReadNamesItsStage) {
    // A fault is either part of the scene or put in place by `arm` once the scene is loaded. `arm`
    // may be empty.
    struct Case {
        const char* what;
        json scene;
        std::function<void(TargetRig&)> arm;
        std::string stage, status, reason;
    };
    // The arrangement most rows start from: a single selected region, to which the row then adds
    // its one fault.
    const json one{{"items", {chords()}}};
    const std::string inventory = "inventory_unavailable";
    // The status depends on how a read fails: cannotComplete on the window list is reported by its
    // number, -25204, while noValue on the same attribute becomes "malformed_or_absent". The two
    // rows about the area's own selection carry a separate reason; the other rows share the
    // inventory one.
    const Case cases[] = {
        {"Logic Pro not running", scene(one), [](TargetRig& r) { r.app().quit(); }, "app", "unavailable", inventory},
        {"the window list unreadable", scene(one),
         [](TargetRig& r) { r.failReads("app", "AXWindows", AXError::cannotComplete); }, "windows", "-25204", inventory},
        {"no window list", scene(one), [](TargetRig& r) { r.failReads("app", "AXWindows", AXError::noValue); },
         "windows", "malformed_or_absent", inventory},
        {"no main window", scene(one), [](TargetRig& r) { r.failReads("app", "AXMainWindow", AXError::noValue); },
         "main_window", "unavailable", inventory},
        {"an element of the window without a role", scene(one),
         [](TargetRig& r) { r.failReads("inspector", "AXRole", AXError::noValue); }, "role", "unavailable", inventory},
        {"no track content group", scene(one),
         [](TargetRig& r) { r.failReads("tracks/contents", "AXDescription", AXError::noValue); }, "track_content",
         "unavailable", inventory},
        {"no layout area", scene(nullptr), {}, "selection_area", "candidate_count_0", inventory},
        {"a region's selection unreadable", scene(one),
         [](TargetRig& r) { r.failReads(r.regionKey(), "AXSelected", AXError::noValue); }, "region_selected",
         "malformed_or_absent", inventory},
        {"the area does not list its selected region", scene({{"items", {chords()}}, {"faults", {{"selectionUnlisted", true}}}}),
         {}, "selected_children", "unavailable", "selection_children_unavailable"},
        {"the area's selection unreadable", scene(one),
         [](TargetRig& r) { r.failReads("regions/area", "AXSelectedChildren", AXError::noValue); },
         "selected_children", "malformed_or_absent", "selection_children_unavailable"},
        {"a region scrolled outside the window", scene({{"items", {chords({{"start", 200}, {"end", 204}})}}}), {},
         "outside_arrangement", "unavailable", inventory},
        {"no quantize mode shown", scene(one),
         [](TargetRig& r) { r.failReads("inspector/quantize/mode", "AXValue", AXError::noValue); }, "quantize_row",
         "unavailable", inventory},
        {"no track header shown", scene(one, json::parse(R"([{"name": "Keys", "type": "software_instrument", "hidden": true}])")),
         {}, "track_headers", "unavailable", inventory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each row, so that a forced status or a quit does not reach the next one.
        TargetRig rig(c.scene);
        // Calling an empty std::function throws, and several rows have no step to arm.
        if (c.arm) c.arm(rig);
        auto target = Ch::readQuantizeTarget(rig.runtime);
        // Fatal, since asking for the error of a target that was read would not be valid.
        ASSERT_FALSE(target) << "a target was read";
        EXPECT_EQ(target.error().stage, c.stage);
        EXPECT_EQ(target.error().status, c.status);
        EXPECT_EQ(target.error().reason(), c.reason);
    }
}

} // namespace
