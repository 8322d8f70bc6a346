/*
 * Runs the command line's interface probes against a hand-built element tree and checks their exit
 * status and JSON output. ProbeFixture fills the function slots of an InterfaceProbeRuntime with
 * lambdas that read FakeTree, and run() hands that runtime to runCommandLineMode with both output
 * streams captured. A test adds elements, replaces the slots its probe needs, calls run() and
 * reads the result through outJSON() or out. The fixture's lambdas look at the tree and the window
 * when they are called, so changes between two runs take effect without new wiring.
 */
#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace corvane;
using nlohmann::json;

namespace {

// A small element tree standing in for Logic Pro's interface: role, description, children.
struct FakeTree {
    struct Node {
        std::string role;
        std::optional<std::string> description;
        std::vector<ProbeElement> children;
    };
    std::map<std::uint64_t, Node> nodes;
    std::uint64_t next = 1;

    // Children keep the order of the add() calls, which is the order collect() reports them in.
    // The parent has to come from this same tree, because its serial is the key under which the
    // child is filed.
    ProbeElement add(std::string role, std::optional<std::string> description = std::nullopt,
                     std::optional<ProbeElement> parent = std::nullopt) {
        auto identity = std::make_shared<platform::AXElementIdentity>();
        identity->serial = next++;
        ProbeElement e(identity);
        nodes[e.serial()] = {std::move(role), std::move(description), {}};
        if (parent) nodes[parent->serial()].children.push_back(e);
        return e;
    }
    // Walks depth first, listing a match before its own descendants and leaving out the root
    // itself. A depth of 1 reaches direct children only. A match is still searched below, so
    // nested elements of one role are all found within the depth.
    void collect(const ProbeElement& root, const std::string& role, int depth, std::vector<ProbeElement>& out) const {
        if (depth <= 0) return;
        for (const auto& child : nodes.at(root.serial()).children) {
            if (nodes.at(child.serial()).role == role) out.push_back(child);
            collect(child, role, depth - 1, out);
        }
    }
};

struct ProbeFixture : ::testing::Test {
    FakeTree tree;
    std::optional<ProbeElement> window;
    // SetUp() fills the lookups that several probes share, and a test adds or replaces the ones
    // its own probe calls for.
    std::shared_ptr<InterfaceProbeRuntime> rt = InterfaceProbeRuntime::withoutInterface();
    std::string out, err;

    void SetUp() override {
        window = tree.add("AXWindow", "Demo - Tracks");
        // Reads the member at call time, so window.reset() in a test makes the main window
        // disappear for the next run.
        rt->findMainWindow = [this] { return window; };
        rt->description = [this](const ProbeElement& e) { return tree.nodes.at(e.serial()).description; };
        rt->collectDescendants = [this](const ProbeElement& root, const std::string& role, int depth) {
            std::vector<ProbeElement> out;
            tree.collect(root, role, depth, out);
            return out;
        };
        rt->describeElements = [this](const std::vector<ProbeElement>& es) {
            std::vector<std::string> names;
            for (const auto& e : es) names.push_back(tree.nodes.at(e.serial()).description.value_or("?"));
            return names;
        };
        // Counts every match but hands over an element only when there is exactly one. Two groups
        // with the same description give count 2 and an empty element, which lets a probe tell an
        // ambiguous name from an unknown one, count 0.
        rt->findDescendantByLabel = [this](const ProbeElement& root, const std::string& role, const std::string& label, int depth) {
            std::vector<ProbeElement> all;
            tree.collect(root, role, depth, all);
            LabelLookup lookup;
            for (const auto& e : all)
                if (tree.nodes.at(e.serial()).description == label) lookup.candidates.push_back(e);
            lookup.count = static_cast<int>(lookup.candidates.size());
            if (lookup.count == 1) lookup.element = lookup.candidates.front();
            return lookup;
        };
    }
    int run(std::vector<std::string> args) {
        out.clear();
        err.clear();
        CommandLineEnvironment env;
        env.arguments = std::move(args);
        env.writeStandardOutput = [this](std::string_view t) { out += t; };
        env.writeStandardError = [this](std::string_view t) { err += t; };
        env.makeApprovalStore = [] { return std::shared_ptr<ManualValidationStoring>(); };
        env.probes = rt;
        return runCommandLineMode(env);
    }
    // Uses ADD_FAILURE because the ASSERT macros cannot be used in a function that returns a
    // value. The null json keeps an empty output from throwing in parse().
    json outJSON() {
        if (out.empty()) {
            ADD_FAILURE() << "the probe wrote nothing";
            return json();
        }
        EXPECT_EQ(out.back(), '\n');
        return json::parse(out);
    }
};

} // namespace

TEST_F(ProbeFixture, LocatorCensusDefaultsAndCounts) {
    auto group = tree.add("AXGroup", "Control Bar", window);
    tree.add("AXButton", "Play", group);
    tree.add("AXButton", "Stop", group);
    tree.add("AXButton", "Rewind", window);

    // Play and Stop lie at depth 2 and are listed before Rewind because their group was added to
    // the window first. Three candidates identify nothing, so no element is returned.
    EXPECT_EQ(run({"Corvane", "--probe-locator-census"}), 0);
    EXPECT_EQ(outJSON(), json::parse(R"j({"ok":true,"role":"AXButton","maxDepth":10,"from":null,"containerCandidates":null,
        "candidates":3,"candidateNames":["Play","Stop","Rewind"],"identified":false,"returnedElement":false})j"));
    auto j = outJSON();
    EXPECT_EQ(j["candidates"], 3);
    EXPECT_EQ(j["candidateNames"].size(), 3u);
    EXPECT_EQ(j["identified"], false);
    EXPECT_EQ(j["maxDepth"], 10);
    EXPECT_TRUE(j["from"].is_null());
    EXPECT_TRUE(j["containerCandidates"].is_null());
    EXPECT_EQ(out.find(' '), std::string::npos); // compact

    // A depth that is not a number falls back to the default of 10 and does not fail the probe.
    EXPECT_EQ(run({"Corvane", "--probe-locator-census", "AXButton", "--probe-locator-depth", "deep"}), 0);
    EXPECT_EQ(outJSON()["maxDepth"], 10);
    // At depth 1 only Rewind is in reach. A single candidate counts as identified, and then
    // candidateNames is left empty.
    EXPECT_EQ(run({"Corvane", "--probe-locator-census", "AXButton", "--probe-locator-depth", "1"}), 0);
    EXPECT_EQ(outJSON()["candidates"], 1);
    EXPECT_EQ(outJSON()["candidateNames"], json::array());
    EXPECT_EQ(outJSON()["identified"], true);
    EXPECT_EQ(outJSON()["returnedElement"], true);

    // Rewind hangs on the window, so searching from the bar leaves 2 of the 3 buttons.
    EXPECT_EQ(run({"Corvane", "--probe-locator-census", "AXButton", "--probe-locator-from", "Control Bar"}), 0);
    EXPECT_EQ(outJSON()["containerCandidates"], 1);
    EXPECT_EQ(outJSON()["from"], "Control Bar");
    EXPECT_EQ(outJSON()["candidates"], 2);
}

TEST_F(ProbeFixture, LocatorCensusContainerRefusals) {
    tree.add("AXGroup", "Tracks \"A\"", window);
    tree.add("AXGroup", "Tracks \"A\"", window);
    // The tree has no slider at all, yet the refusal is about the container, which has to be
    // settled before candidates matter.
    EXPECT_EQ(run({"Corvane", "--probe-locator-census", "AXSlider", "--probe-locator-from", "Tracks \"A\""}), 1);
    // Compared as raw text, which also fixes the member order and the escaping of the quotes in
    // the description.
    EXPECT_EQ(out, "{\"ok\":false,\"error\":\"the container description is ambiguous\",\"from\":\"Tracks \\\"A\\\"\","
                   "\"containerCandidates\":2,\"containerCandidateNames\":[\"Tracks \\\"A\\\"\",\"Tracks \\\"A\\\"\"]}\n");
    EXPECT_NO_THROW(json::parse(out));
    EXPECT_EQ(run({"Corvane", "--probe-locator-census", "AXSlider", "--probe-locator-from", "Mixer"}), 1);
    EXPECT_EQ(out, "{\"ok\":false,\"error\":\"no container with that description\",\"from\":\"Mixer\","
                   "\"containerCandidates\":0,\"containerCandidateNames\":[]}\n");
    window.reset();
    EXPECT_EQ(run({"Corvane", "--probe-locator-census"}), 1);
    EXPECT_EQ(out, "{\"ok\":false,\"error\":\"no main window\"}\n");
}

TEST_F(ProbeFixture, EventListRowByRow) {
    rt->probeEventListWindow = []() -> std::expected<EventListWindowReading, std::string> {
        EventListWindowReading r;
        r.totalRows = 3;
        // Rows 0 and 2 read and row 1 did not. Each cell holds a pair of optionals, slider value
        // first and description second, with one side empty here.
        r.readableIndices = {0, 2};
        r.cells[0] = {{"position", {std::nullopt, std::string("1 1 1 1")}}, {"velocity", {100.0, std::nullopt}}};
        r.cells[2] = {{"position", {std::nullopt, std::string("2 1 1 1")}}};
        r.unreadable[1] = "row 1: cannotComplete";
        r.liveColumns = {"position", "velocity"};
        return r;
    };
    EXPECT_EQ(run({"Corvane", "--probe-event-list-window"}), 0);
    auto j = outJSON();
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["total_rows"], 3);
    EXPECT_EQ(j["readable_rows"], 2);
    EXPECT_EQ(j["readable_indices"], json::parse("[0,2]"));
    EXPECT_EQ(j["unreadable"], json::parse(R"j({"1":"row 1: cannotComplete"})j"));
    // A row that did not read appears under unreadable alone, keyed by its index as a string, so
    // the 2 readable rows and 1 unreadable row add up to the total of 3.
    EXPECT_FALSE(j["rows"].contains("1"));
    EXPECT_EQ(j["rows"]["0"]["velocity"], json::parse(R"j({"sliderValue":100.0,"valueDescription":null})j"));
    EXPECT_EQ(j["readable_rows"].get<int>() + static_cast<int>(j["unreadable"].size()), j["total_rows"].get<int>());

    // A value the JSON dialect cannot carry fails like a reader error.
    rt->probeEventListWindow = []() -> std::expected<EventListWindowReading, std::string> {
        EventListWindowReading r;
        r.totalRows = 1;
        r.readableIndices = {0};
        // The JSON library on its own writes a NaN as null, which would look like a cell without a
        // slider value. Status 1 shows that the probe refuses it instead.
        r.cells[0] = {{"velocity", {std::nan(""), std::nullopt}}};
        return r;
    };
    EXPECT_EQ(run({"Corvane", "--probe-event-list-window"}), 1);
    EXPECT_EQ(outJSON()["ok"], false);
}

TEST_F(ProbeFixture, EventListWholeTableAndReaderErrors) {
    rt->probeEventList = []() -> std::expected<EventListTableReading, std::string> {
        EventListTableReading r;
        r.liveColumns = {"position"};
        r.rows = {{{"position", {std::nullopt, std::string("1 1 1 1")}}}, {{"position", {2.5, std::nullopt}}}};
        r.firstRowCellChildren = {{"position", 2}};
        return r;
    };
    EXPECT_EQ(run({"Corvane", "--probe-event-list"}), 0);
    // Here rows is the count and all_rows the content. An empty optional is written as null, so
    // both members are present in each cell.
    EXPECT_EQ(outJSON(), json::parse(R"j({"ok":true,"rows":2,"live_columns":["position"],"first_row_cell_children":{"position":2},
        "all_rows":[{"position":{"sliderValue":null,"valueDescription":"1 1 1 1"}},{"position":{"sliderValue":2.5,"valueDescription":null}}]})j"));
    rt->probeEventList = []() -> std::expected<EventListTableReading, std::string> {
        return std::unexpected(std::string("The Event tab is not selected"));
    };
    EXPECT_EQ(run({"Corvane", "--probe-event-list"}), 1);
    // The members stand in alphabetical order here, unlike the locator census refusals, which put
    // ok first, so a raw comparison has to follow the form of its own probe.
    EXPECT_EQ(out, "{\"error\":\"The Event tab is not selected\",\"ok\":false}\n");
}

TEST_F(ProbeFixture, AtlasDiffOutcomesAndStatuses) {
    AtlasProbeOutcome outcome;
    outcome.pairs = 2;
    outcome.scopes = {"controlBar", "trackHeaderRail"};
    outcome.dropped = {"mixer"};
    outcome.kind = AtlasProbeOutcome::Kind::diffed;
    outcome.verdict = "readOnlyOnly";
    outcome.drifts = {{"controlBar", "stable"}, {"transportPlayButton", "minorDrift"}, {"trackHeaderMuteToggle", "missing"}};
    outcome.unmeasured = {"pluginWindowTitle", "mixerStripSendSlot"};
    // Captures outcome by reference, so the edits below change what the next run() receives.
    // Fields set earlier stay set.
    rt->atlasDiff = [&]() -> std::expected<AtlasProbeOutcome, UnavailableService> { return outcome; };
    // The drifts are the same in the first two runs; the status changes with the verdict, 1 for
    // readOnlyOnly and 0 for reuseFull.
    EXPECT_EQ(run({"Corvane", "--probe-atlas-diff"}), 1);
    EXPECT_NE(out.find('\n'), out.size() - 1); // pretty printed
    // moved lists what is not stable, so controlBar is left out, and unmeasured comes out sorted
    // although it was given in the other order.
    EXPECT_EQ(outJSON(), json::parse(R"j({"pairs":2,"dropped":["mixer"],"scopes":["controlBar","trackHeaderRail"],"outcome":"diffed",
        "verdict":"readOnlyOnly","moved":["transportPlayButton=minorDrift","trackHeaderMuteToggle=missing"],
        "unmeasured":["mixerStripSendSlot","pluginWindowTitle"]})j"));

    outcome.verdict = "reuseFull";
    EXPECT_EQ(run({"Corvane", "--probe-atlas-diff"}), 0);
    // The verdict and drifts still hold their earlier values, yet the output carries only the
    // reason, so it must follow kind and not whichever fields happen to be filled.
    outcome.kind = AtlasProbeOutcome::Kind::noBaselines;
    outcome.reason = "CORVANE_ATLAS_BASELINES is not set";
    EXPECT_EQ(run({"Corvane", "--probe-atlas-diff"}), 1);
    EXPECT_EQ(outJSON(), json::parse(R"j({"pairs":2,"dropped":["mixer"],"scopes":["controlBar","trackHeaderRail"],
        "outcome":"no_baselines","reason":"CORVANE_ATLAS_BASELINES is not set"})j"));
    outcome.kind = AtlasProbeOutcome::Kind::notArmed;
    EXPECT_EQ(run({"Corvane", "--probe-atlas-diff"}), 1);
    EXPECT_EQ(outJSON()["outcome"], "not_armed");
    EXPECT_FALSE(outJSON().contains("verdict"));
}

TEST_F(ProbeFixture, SnapshotScopes) {
    auto bar = tree.add("AXGroup", std::nullopt, window);
    tree.add("AXGroup", "Tracks", window);
    std::optional<std::string> normalisedWith;
    std::optional<ProbeElement> captured;
    rt->getControlBar = [&](const ProbeElement&) { return std::optional(bar); };
    // Records its arguments so the test can check which element was chosen as root and whether a
    // label was passed for normalising. The depth is expected to be 6 whatever the scope.
    rt->captureSnapshot = [&](const ProbeElement& root, int depth, const std::optional<std::string>& label)
        -> std::expected<json, UnavailableService> {
        EXPECT_EQ(depth, 6);
        captured = root;
        normalisedWith = label;
        return json{{"role", "AXGroup"}, {"description", "a/b"}};
    };
    // The bar has no description yet, so scope repeats the word from the command line. Once the
    // bar is described, its own description takes that place.
    EXPECT_EQ(run({"Corvane", "--ax-snapshot", "--ax-snapshot-scope", "control-bar", "--ax-snapshot-locale", "en"}), 0);
    auto j = outJSON();
    EXPECT_EQ(j["scope"], "control-bar");
    EXPECT_EQ(j["locale"], "en");
    EXPECT_EQ(j["logicVersion"], "unspecified");
    EXPECT_EQ(j["capturedFrom"], "ax");
    EXPECT_EQ(captured, bar);
    EXPECT_FALSE(normalisedWith); // a bar without a description is not normalised
    EXPECT_NE(out.find("a/b"), std::string::npos); // slashes not escaped

    tree.nodes[bar.serial()].description = "Control Bar";
    EXPECT_EQ(run({"Corvane", "--ax-snapshot", "--ax-snapshot-scope", "control-bar"}), 0);
    EXPECT_EQ(outJSON()["scope"], "Control Bar");
    EXPECT_EQ(normalisedWith, "Control Bar");

    // With no scope argument the window itself is captured and reported as window, and an omitted
    // locale becomes unknown.
    EXPECT_EQ(run({"Corvane", "--ax-snapshot", "--ax-snapshot-version", "12.0.1"}), 0);
    EXPECT_EQ(outJSON()["scope"], "window");
    EXPECT_EQ(outJSON()["locale"], "unknown");
    EXPECT_EQ(captured, window);

    EXPECT_EQ(run({"Corvane", "--ax-snapshot", "--ax-snapshot-scope", "Tracks"}), 0);
    EXPECT_EQ(outJSON()["scope"], "Tracks");
    // No element is described as Mixer. A scope given as a description must resolve to one
    // container, and a failed lookup ends with status 1.
    EXPECT_EQ(run({"Corvane", "--ax-snapshot", "--ax-snapshot-scope", "Mixer"}), 1);
    EXPECT_EQ(out, "{\"ok\":false,\"error\":\"no unambiguous container described Mixer\"}\n");

    rt->getControlBar = [](const ProbeElement&) { return std::optional<ProbeElement>(); };
    EXPECT_EQ(run({"Corvane", "--ax-snapshot", "--ax-snapshot-scope", "control-bar"}), 1);
    EXPECT_EQ(out, "{\"ok\":false,\"error\":\"getControlBar found no bar to capture\"}\n");
}

TEST_F(ProbeFixture, SelectionCensusListsEverySiteWithTheMixerClosed) {
    // The tree's three groups, Control Bar, Playhead Position and Track Headers, are what the
    // first site gathers. Its predicate accepts the rail alone, which gives gathered 3 and
    // survivors 1.
    auto bar = tree.add("AXGroup", "Control Bar", window);
    tree.add("AXGroup", "Playhead Position", bar);
    auto rail = tree.add("AXGroup", "Track Headers", window);
    auto header = tree.add("AXLayoutItem", "Audio Track 1", rail);
    tree.add("AXCheckBox", "Mute", header);
    tree.add("AXCheckBox", "Solo", header);
    tree.add("AXSlider", "Pan", header);
    rt->getControlBar = [&](const ProbeElement&) { return std::optional(bar); };
    rt->isTrackHeadersGroup = [&](const ProbeElement& e) { return e == rail; };
    rt->looksLikeTransportContainer = [&](const ProbeElement& e) { return e == bar; };
    rt->narrowTransportBar = [](const std::vector<ProbeElement>& v) { return v; };
    rt->playheadPositionLabels = [] { return std::vector<std::string>{"Playhead Position", "Abspielposition"}; };
    rt->trackHeaders = [&] { return std::vector<ProbeElement>{header}; };
    // Answers for Mute and Solo only. Asked for the arm button it returns an empty list, so
    // sites[6] shows 2 gathered, 0 survivors and identified false.
    rt->resolveHeaderButton = [&](const std::vector<ProbeElement>& boxes, HeaderButton b) {
        std::vector<ProbeElement> out;
        for (const auto& e : boxes)
            if ((b == HeaderButton::mute && tree.nodes[e.serial()].description == "Mute") ||
                (b == HeaderButton::solo && tree.nodes[e.serial()].description == "Solo"))
                out.push_back(e);
        return out;
    };
    rt->resolvePanControl = [](const std::vector<ProbeElement>& s) { return s; };
    rt->findMixerGroup = [](const ProbeElement&) { return MixerLookup{MixerLookup::Kind::none, std::nullopt}; };
    rt->readChildren = [](const ProbeElement&) { return std::optional<std::vector<ProbeElement>>(); };
    rt->filterLayoutItems = [](const std::vector<ProbeElement>& v) { return v; };
    rt->volumeFaderSelectorChooses = [](const ProbeElement&) { return true; };
    rt->classifiesAsPan = [](const ProbeElement&) { return false; };

    EXPECT_EQ(run({"Corvane", "--probe-selection-census"}), 0);
    auto sites = outJSON()["sites"];
    // Three group sites, the playhead label, three header buttons, the pan slider, one entry for
    // the closed mixer and the final comparison make 10.
    ASSERT_EQ(sites.size(), 10u);
    EXPECT_EQ(sites[0], json::parse(R"j({"site":"AXLogicProElements.isTrackHeadersGroup","gathered":3,"survivors":1,"identified":true})j"));
    EXPECT_EQ(sites[1]["survivors"], 1);
    EXPECT_EQ(sites[2]["site"], "AXLogicProElements.getTransportBar (after narrowing)");
    EXPECT_EQ(sites[3], json::parse(R"j({"site":"AXLocalePolicy.playheadPositionGroupLabel (inside the control bar)","gathered":1,"survivors":1,"identified":true})j"));
    EXPECT_EQ(sites[4], json::parse(R"j({"site":"AXLogicProElements.findTrackMuteButton (atlas)","gathered":2,"survivors":1,"identified":true})j"));
    EXPECT_EQ(sites[6], json::parse(R"j({"site":"AXLogicProElements.findTrackArmButton (atlas)","gathered":2,"survivors":0,"identified":false})j"));
    EXPECT_EQ(sites[7]["site"], "AXLogicProElements.findPanControlInHeader (header pan slider)");
    EXPECT_EQ(sites[8], json::parse(R"j({"site":"AXLogicProElements.findVolumeFader/.findPanControl","unreachable":"no mixer channel strip in this UI state"})j"));
    EXPECT_EQ(sites[9], json::parse(R"j({"site":"getControlBar() vs the transport scan's first survivor","controlBarResolves":true,"scanReturnsSomething":true,"sameElement":true})j"));

    rt->findMixerGroup = [](const ProbeElement&) { return MixerLookup{MixerLookup::Kind::readError, std::nullopt}; };
    // Without a header the three button sites shrink to one entry, so 10 sites become 8 and the
    // later ones move down by 2.
    rt->trackHeaders = [] { return std::vector<ProbeElement>{}; };
    // The transport scan can still accept the bar, so the two ways of finding it now disagree and
    // sameElement turns false.
    rt->getControlBar = [](const ProbeElement&) { return std::optional<ProbeElement>(); };
    EXPECT_EQ(run({"Corvane", "--probe-selection-census"}), 0);
    sites = outJSON()["sites"];
    ASSERT_EQ(sites.size(), 8u);
    EXPECT_EQ(sites[3]["unreachable"], "no control bar in this UI state");
    EXPECT_EQ(sites[4]["site"], "AXLogicProElements.findTrackMute/Solo/ArmButton");
    EXPECT_EQ(sites[4]["unreachable"], "no track header at index 0 in this UI state");
    EXPECT_EQ(sites[6]["unreachable"], "the mixer's children did not read in this UI state");
    EXPECT_EQ(sites[7]["controlBarResolves"], false);
    EXPECT_EQ(sites[7]["sameElement"], false);

    // Lookups this build does not carry are named as such, never guessed as an interface state.
    rt->findMixerGroup = nullptr;
    rt->resolvePanControl = nullptr;
    // The header is put back, so the button sites are three again, the pan site lands at index 7
    // and the mixer site at 8.
    rt->trackHeaders = [&] { return std::vector<ProbeElement>{header}; };
    EXPECT_EQ(run({"Corvane", "--probe-selection-census"}), 0);
    sites = outJSON()["sites"];
    EXPECT_EQ(sites[7], json::parse(R"j({"site":"AXLogicProElements.findPanControlInHeader (header pan slider)","unreachable":"the header pan selector is not available in this build"})j"));
    EXPECT_EQ(sites[8], json::parse(R"j({"site":"AXLogicProElements.findVolumeFader/.findPanControl","unreachable":"the mixer strip lookups are not available in this build"})j"));
}

TEST_F(ProbeFixture, SelectionCensusMeasuresTheFirstMixerStrip) {
    auto mixer = tree.add("AXGroup", "Mixer", window);
    auto strip = tree.add("AXLayoutItem", "Strip 1", mixer);
    auto fader = tree.add("AXSlider", "Volume", strip);
    tree.add("AXSlider", "Pan", strip);
    // A found mixer gives two entries, fader and pan, in place of the single unreachable one. No
    // track header is set up in this test, so the buttons take one entry and these two land at 6
    // and 7.
    rt->findMixerGroup = [&](const ProbeElement&) { return MixerLookup{MixerLookup::Kind::found, mixer}; };
    rt->readChildren = [&](const ProbeElement& e) { return std::optional(tree.nodes[e.serial()].children); };
    rt->filterLayoutItems = [&](const std::vector<ProbeElement>& v) { return v; };
    // The fader is recognised by identity and the pan by description. Each accepts one of the
    // strip's two sliders, hence gathered 2 and survivors 1 at both sites.
    rt->volumeFaderSelectorChooses = [&](const ProbeElement& e) { return e == fader; };
    rt->classifiesAsPan = [&](const ProbeElement& e) { return tree.nodes[e.serial()].description == "Pan"; };
    EXPECT_EQ(run({"Corvane", "--probe-selection-census"}), 0);
    auto sites = outJSON()["sites"];
    EXPECT_EQ(sites[6], json::parse(R"j({"site":"AXLogicProElements.findVolumeFader (atlas)","gathered":2,"survivors":1,"identified":true})j"));
    EXPECT_EQ(sites[7], json::parse(R"j({"site":"AXLogicProElements.findPanControl (falls back to sliders[1])","gathered":2,"survivors":1,"identified":true})j"));
}
