/*
 * Runs the channel's population reads against a small fake window, and its comparison helpers
 * against hand-built states. The window fixture builds the elements and supplies the channel's
 * readers, which look at the tree when called, so a test can change the tree between two reads and
 * see whether the result notices. The proof tests start from a window that passes and alter it;
 * the snapshot test holds one surface read and takes later snapshots against it. The comparison
 * tests then cover what counts as the same reading, how conflicting input slots are found and
 * withdrawn, and when a later strip reading merely completes an earlier one.
 */
#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using Ch = corvane::AccessibilityChannel;
using Scope = SessionPopulationObservation::Scope;
using Error = SessionPopulationObservation::AcquisitionError;

namespace {

// An arrange window: a split group holding the header scroll area (rail with rows) and the
// workspace (Track Contents group and a vertical scroll bar). Rows are 50 points high in a
// 300-point viewport, so six fit.
struct Arrange : AXFixture {
    // The population reads run inside the census's gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    // Members are initialised in declaration order, and the containers below are built from
    // elements declared before them: the rail goes into headerScroll, content and bar into
    // workspace, and both scroll areas into split. Moving a container above its children would
    // hand it elements that do not exist yet.
    AXElement window = node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")},
                                         {"AXDocument", AXValue("file:///home/user/Music/Demo.logicx")}});
    AXElement rail = node("AXGroup", {{"AXDescription", AXValue("Track Headers")}});
    AXElement headerScroll = node("AXScrollArea", {{"AXPosition", AXValue(AXPoint{0, 0})},
                                                   {"AXSize", AXValue(AXSize{200, 300})}},
                                  {rail});
    // The label has a line break inside it, and the proof is still expected to return this group
    // as its content.
    AXElement content = node("AXGroup", {{"AXDescription", AXValue("Track\n Contents")}});
    // A disabled bar at value 0 is the starting state that the proof accepts. The refusal table
    // enables it in one case and moves its value to 0.5 in another.
    AXElement bar = node("AXScrollBar", {{"AXOrientation", AXValue("AXVerticalOrientation")},
                                         {"AXEnabled", AXValue(false)},
                                         {"AXValue", AXValue(0.0)}});
    AXElement workspace = node("AXScrollArea", {}, {content, bar});
    AXElement split = node("AXSplitGroup", {}, {headerScroll, workspace});
    // Never made a child of another element; it is only handed to the single-page read as an
    // argument.
    AXElement hidden = node("AXCheckBox");
    std::vector<AXElement> rows;
    AXLogicProElements::Runtime logic;

    Arrange() {
        tree->setChildren(window, {split});
        tree->setAttribute(bar, "AXWindow", AXValue(window));
        auto application = app();
        tree->setAttribute(application, "AXWindows", AXValue::elements({window}));
        tree->setAttribute(application, "AXMainWindow", AXValue(window));
        // The rail starts with an empty selection that can be read, not with a missing attribute.
        // The selection test replaces the list.
        tree->setAttribute(rail, "AXSelectedChildren", AXValue::elements({}));
        logic = AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(pid); }, runtime);
        for (int i = 0; i < 2; ++i) addRow();
    }

    // Puts the new row directly under the last one, at that row's y plus its height, so default
    // rows start at 0, 50, 100 and so on without gaps or overlap. The whole row list is set on the
    // rail again each time, because growing the vector alone would not change the tree.
    AXElement addRow(double height = 50) {
        double y = 0;
        if (!rows.empty()) {
            auto last = rows.back();
            // Both dereferences rely on the last row having a position and a size, which addRow
            // itself sets when it creates a row.
            y = tree->peek(last, "AXPosition")->point()->y + tree->peek(last, "AXSize")->size()->height;
        }
        auto row = node("AXLayoutItem", {{"AXPosition", AXValue(AXPoint{0, y})},
                                         {"AXSize", AXValue(AXSize{200, height})},
                                         {"AXSelected", AXValue(false)}});
        rows.push_back(row);
        tree->setChildren(rail, rows);
        return row;
    }

    // Gives one state per row, in row order and with the index as id, so the two lists can be
    // passed side by side. The flags are written out as false, which makes a plain unselected
    // track that a test can change one flag at a time.
    std::vector<TrackState> tracks() const {
        std::vector<TrackState> t(rows.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i].id = static_cast<int>(i);
            t[i].isStackHeader = false;
            t[i].selectionReadback = false;
        }
        return t;
    }

    // Reads the tree as it is at the moment of the call, with freshly built track states, so
    // changes made between two calls show up. The empty last argument means nothing interrupts the
    // read.
    Ch::Checked<std::optional<SinglePageEnd>> page(Scope scope = Scope::wholeProject) {
        return Ch::readSinglePageEnd(rows, tracks(), hidden, true, window, scope, runtime, {});
    }

    // The readers capture this fixture by pointer, so a channel made from the result must not
    // outlive it. Rows are fetched from the tree on each call, not remembered, which is how a row
    // added later reaches the next read.
    Ch::Runtime channelRuntime() {
        Ch::Runtime r;
        r.isLogicProRunning = [] { return true; };
        r.logicRuntime = std::make_shared<AXLogicProElements::Runtime>(logic);
        r.population.trackHeaderRows = [this](const AXElement&, const AXLogicProElements::Runtime&,
                                              const Ch::ExposurePtr&) -> std::optional<std::vector<AXElement>> {
            return tree->childrenOf(rail);
        };
        r.population.headerTrackStates = [](const std::vector<AXElement>& rows, const AXElement&,
                                            const AXLogicProElements::Runtime& rt, const Ch::ExposurePtr&,
                                            const Ch::Probe&) -> Ch::Checked<std::optional<std::vector<TrackState>>> {
            std::vector<TrackState> states;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                TrackState t;
                t.id = static_cast<int>(i);
                // A row counts as a stack header when it has a disclosure at all; whether it is
                // collapsed is a separate reading taken from the same call.
                auto d = AXLogicProElements::readDisclosureExpanded(rows[i], rt.ax);
                t.isStackHeader = d.hasDisclosure;
                t.stackCollapsed = d.collapsed;
                states.push_back(t);
            }
            return states;
        };
        r.population.collectTrackHeaders = [this](const AXElement&, const AXLogicProElements::Runtime&,
                                                  const Ch::ExposurePtr&) -> std::optional<AXElement> { return rail; };
        return r;
    }
};

} // namespace

// The result has two layers. The outer one fails when the read was stopped, and the optional
// inside is empty when the read finished but the proof was refused, so both are asserted before
// the proof is opened.
TEST(SinglePageProof, HoldsWhenEveryRowIsShown) {
    Arrange a;
    auto r = a.page();
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->rail, a.rail);
    EXPECT_EQ((*r)->scrollbar, a.bar);
    EXPECT_EQ((*r)->content, a.content);
    EXPECT_EQ((*r)->frames.size(), 2u);
    EXPECT_EQ((*r)->viewport, (AXRect{{0, 0}, {200, 300}}));
    // The second call reads everything again, so this shows that two proofs of an unchanged window
    // compare as the same.
    EXPECT_TRUE(Ch::sameSinglePageEnd(**r, **a.page()));
}

TEST(SinglePageProof, FailsOnceRowsExceedTheViewport) {
    Arrange a;
    // The fixture starts with two rows, so four more make six: 6 x 50 = 300, exactly the
    // viewport's height. The seventh would run from 300 to 350 and no longer fits.
    for (int i = 0; i < 4; ++i) a.addRow();
    ASSERT_TRUE(*a.page()) << "six rows of 50 fit exactly (touching edges count)";
    a.addRow();
    EXPECT_FALSE(*a.page());
}

TEST(SinglePageProof, RefusalTable) {
    struct Case {
        const char* name;
        std::function<void(Arrange&)> change;
        Scope scope = Scope::wholeProject;
    };
    // Each case alters a new fixture that would otherwise pass; the first changes just the scope.
    // In the overlap case row 0 covers 0 to 50, so moving row 1 from 50 to 49 makes them share one
    // point of height.
    const Case cases[] = {
        {"selection scope", [](Arrange&) {}, Scope::selection},
        {"scroll bar enabled", [](Arrange& a) { a.tree->setAttribute(a.bar, "AXEnabled", AXValue(true)); }},
        {"scroll value 0.5", [](Arrange& a) { a.tree->setAttribute(a.bar, "AXValue", AXValue(0.5)); }},
        {"two vertical bars",
         [](Arrange& a) {
             auto second = a.node("AXScrollBar", {{"AXOrientation", AXValue("AXVerticalOrientation")}});
             a.tree->setChildren(a.workspace, {a.content, a.bar, second});
         }},
        {"overlapping rows",
         [](Arrange& a) { a.tree->setAttribute(a.rows[1], "AXPosition", AXValue(AXPoint{0, 49})); }},
        {"zero-height frame", [](Arrange& a) { a.tree->setAttribute(a.rows[0], "AXSize", AXValue(AXSize{200, 0})); }},
        {"unreadable workspace role", [](Arrange& a) {
             // The role read returns an error code here. It ends as a refused proof and not as a
             // failed read: the outer result still holds.
             a.force(platform::AXCall::copyAttributeValue, a.workspace, "AXRole", -25202);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange a;
        c.change(a);
        auto r = a.page(c.scope);
        ASSERT_TRUE(r);
        EXPECT_FALSE(*r);
    }
    Arrange horizontal;
    auto hbar = horizontal.node("AXScrollBar", {{"AXOrientation", AXValue("AXHorizontalOrientation")}});
    horizontal.tree->setChildren(horizontal.workspace, {horizontal.content, horizontal.bar, hbar});
    EXPECT_TRUE(*horizontal.page()) << "a horizontal bar beside the vertical one is ignored";
    // One collapsed stack refuses the proof although the frames of both rows still fit. The read
    // is called directly because page() builds its own track states and would lose the changed
    // flags.
    Arrange stack;
    auto tracks = stack.tracks();
    tracks[0].isStackHeader = true;
    tracks[0].stackCollapsed = true;
    EXPECT_FALSE(*Ch::readSinglePageEnd(stack.rows, tracks, stack.hidden, true, stack.window, Scope::wholeProject,
                                        stack.runtime, {}));
    // Here the last argument answers true at once. The outer result fails with an error, which
    // keeps an interrupted read apart from a window that was read and refused.
    auto stopped = Ch::readSinglePageEnd(stack.rows, stack.tracks(), stack.hidden, true, stack.window,
                                         Scope::wholeProject, stack.runtime, [] { return true; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), Error::textEditing);
}

// The witnesses are the row's own AXSelected, the rail's AXSelectedChildren and the track's
// selectionReadback. All three name row 1 at first; then the readback is withdrawn alone, which is
// enough to lose the proof. With it restored, a whole-project scope still gives none.
TEST(SelectedTrackProof, ThreeWitnesses) {
    Arrange a;
    a.tree->setAttribute(a.rows[1], "AXSelected", AXValue(true));
    a.tree->setAttribute(a.rail, "AXSelectedChildren", AXValue::elements({a.rows[1]}));
    Ch channel(a.channelRuntime());
    auto tracks = a.tracks();
    tracks[1].selectionReadback = true;
    auto r = Ch::readSelectedTracks(a.rows, tracks, a.window, Scope::selection, channel, a.logic, nullptr, {});
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->headers, std::vector<AXElement>{a.rows[1]});
    tracks[1].selectionReadback = false;
    EXPECT_FALSE(*Ch::readSelectedTracks(a.rows, tracks, a.window, Scope::selection, channel, a.logic, nullptr, {}));
    tracks[1].selectionReadback = true;
    EXPECT_FALSE(*Ch::readSelectedTracks(a.rows, tracks, a.window, Scope::wholeProject, channel, a.logic, nullptr, {}));
}

TEST(PopulationSnapshot, StableWhenIdleUnstableWhenATrackIsAdded) {
    Arrange a;
    Ch channel(a.channelRuntime());
    SessionPopulationObservation::Request request{Scope::wholeProject, {SessionPopulationObservation::Domain::tracks}, false,
                                                  std::nullopt};
    // Both helpers pass the same window, channel and request, so a difference between the held
    // read and a snapshot comes from the tree and not from the arguments.
    auto surface = [&] {
        return Ch::readPopulationSurface(a.window, {}, channel, a.logic, true, nullptr, {}, false, request.scope,
                                         request.domains);
    };
    // The slot registry and the conflict list are new for each snapshot, so nothing collected by
    // one carries over to the next.
    auto snapshot = [&](const Ch::Read& held) {
        std::vector<AXMixerInputSlotBinding> registry;
        std::vector<AXMixerStripBinding::Binding> conflicts;
        return Ch::readPopulationSnapshot(false, {}, channel, a.logic, true, nullptr, {}, false, request, a.window,
                                          registry, conflicts, held, std::string("/home/user/Music/Demo.logicx"),
                                          std::nullopt, 1.0, [] { return 2.0; });
    };
    auto held = surface();
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->headers);
    EXPECT_EQ(held->headers->size(), 2u);
    EXPECT_EQ(held->title, "Demo - Tracks");
    EXPECT_FALSE(held->mixerVisible) << "without a Mixer walker the Mixer's absence is not known";

    auto idle = snapshot(*held);
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle->stable);
    ASSERT_TRUE(idle->project);
    EXPECT_EQ(idle->project->name, "Demo");
    // Only the name and the path are read; the rest are the record's defaults, not readings.
    EXPECT_EQ(idle->project->sampleRate, 44100);
    EXPECT_EQ(idle->project->tempo, 120.0);
    EXPECT_EQ(idle->project->trackCount, 0);
    EXPECT_EQ(idle->project->timeSignature, "4/4");
    EXPECT_EQ(idle->project->source, "ax_request_read");
    EXPECT_EQ(idle->project->filePath, "/home/user/Music/Demo.logicx");
    EXPECT_EQ(idle->uiEffects.restoration, "not_applicable");

    // The same held read is used again, now older than the tree: it has two rows where the rail
    // has three. The call still succeeds, and the change is reported as a snapshot that is not
    // stable.
    a.addRow();
    auto moved = snapshot(*held);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->stable);
    ASSERT_TRUE(moved->tracks);
    EXPECT_EQ(moved->tracks->size(), 2u) << "the held read's tracks are reported";

    // The cancellation works through this object and not through the snapshot's arguments, which
    // stay the same. It is created last so that the earlier snapshots run without it.
    SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
    auto stopped = snapshot(*held);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), Error::cancelled);
}

namespace {

// Makes three new elements on each call, so two calls describe different strips even with the same
// document. Tests that need one strip seen twice reuse a single returned value.
AXMixerStripBinding::Binding binding(AXFixture& f, const char* doc = "doc") {
    return {f.node("AXWindow"), f.node("AXGroup"), f.node("AXLayoutItem"), doc};
}

} // namespace

TEST(PopulationComparisons, ElementListsEncodingsAndEffects) {
    AXFixture f;
    auto e = f.node("AXButton");
    // An empty list and an absent one are different answers: nothing there, against nothing read.
    // Elements are compared by identity, so two buttons with the same role do not match.
    EXPECT_TRUE(Ch::sameElementLists(std::vector<AXElement>{}, std::vector<AXElement>{}));
    EXPECT_FALSE(Ch::sameElementLists(std::vector<AXElement>{}, std::nullopt));
    EXPECT_FALSE(Ch::sameElementLists(std::vector<AXElement>{e}, std::vector<AXElement>{f.node("AXButton")}));

    std::vector<TrackState> a(1), b(1);
    EXPECT_TRUE(Ch::sameEncodedArrays(a, b));
    b[0].isMuted = false; // absent on one side, present on the other
    EXPECT_FALSE(Ch::sameEncodedArrays(a, b));
    // Starting again from a removes the mute difference, so the next comparison depends on
    // selectionReadback alone.
    b = a;
    b[0].selectionReadback = true; // not encoded
    EXPECT_TRUE(Ch::sameEncodedArrays(a, b));
    EXPECT_TRUE(Ch::sameEncodedProjectInfo(std::nullopt, std::nullopt));
    EXPECT_FALSE(Ch::sameEncodedProjectInfo(ProjectInfo{}, std::nullopt));

    using UI = SessionPopulationObservation::UIEffects;
    // The third member is the changed list and the fourth the attempted one, as the merged values
    // below show.
    UI first{true, "restored", {"a"}, {"x", "y"}, std::nullopt};
    UI second{true, "partial", {"a", "b", "b"}, {"y", "z"}, std::string("why")};
    // Entries of the second list are left out when the first already has them, but are not checked
    // against each other: {a} with {a, b, b} gives {a, b, b}, both b's kept. Attempted {x, y} with
    // {y, z} gives {x, y, z}.
    auto m = Ch::mergeUIEffects(first, second);
    EXPECT_EQ(m.restoration, "partial");
    EXPECT_EQ(m.reason, "why");
    EXPECT_EQ(m.changed, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(m.attempted, (std::vector<std::string>{"x", "y", "z"}));
    // With the arguments swapped, "partial" still wins over "restored", so the merge does not
    // simply take the later value.
    auto reversed = Ch::mergeUIEffects(second, UI{true, "restored", {}, {}, std::nullopt});
    EXPECT_EQ(reversed.restoration, "partial");
    // Merging into default effects must give back the other side unchanged, repeated entries
    // included.
    EXPECT_EQ(Ch::mergeUIEffects(UI{}, second), second);
}

TEST(PopulationComparisons, InputSlotConflicts) {
    AXFixture f;
    auto owner = binding(f);
    auto control1 = f.node("AXMenuButton");
    auto control2 = f.node("AXMenuButton");
    ChannelStripState s1;
    s1.physicalBinding = owner;
    s1.input = "Input 1";
    s1.inputSlotBinding = AXMixerInputSlotBinding{owner, control1, "Input 1"};
    ChannelStripState s2 = s1;
    // Same strip, same input name, but another control element: that difference alone makes the
    // strip a conflict.
    s2.inputSlotBinding->control = control2;
    std::vector<AXMixerInputSlotBinding> registry;
    std::vector<AXMixerStripBinding::Binding> conflicts;
    Ch::collectInputSlotConflicts(std::vector{s1}, std::vector{s2}, registry, conflicts);
    // The same pair is collected again into the same lists to show that a strip already listed as
    // a conflict is not added twice.
    Ch::collectInputSlotConflicts(std::vector{s1}, std::vector{s2}, registry, conflicts);
    EXPECT_EQ(conflicts.size(), 1u);
    s1.inputObservation = InputSlotObservation{InputSlotObservation::State::observedSource, std::string("Input 1")};
    // The same strip in another document is not listed: it keeps its reading.
    ChannelStripState elsewhere = s1;
    elsewhere.physicalBinding->document = "file:///Music/Other.logicx/";
    // The input, its slot binding and its observation are withdrawn together, so no field still
    // reports a slot that could not be told apart. The second strip shares the physical elements
    // with the listed one and differs just in its document, so the document is part of the match.
    auto cleaned = Ch::withdrawConflictingInputReadings({s1, elsewhere}, conflicts);
    EXPECT_FALSE(cleaned[0].input);
    EXPECT_FALSE(cleaned[0].inputSlotBinding);
    EXPECT_FALSE(cleaned[0].inputObservation) << "withdrawn, so not read";
    EXPECT_EQ(cleaned[1].input, elsewhere.input);
    EXPECT_EQ(cleaned[1].inputSlotBinding, elsewhere.inputSlotBinding);
    EXPECT_EQ(cleaned[1].inputObservation, elsewhere.inputObservation);

    // A previous strip whose single fresh match lost its input slot binding.
    ChannelStripState lost = s1;
    lost.inputSlotBinding.reset();
    // New lists, so the conflict counted below can come only from this pair and not from the calls
    // above.
    std::vector<AXMixerInputSlotBinding> reg2;
    std::vector<AXMixerStripBinding::Binding> conf2;
    Ch::collectInputSlotConflicts(std::vector{s1}, std::vector{lost}, reg2, conf2);
    EXPECT_EQ(conf2.size(), 1u);
    // Matched by two fresh strips: no second-pass conflict.
    std::vector<AXMixerInputSlotBinding> reg3;
    std::vector<AXMixerStripBinding::Binding> conf3;
    Ch::collectInputSlotConflicts(std::vector{s1}, std::vector{lost, lost}, reg3, conf3);
    EXPECT_TRUE(conf3.empty());
}

// True means that the later list differs from the earlier one only by readings that had been
// missing and are now there.
TEST(PopulationComparisons, StripReadingsOnlyResolved) {
    AXFixture f;
    auto owner = binding(f);
    ChannelStripState earlier;
    earlier.physicalBinding = owner;
    earlier.inputObservation = InputSlotObservation{InputSlotObservation::State::unreadable, std::nullopt};
    ChannelStripState later = earlier;
    // The value is filled in at three places that have to agree: the input, its observation and
    // the source in the slot binding. The "Input 4" case below changes just the binding's source
    // and is refused.
    later.input = "Input 3";
    later.inputObservation = InputSlotObservation{InputSlotObservation::State::observedSource, std::string("Input 3")};
    later.inputSlotBinding = AXMixerInputSlotBinding{owner, f.node("AXMenuButton"), "Input 3"};
    EXPECT_TRUE(Ch::stripReadingsOnlyResolved({earlier}, {later}, {}));
    // Two identical lists are refused, and so are two empty ones: at least one reading must have
    // been resolved.
    EXPECT_FALSE(Ch::stripReadingsOnlyResolved({earlier}, {earlier}, {}));
    EXPECT_FALSE(Ch::stripReadingsOnlyResolved({}, {}, {}));
    // The strip resolves as before, but it is listed as a conflict, so its new reading is not
    // accepted.
    EXPECT_FALSE(Ch::stripReadingsOnlyResolved({earlier}, {later}, {owner}));
    auto otherSource = later;
    otherSource.inputSlotBinding->source = "Input 4";
    EXPECT_FALSE(Ch::stripReadingsOnlyResolved({earlier}, {otherSource}, {}));

    ChannelStripState outE;
    outE.physicalBinding = owner;
    // A bare "output" label, here with spaces around it, counts as not yet resolved although it is
    // not empty, so "Bus 3" in its place is a resolution.
    outE.output = " output ";
    ChannelStripState outL = outE;
    outL.output = "Bus 3";
    EXPECT_TRUE(Ch::stripReadingsOnlyResolved({outE}, {outL}, {}));
    // The first strip resolves properly, but the second one's volume changed, and one such change
    // refuses the whole list.
    auto louder = outE;
    louder.volume = -3;
    EXPECT_FALSE(Ch::stripReadingsOnlyResolved({earlier, outE}, {later, louder}, {}));
    // The label matches despite its case, the leading space and the trailing line break.
    EXPECT_TRUE(Ch::normalizedLabelListContains(" STEREO\n", {"Stereo"}));
    // Outer spaces are dropped and the title is split at the dash into project and view name. A
    // title without the separator gives no pair at all.
    EXPECT_EQ(Ch::splitMainWindowTitle(" Demo - Tracks "), (std::pair<std::string, std::string>{"Demo", "Tracks"}));
    EXPECT_FALSE(Ch::splitMainWindowTitle("Demo"));
}
