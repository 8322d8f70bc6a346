// Quantize through the Region inspector against the simulated Logic Pro, on virtual time: the held
// target, the owned pop-up menu and its dismissal, and the read-back, with the refusals that name
// the step that could not be certified.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Regions/Quantize.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
using json = nlohmann::json;
using Ch = AccessibilityChannel;

namespace {

// The argument becomes the whole "regions" member, so besides the items a test can hand over
// simulator faults, an open menu or extra layout items.
json quantizeScene(const json& regionsMember) {
    json s = json::parse(R"({"tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]})");
    s["regions"] = regionsMember;
    return s;
}

json chordsRegion(bool selected, const std::string& quantize = "off") {
    return {{"track", "Keys"}, {"name", "Chords"}, {"start", 1}, {"end", 5}, {"selected", selected}, {"quantize", quantize}};
}

// Runs the quantize against a simulated host with a clock of its own. The two service functions
// hold a pointer to this object, so a rig must not be copied or moved once it is built.
struct QuantizeRig {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXLogicProElements::Runtime runtime;
    // Virtual seconds. Sleeping is what moves them on, so timeouts run out without any real
    // waiting.
    double clock = 0;
    Ch::QuantizeServices services;

    explicit QuantizeRig(const json& s) {
        auto model = simlogic::loadScene(s.dump());
        if (!model) throw std::runtime_error(model.error().message);
        host = std::make_shared<simlogic::SimulatedHost>(std::move(*model));
        auto logic = host->logic();
        runtime = AXLogicProElements::Runtime::make([logic]() -> std::optional<std::int32_t> { return logic->pid(); },
                                                    AXHelpers::Runtime::live(host->accessibility()));
        // Taken from the same simulated host as the accessibility tree, so both views describe one
        // application.
        runtime.onScreenWindowList = HostPlatform::fromPlatformHost(host).onScreenWindowList;
        services.nowSeconds = [this] { return clock; };
        // The divisor is a double on purpose: a sleep of 80 ms adds 0.08, whereas integer division
        // would add 0 and a waiting loop would never reach its deadline.
        services.sleepMillis = [this](int ms) { clock += ms / 1000.0; };
    }
    json quantize(const ChannelParams& params) {
        auto r = Ch::quantizeSelectedRegions(params, runtime, 1500, 1000, 1500, 80, services);
        auto j = json::parse(r.text, nullptr, false);
        // The channel's own success flag is stored beside the answer's members, so a test can
        // check both from one object.
        j["_success"] = r.isSuccess();
        return j;
    }
    // Reads the grid from the simulator's state, not from the answer. The spelling differs: the
    // state says "off" or "1/16" where the answer says "Off" or "1/16 Note".
    std::string grid() { return host->logic()->snapshot().regions.items.front().quantize; }
};

// Follows a full change from Off to 1/16, checking the answer first and then the simulator, so a
// success that is only claimed would not pass.
TEST(RegionQuantize, ChoosesTheGridAndReadsItBack) {
    QuantizeRig rig(quantizeScene({{"items", {chordsRegion(true)}}}));
    auto answer = rig.quantize({{"value", "1/16"}, {"grid", "1/8"}}); // "value" wins over "grid"
    EXPECT_EQ(answer["_success"], true) << answer;
    EXPECT_EQ(answer["state"], "A");
    EXPECT_EQ(answer["before"], "Off");
    EXPECT_EQ(answer["after"], "1/16 Note");
    EXPECT_EQ(answer["changed"], true);
    EXPECT_EQ(answer["write_attempted"], true);
    EXPECT_EQ(answer["menus_opened"], 1);
    EXPECT_EQ(answer["matching_items"], 1);
    EXPECT_EQ(answer["popup"], "closed");
    EXPECT_EQ(answer["regions_selected"], 1);
    EXPECT_EQ(rig.grid(), "1/16");
    // The answer's "popup" member is the code's own report; this confirms in the simulator that
    // the menu is gone.
    EXPECT_FALSE(rig.host->logic()->snapshot().regions.quantizeMenuOpen);
}

TEST(RegionQuantize, AlreadyOnTheGridPressesNothing) {
    QuantizeRig rig(quantizeScene({{"items", {chordsRegion(true, "1/4")}}}));
    // A press would now open no menu and end in a refusal: success proves nothing was pressed.
    rig.host->logic()->refuseAction("inspector/quantize/value", "AXPress", platform::AXError::cannotComplete);
    auto answer = rig.quantize({{"value", "1/4"}});
    EXPECT_EQ(answer["state"], "A") << answer;
    EXPECT_EQ(answer["changed"], false);
    EXPECT_EQ(answer["write_attempted"], false);
    // With no press made the member is left out altogether, not set to false.
    EXPECT_FALSE(answer.contains("popup_press_returned"));
}

// The rows run from refusals before any press to failures after one. Unsupported grids, an empty
// selection, a menu that is already open and an unreadable layout item all stop before the write,
// so the grid stays "off".
TEST(RegionQuantize, RefusalsNameTheStep) {
    struct Case {
        std::string what;
        json regions;
        ChannelParams params;
        std::string error, reason;
        bool writeAttempted;
        // The simulator's grid afterwards. In the "menu stays open" row it is already "1/8": the
        // value was applied, yet the answer is still a refusal because the menu's closing could
        // not be confirmed.
        std::string gridAfter;
    } cases[] = {
        {"grid outside the table", {{"items", {chordsRegion(true)}}}, {{"value", "1/3"}}, "invalid_params", "unsupported_grid",
         false, "off"},
        {"grid in another case", {{"items", {chordsRegion(true)}}}, {{"value", "1/4t"}}, "invalid_params", "unsupported_grid",
         false, "off"},
        {"no grid", {{"items", {chordsRegion(true)}}}, {}, "invalid_params", "unsupported_grid", false, "off"},
        {"no selected region", {{"items", {chordsRegion(false)}}}, {{"value", "1/8"}}, "element_not_found", "selection_empty",
         false, "off"},
        {"a pop-up menu already open", {{"items", {chordsRegion(true)}}, {"quantizeMenuOpen", true}}, {{"value", "1/8"}},
         "readback_unavailable", "preexisting_or_unread_popup", false, "off"},
        {"value not applied", {{"items", {chordsRegion(true)}}, {"faults", {{"quantizeNotApplied", true}}}}, {{"value", "1/8"}},
         "readback_mismatch", "grid_readback_mismatch", true, "off"},
        {"menu stays open", {{"items", {chordsRegion(true)}}, {"faults", {{"quantizeMenuStaysOpen", true}}}},
         {{"value", "1/8"}}, "readback_unavailable", "popup_cleanup_unconfirmed", true, "1/8"},
        {"a layout item that is not a region", {{"items", {chordsRegion(true)}}, {"nonRegionItems", 1}}, {{"value", "1/8"}},
         "readback_unavailable", "inventory_unavailable", false, "off"},
    };
    for (const auto& c : cases) {
        QuantizeRig rig(quantizeScene(c.regions));
        auto answer = rig.quantize(c.params);
        EXPECT_EQ(answer["_success"], false) << c.what << answer;
        EXPECT_EQ(answer["error"], c.error) << c.what << answer;
        EXPECT_EQ(answer["quantize_refusal"], c.reason) << c.what;
        EXPECT_EQ(answer["write_attempted"], c.writeAttempted) << c.what;
        // In these refusals a retry is offered exactly when no write was attempted; after an
        // attempt the grid may have changed, as the row ending in "1/8" shows.
        EXPECT_EQ(answer["safe_to_retry"], !c.writeAttempted) << c.what;
        EXPECT_EQ(rig.grid(), c.gridAfter) << c.what;
    }
}

TEST(RegionQuantize, ReadFailuresCarryTheirStage) {
    // The region is selected and the grid is valid, so the extra layout item is the only thing
    // that can stop this run.
    QuantizeRig rig(quantizeScene({{"items", {chordsRegion(true)}}, {"nonRegionItems", 1}}));
    auto answer = rig.quantize({{"value", "1/8"}});
    EXPECT_EQ(answer["read_stage"], "region_help") << answer;
    EXPECT_EQ(answer["read_status"], "unavailable");
    // The general reason stands in brackets in the hint, while the exact read that failed is given
    // by stage and status.
    EXPECT_EQ(answer["hint"], "The retained Region inspector target could not be certified (inventory_unavailable).");
}

// Starting at 1/4 instead of off makes the kept value recognisable: "1/4 Note" can only come from
// a real read of the control, not from the requested 1/8T or a default.
TEST(RegionQuantize, MismatchKeepsTheLastValueRead) {
    QuantizeRig rig(quantizeScene({{"items", {chordsRegion(true, "1/4")}}, {"faults", {{"quantizeNotApplied", true}}}}));
    auto answer = rig.quantize({{"value", "1/8T"}});
    EXPECT_EQ(answer["after"], "1/4 Note") << answer;
    // The menu was closed properly, which sets this failure apart from the one where cleanup is
    // unconfirmed.
    EXPECT_EQ(answer["popup"], "closed");
    EXPECT_GE(rig.clock, 1.5); // the read-back waited out its budget on the virtual clock
}

} // namespace
