// The access core's routing rules and its Channel EQ route's outcome, and the driver's control
// matcher refusing before any interface element is read.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/VerifiedOperationDriver.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterAccessCore.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

using namespace corvane;
using namespace corvane::VerifiedPluginChecks;
using nlohmann::json;

namespace {

// The verified parameter access is checked at its decision points: which route is chosen, how a
// Channel EQ read becomes an outcome, when a request is refused, and whether a checkbox may still
// be pressed. The routes, the catalogue and the runtime lookups are supplied as closures, so the
// tests can count lookups and control what a reader returns. Results come back as JSON text paired
// with a refusal flag. That text is parsed here without exceptions, so malformed output fails the
// test and shows the text itself.
json parsedText(const std::string& text) {
    auto parsed = json::parse(text, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << text;
    return parsed;
}

} // namespace

// The order the cases establish is: a read with both a kind and a label is typed, then an EQ state
// request takes its own route, then a label with the checkbox flag goes to the checkbox, and the
// slider takes what is left. A typed read with the checkbox flag set meets two rules and must
// follow the first.
TEST(VerifiedAccessRouting, TheFirstApplyingRuleWins) {
    using Kind = VerifiedParameterAccess::Kind;
    // Any kind would do here, since the cases vary only whether one is present.
    const ControlsViewParameterReader::Kind numeric = ControlsViewParameterReader::NumericDisplay{};
    struct Case {
        const char* name;
        Kind access;
        bool kind, label, checkbox;
        AccessRouteKind route;
    };
    const std::vector<Case> cases{
        {"typed read", Kind::read, true, true, false, AccessRouteKind::typedControlsViewRead},
        {"typed read with checkbox flag", Kind::read, true, true, true, AccessRouteKind::typedControlsViewRead},
        {"EQ state before the checkbox rule", Kind::readEQState, false, true, true, AccessRouteKind::channelEQState},
        {"EQ state with a kind", Kind::readEQState, true, true, false, AccessRouteKind::channelEQState},
        {"checkbox write", Kind::write, false, true, true, AccessRouteKind::controlsViewCheckbox},
        {"Boolean read", Kind::read, false, true, true, AccessRouteKind::controlsViewCheckbox},
        {"label alone reads the slider", Kind::read, false, true, false, AccessRouteKind::slider},
        {"write with a kind but no checkbox", Kind::write, true, true, false, AccessRouteKind::slider},
        {"kind without a label", Kind::read, true, false, false, AccessRouteKind::slider},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccessCoreInputs inputs;
        // The kind and the label stay empty unless the case sets them, because their presence is
        // what the rules test.
        if (c.kind) inputs.controlsViewKind = numeric;
        if (c.label) inputs.controlsViewRowLabel = "Threshold";
        inputs.controlsViewCheckbox = c.checkbox;
        EXPECT_EQ(chooseAccessRoute(c.access, inputs), c.route);
    }
}

// State A needs a "complete" entry that is the Boolean true. A missing entry and the text "true"
// both end in B, the same as an explicit false.
TEST(VerifiedAccessChannelEQRoute, OnlyACompleteReadIsStateA) {
    struct Case {
        const char* name;
        json reader;
        const char* state;
    };
    const std::vector<Case> cases{
        {"complete", {{"complete", true}, {"bands", json::array()}}, "A"},
        {"partial", {{"complete", false}, {"partial_reasons", {"band_3"}}}, "B"},
        {"no complete entry", {{"bands", json::array()}}, "B"},
        {"a non-Boolean complete", {{"complete", "true"}}, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginWindowAcquisition request;
        request.operationName = "logic_plugins.get_channel_eq_state_verified";
        request.targetIdentity = {{"track_index", 0}, {"insert", 1}, {"plugin_id", "logic.stock.effect.channel_eq"}};
        request.access = VerifiedParameterAccess::readEQState([] { return true; });
        // The reader's own keys of the core's are replaced.
        json reader = c.reader;
        // These two keys belong to the core, so the values planted here must not survive into the
        // result.
        reader["operation"] = "someone else";
        reader["write_attempted"] = true;
        VerifiedParameterRoutes routes;
        routes.channelEQState = [&](const AXElement&, const PluginWindowAcquisition&) { return reader; };
        VerifiedRequestCells cells;
        bool restored = false;
        // Stands for the view change to be undone after the access; the flag shows that it ran for
        // complete and incomplete reads alike.
        cells.deferredViewAction = [&]() -> std::optional<ViewRestoration> {
            restored = true;
            return ViewRestoration{true, true, std::string("controls"), ViewRestoration::View::editor};
        };
        AccessCoreInputs inputs;
        auto [text, refused] = runVerifiedParameterAccess(AXElement{}, request, cells, inputs, routes);
        // An incomplete read is still an answer: it is reported as state B with a reason, not as a
        // refusal.
        EXPECT_FALSE(refused);
        auto j = parsedText(text);
        EXPECT_EQ(j["state"], c.state);
        if (std::string(c.state) == "B") {
            EXPECT_EQ(j["reason"], "readback_unavailable");
        }
        EXPECT_EQ(j["operation"], "logic_plugins.get_channel_eq_state_verified");
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_EQ(j["verify_source"], "ax_plugin_window");
        EXPECT_EQ(j["target_identity"], request.targetIdentity);
        EXPECT_TRUE(restored);
        // No opener was recorded in the cells, and the result has to say so explicitly.
        EXPECT_EQ(j["opener_action_attempted"], false);
    }
}

// Each write method depends on one particular matcher, and the refusal has to come from the
// catalogue entry alone. The message and the "param" entry use the alias the caller gave, not the
// parameter's key.
TEST(VerifiedDriverMatcher, AParameterWithoutItsMatcherIsRefusedBeforeAnyRead) {
    int interfaceReads = 0;
    // Each parameter carries the matcher the other one needs: the limiter has a description but no
    // row label, the ratio a row label but no description. Having the wrong matcher must not be
    // accepted as a substitute.
    auto catalogue = [](std::string_view id) -> std::optional<StockPluginCatalogEntry> {
        if (id != "logic.stock.effect.compressor") return std::nullopt;
        StockPluginCatalogEntry entry;
        StockPluginParameterMetadata limiter; // a checkbox write without its row label
        limiter.id = "limiter_on";
        limiter.axDescription = "Limiter";
        StockPluginParameterMetadata ratio; // a slider without its description
        ratio.id = "ratio";
        ratio.controlsViewRowLabel = "Ratio";
        entry.parameters = {limiter, ratio};
        return entry;
    };
    struct Case {
        const char* name;
        std::string key, writeMethod;
        const char* attempted;
        const char* observed;
    };
    const std::vector<Case> cases{
        {"checkbox write", "limiter_on", "ax_controls_view_checkbox_press",
         "resolve the Controls-view AXRow label for logic.stock.effect.compressor.Alias",
         "parameter declares no measured Controls-view row label"},
        {"slider write", "ratio", "ax_slider_axvalue", "resolve the AX control matcher for logic.stock.effect.compressor.Alias",
         "parameter declares no AX description matcher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerifiedOperationRequest request;
        request.operationName = "logic_plugins.set_param_verified";
        request.trackIndex = 3;
        request.insertIndex = 1;
        request.pluginID = "logic.stock.effect.compressor";
        request.paramKey = c.key;
        request.paramAlias = "Alias";
        request.access = VerifiedParameterAccess::write();
        request.writeMethod = c.writeMethod;
        request.lookup = catalogue;
        // The process lookup serves as the tripwire, as reaching the interface starts with finding
        // Logic Pro.
        request.runtime.logicProPID = [&]() -> std::optional<std::int32_t> {
            ++interfaceReads;
            return std::nullopt;
        };
        auto [text, refused] = runVerifiedPluginOperation(request);
        EXPECT_TRUE(refused);
        auto j = parsedText(text);
        EXPECT_EQ(j["error"], "unsupported_param_readback");
        EXPECT_EQ(j["what_was_attempted"], c.attempted);
        EXPECT_EQ(j["what_was_observed"], c.observed);
        EXPECT_EQ(j["param"], "Alias");
        EXPECT_EQ(j["target_identity"],
                  (json{{"track_index", 3}, {"insert", 1}, {"plugin_id", "logic.stock.effect.compressor"}}));
        EXPECT_EQ(j["write_attempted"], false);
    }
    // Checked after the loop, so the zero covers both cases.
    EXPECT_EQ(interfaceReads, 0);
}

// Without a saga's before-state the checkbox pre-press proof reads nothing, but a request whose
// mutation gate was taken still must not press.
TEST(VerifiedCheckboxPrePressProof, WithoutASagaOnlyTheRightToWriteDecides) {
    // Both values are needed: true shows that a missing before-state does not block the press, and
    // false shows that losing the right to write does.
    for (bool mayWrite : {true, false}) {
        SCOPED_TRACE(mayWrite ? "the request may write" : "the request may no longer write");
        int interfaceReads = 0;
        PluginWindowAcquisition request;
        // Both lookups feed the same counter and would return nothing, so a proof that tried to
        // read the interface would be noticed.
        request.runtime.logicProPID = [&]() -> std::optional<std::int32_t> {
            ++interfaceReads;
            return std::nullopt;
        };
        request.runtime.onScreenWindowList = [&]() -> std::optional<WindowList> {
            ++interfaceReads;
            return std::nullopt;
        };
        AccessCoreInputs inputs;
        inputs.controlsViewRowLabel = "Limiter On";
        OperationTraceContext::Fields fields;
        fields.ownsGate = [mayWrite] { return mayWrite; };
        // The binding makes this context the current one until the end of the iteration, so each
        // pass is judged by its own ownsGate answer.
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        EXPECT_EQ(recheckAcquiredEditorHeader(AXElement(), false, request, inputs, AXElement()), mayWrite);
        EXPECT_EQ(interfaceReads, 0);
    }
}
