// The association and routing stages of the fresh population read, as tables over small element
// fixtures: which pop-ups a strip gets, how a reading folds, what the stability proof checks and
// prints, the pop-up read's argument sets and task bindings, and the verification judgements.

#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Core/Log.hpp"

using namespace corvane;
using namespace corvane::testing;
namespace FP = corvane::FreshPopulation;
using AC = AccessibilityChannel;
using SessionPopulationObservation::Domain;

namespace {

// Every strip and track binding in the fixture carries this one document string, so two bindings
// differ only by the element inside them. The population's project holds the same file as a plain
// path, "/Music/Song.logicx", without the scheme and the trailing slash.
const std::string kRoutingDocument = "file:///Music/Song.logicx/";

// Index i ties the parts together: strips[i], headers[i] and slots[i] belong to the same channel.
// The order of the fields matters, since members are initialised as declared: `ax` must exist
// before any node is made from it, and `headers` must be filled before `shape` is built from them.
struct RoutingParts {
    AXFixture ax;
    AXElement window = ax.node("AXWindow");
    AXElement mixer = ax.node("AXGroup");
    std::vector<AXElement> strips{ax.node("AXLayoutItem"), ax.node("AXLayoutItem"), ax.node("AXLayoutItem")};
    std::vector<AXElement> headers{ax.node("AXLayoutItem"), ax.node("AXLayoutItem"), ax.node("AXLayoutItem")};
    std::vector<AXElement> slots{ax.node("AXMenuButton"), ax.node("AXMenuButton"), ax.node("AXMenuButton")};
    std::shared_ptr<AXTrackBinding::Binding::ShapeContinuity> shape =
        std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(false, headers);

    // Each call builds a new binding from the same stored elements, so p.strip(1) made twice
    // compares equal. The tests lean on this when they compare what a read returned with a freshly
    // made binding.
    AXMixerStripBinding::Binding strip(std::size_t i) { return {window, mixer, strips[i], kRoutingDocument}; }
    // All tracks share the one `shape` object, which was built over all three headers, so the
    // track bindings of one fixture differ only in their header element.
    AXTrackBinding::Binding track(std::size_t i) {
        return AXTrackBinding::Binding(window, headers[i], kRoutingDocument, AXLogicProElements::Runtime{}, nullptr,
                                       shape);
    }
    // A strip whose input slot reads `input` (observed and bound to its own control).
    ChannelStripState stripState(std::size_t i, std::optional<std::string> input = std::nullopt,
                                 std::optional<std::string> output = std::nullopt) {
        ChannelStripState s;
        s.physicalBinding = strip(i);
        // The three input fields are set together and agree with each other: the text, the slot
        // owned by this same strip, and the observed source. Tests that need a disagreement take
        // this consistent state and break one field. Without `input` all three keep their
        // defaults.
        if (input) {
            s.input = input;
            s.inputSlotBinding = AXMixerInputSlotBinding{strip(i), slots[i], *input};
            s.inputObservation = InputSlotObservation{InputSlotObservation::State::observedSource, input};
        }
        s.output = std::move(output);
        return s;
    }
    TrackState trackState(std::size_t i) {
        TrackState t;
        t.name = "Track " + std::to_string(i);
        t.physicalBinding = track(i);
        // Set to false on purpose rather than left unset: the association capture takes a track
        // only when it is known not to be a stack header, and an unset value leaves the track out.
        t.isStackHeader = false;
        return t;
    }
    // `n` may be at most 3, because the bindings index the three-element vectors without a bounds
    // check. The result is the good case, stable and with every row bound, from which the tests
    // change one thing at a time.
    FP::Population population(std::size_t n = 3) {
        FP::Population p;
        p.stable = true;
        // Tracks and strips are optionals. They must be engaged before the loop pushes through
        // them, and a population made with n = 0 then has empty lists rather than absent ones.
        p.tracks.emplace();
        p.strips.emplace();
        for (std::size_t i = 0; i < n; ++i) {
            p.tracks->push_back(trackState(i));
            // The strips get the outputs "Bus 4", "Bus 5" and "Bus 6" and no input, so each of
            // them plans exactly one pop-up, its output. A full routing pass over this population
            // therefore opens three.
            p.strips->push_back(stripState(i, std::nullopt, "Bus " + std::to_string(i + 4)));
        }
        ProjectInfo project;
        project.name = "Song";
        project.filePath = "/Music/Song.logicx";
        p.project = project;
        p.uiEffects = FP::neutralEffects();
        return p;
    }
};

SendSlotObservation routingSend(std::int64_t ordinal, SendSlotState state) {
    SendSlotObservation s;
    s.ordinal = ordinal;
    s.state = state;
    return s;
}

using Entry = FP::RoutingPlanEntry;

// Strip `i` renewed as `renewed` (a new element) through its header, under an association that holds
// `held` as its strips.
FP::SourceRenewalPtr routingRenewal(RoutingParts& p, std::size_t i, const AXElement& renewed,
                                    std::vector<AXElement> held) {
    // `held` comes in apart from `renewed` so that a test can build an association that does not
    // list the element the strip was renewed to. Nothing here checks that the two agree.
    auto association = std::make_shared<AC::HeldSelectionAssociation>();
    association->window = p.window;
    association->mixer = p.mixer;
    association->document = kRoutingDocument;
    association->strips = std::move(held);
    // These effects stand for a navigation made by the renewal itself, with the selection changed
    // and then restored. They use "track_selection" and not "routing_popup", so a test can tell
    // the renewal's record from the pop-up's.
    association->effects = {true, "restored", {"track_selection"}, {"track_selection"}, std::nullopt};
    // The pair joins the unchanged header of track `i` to the new strip element. That is the point
    // of a renewal: the track stays the anchor while the strip behind it is replaced.
    AC::HeldSelectionAssociation::Pair pair{p.track(i), {p.window, p.mixer, renewed, kRoutingDocument},
                                            "held_exclusive_selection_focus"};
    // The retired binding p.strip(i) is kept next to the pair with the new one, so a later check
    // can get from the strip in the census to the strip in the re-read.
    return std::make_shared<const AC::OriginalHeaderSourceRenewal>(
        AC::OriginalHeaderSourceRenewal{pair, static_cast<int>(i), p.strip(i), p.track(i), association, {pair}});
}

} // namespace

TEST(FreshPopulationRouting, EachStripPlansTheInputOutputAndSendsItLeftUnproven) {
    RoutingParts p;
    using S = SendSlotState;
    struct Case {
        const char* what;
        // The strip is a function so that a case can start from a consistent state and break it in
        // a few lines. It runs in the loop at the end, while the `p` it captures by reference is
        // still alive.
        std::function<ChannelStripState()> strip;
        // An entry reads as: is it the input, which send ordinal if it is a send, and is the input
        // the bare label instead of a bus. The lists are compared whole, so order counts as well
        // as content.
        std::vector<Entry> plan;
    };
    const std::vector<Case> cases{
        {"a bus input", [&] { return p.stripState(0, "Bus 3"); }, {{true, std::nullopt, false}}},
        {"the bare Input label", [&] { return p.stripState(0, "Input"); }, {{true, std::nullopt, true}}},
        {"a physical input", [&] { return p.stripState(0, "Input 1"); }, {}},
        {"an input slot of another strip",
         [&] {
             // The text still says "Bus 3", but the slot now belongs to strip 1. The empty plan
             // expected here shows that the text alone does not earn an input read; the slot's
             // owner must be this strip.
             auto s = p.stripState(0, "Bus 3");
             s.inputSlotBinding->owner = p.strip(1);
             return s;
         },
         {}},
        {"an observation of another source",
         [&] {
             // Here the observation says "Bus 4" while the input text stays "Bus 3". The two must
             // name the same source before the input is planned.
             auto s = p.stripState(0, "Bus 3");
             s.inputObservation->source = "Bus 4";
             return s;
         },
         {}},
        {"an unreadable input",
         [&] {
             // The source still matches, only the state differs, so this case pins down that the
             // input must really have been observed.
             auto s = p.stripState(0, "Bus 3");
             s.inputObservation->state = InputSlotObservation::State::unreadable;
             return s;
         },
         {}},
        {"an unbound strip",
         [&] {
             // Losing the binding drops the input, because the slot's owner can no longer be
             // matched to the strip. The output stays in the plan, since it is judged by its text.
             auto s = p.stripState(0, "Bus 3", "Bus 4");
             s.physicalBinding.reset();
             return s;
         },
         {{false, std::nullopt, false}}},
        {"an output that parses", [&] { return p.stripState(0, std::nullopt, "Bus 4"); }, {{false, std::nullopt, false}}},
        {"no output is still an output", [&] { return p.stripState(0, std::nullopt, "No Output"); },
         {{false, std::nullopt, false}}},
        {"an output that does not parse", [&] { return p.stripState(0, std::nullopt, "Somewhere"); }, {}},
        {"input, output, then the sends of unknown destination",
         [&] {
             // Seven slots give two sends. Ordinal 0 and ordinal 5 are planned. Ordinal 1 already
             // has a known destination, 4 is empty, -1 is not a valid position, and 2 appears
             // twice, so neither of its entries can be told from the other and both are left out.
             auto s = p.stripState(0, "Bus 3", "Bus 4");
             s.sendSlots = std::vector<SendSlotObservation>{
                 routingSend(0, S::occupiedUnknownDestination), routingSend(1, S::occupiedKnownDestination),
                 routingSend(2, S::occupiedUnknownDestination), routingSend(2, S::occupiedUnknownDestination),
                 routingSend(-1, S::occupiedUnknownDestination), routingSend(4, S::observedEmpty),
                 routingSend(5, S::occupiedUnknownDestination)};
             return s;
         },
         {{true, std::nullopt, false}, {false, std::nullopt, false}, {false, 0, false}, {false, 5, false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FP::routingPlanForStrip(c.strip()), c.plan) << c.what;
}

TEST(FreshPopulationRouting, AStripHasAPairOnlyWhenItAndItsTrackArePairedOnce) {
    RoutingParts p;
    auto population = p.population();
    const HeldSelectionAssociation::Pair first{p.track(0), p.strip(0), "a"};
    const HeldSelectionAssociation::Pair second{p.track(1), p.strip(1), "b"};
    // Both pairs are one to one, and strip 2 is in neither. This is the base state that the two
    // conflicts below disturb.
    population.selectionAssociations = {first, second};
    EXPECT_TRUE(FP::routingPairForStrip(p.strip(0), population));
    EXPECT_FALSE(FP::routingPairForStrip(p.strip(2), population)) << "no pair names it";
    // Strip 0 is now claimed by track 0 and by track 2. The expected answer is no pair at all
    // rather than the first match, because nothing shows which of the two is right.
    population.selectionAssociations.push_back({p.track(2), p.strip(0), "c"});
    EXPECT_FALSE(FP::routingPairForStrip(p.strip(0), population)) << "two pairs name the strip";
    // Strip 0 is named only once again, but its track 0 also appears with strip 2. Looking at the
    // strip side alone would miss this, so uniqueness has to hold on both sides of the pair.
    population.selectionAssociations = {first, second, {p.track(0), p.strip(2), "d"}};
    EXPECT_FALSE(FP::routingPairForStrip(p.strip(0), population)) << "its track is paired twice";
}

// The argument sets of the verified pop-up read: the input read, the output read, and the send
// destination read (ordinal 0 included).
TEST(FreshPopulationRouting, EachPopupReadGetsItsOwnArgumentSet) {
    RoutingParts p;
    // One scope serves all the cases, so whatever a case registers in it has to be cleared before
    // the next case looks at it.
    auto scope = std::make_shared<ReadFocusScope>();
    const std::vector<AXTrackBinding::Binding> tracks{p.track(0)};
    auto scopeAssociation = std::make_shared<FP::Association>();
    HeldMixerViewportGeometry geometry;
    struct Case {
        Entry entry;
        std::string operation;
        std::int64_t ordinal;
        // `geometry` and `tracks` say whether those optional arguments are filled in, not what
        // they contain. In the table only the input reads get them, though the call below offers
        // both every time.
        bool isInput, notASend, sourceIsNotBus, readSendMode, geometry, tracks, inputOption;
    };
    // The first two rows differ only in sourceIsNotBus, which follows the bare-label flag of the
    // entry. The third and fourth both end up with ordinal 0; notASend, readSendMode and the
    // operation tell an output from send 0, so the ordinal alone must not be used for that.
    const std::vector<Case> cases{
        {{true, std::nullopt, true}, "mixer.get_input_bus_verified", 0, true, true, true, false, true, true, true},
        {{true, std::nullopt, false}, "mixer.get_input_bus_verified", 0, true, true, false, false, true, true, true},
        {{false, std::nullopt, false}, "mixer.get_output_verified", 0, false, true, false, false, false, false, false},
        {{false, 0, false}, "mixer.get_send_destination_verified", 0, false, false, false, true, false, false, false},
        {{false, 3, false}, "mixer.get_send_destination_verified", 3, false, false, false, true, false, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto read = FP::routingPopupArguments(c.entry, AXLogicProElements::Runtime{}, geometry, scope, tracks,
                                              scopeAssociation);
        EXPECT_EQ(read.operation, c.operation) << i;
        EXPECT_EQ(read.sendOrdinal, c.ordinal) << i;
        EXPECT_EQ(read.isInput, c.isInput) << i;
        EXPECT_EQ(read.notASend, c.notASend) << i;
        EXPECT_EQ(read.sourceIsNotBus, c.sourceIsNotBus) << i;
        EXPECT_EQ(read.readSendMode, c.readSendMode) << i;
        EXPECT_EQ(read.geometry.has_value(), c.geometry) << i;
        EXPECT_EQ(read.associationTracks.has_value(), c.tracks) << i;
        EXPECT_EQ(read.inputReadOption, c.inputOption) << i;
        EXPECT_FALSE(read.secondOption) << i;
        EXPECT_EQ(read.scopeAssociation, scopeAssociation) << i;
        EXPECT_TRUE(read.writeArguments.empty()) << i;
        // All five reads share the same limits, in milliseconds and in this order: search 1500,
        // settle 1000, close 2000, pause 80. Comparing them as one tuple reports a change in any
        // of them as a single failure.
        EXPECT_EQ(std::make_tuple(read.searchMillis, read.settleMillis, read.closeMillis, read.pauseMillis),
                  std::make_tuple(1500, 1000, 2000, 80))
            << i;
        ASSERT_TRUE(read.runtime) << i;
        // Only the input read registers the association it renews in the caller's scope.
        ASSERT_TRUE(read.registerAssociation) << i;
        read.registerAssociation(scopeAssociation);
        EXPECT_EQ(scope->snapshotOwners().association != nullptr, c.isInput) << i;
        // The two input cases run first and leave an association in the shared scope. The output
        // case after them expects none, so this reset is what keeps the cases apart.
        scope->setNavigation(nullptr);
        ASSERT_TRUE(read.registerRoutingPopupFocus) << i;
        read.registerRoutingPopupFocus([] { return true; });
        {
            // The query is the variant that expects the caller to hold the scope's lock. The inner
            // block releases the guard before the scope is used again below.
            std::lock_guard guard(scope->lock());
            EXPECT_TRUE(scope->holdsOnlyRoutingPopupFocusLocked()) << i;
        }
        scope->setNavigation(nullptr);
    }
    // Without a scope both registrations do nothing, and do not fail.
    auto unscoped = FP::routingPopupArguments({true, std::nullopt, false}, AXLogicProElements::Runtime{}, geometry,
                                              nullptr, std::nullopt, nullptr);
    // There is no expectation to check after these two calls. The test passes if they return
    // normally with a null scope behind them.
    unscoped.registerAssociation(scopeAssociation);
    unscoped.registerRoutingPopupFocus([] { return true; });
}

// The strip and its pair are bound for the task only while the executor runs, also when it fails.
TEST(FreshPopulationRouting, ThePopupReadBindsTheStripAndPairOnlyWhileItRuns) {
    RoutingParts p;
    const HeldSelectionAssociation::Pair pair{p.track(1), p.strip(1), "held"};
    // The same checks run for success and for failure, because a binding released only on the
    // normal path would leak into whatever the task reads next.
    for (bool fails : {false, true}) {
        AC::Runtime runtime;
        runtime.logicRuntime = std::make_shared<AXLogicProElements::Runtime>();
        // These live outside the executor because the bindings can be seen only from inside it. It
        // copies what it finds, and the copies are examined once the read has returned.
        std::optional<AXMixerStripBinding::Binding> seenStrip;
        std::optional<HeldSelectionAssociation::Pair> seenPair;
        runtime.checkedRoutingPopup = [&](const AC::RoutingPopupRead&)
            -> std::expected<AC::CheckedOutputReading, SessionPopulationObservation::PopulationReadError> {
            // The lookup takes no argument, so the value must come from what
            // readHeldStripRoutingPopup bound before it called the executor.
            seenStrip = AXMixerStripBinding::heldBinding();
            seenPair = AXMixerStripBinding::heldSelectionPair();
            if (fails) return std::unexpected(SessionPopulationObservation::PopulationReadError{std::nullopt, "no pop-up"});
            return AC::CheckedOutputReading{};
        };
        AccessibilityChannel channel(runtime);
        auto reading = FP::readHeldStripRoutingPopup(channel, p.strip(1), {false, std::nullopt, false}, pair,
                                                     std::nullopt, nullptr, std::nullopt, nullptr);
        EXPECT_EQ(reading.has_value(), !fails);
        if (fails) {
            // The error is a variant, so the message can be read only after the right alternative
            // has been picked. Any other alternative gives a null pointer and ends the test here.
            const auto* error = std::get_if<SessionPopulationObservation::PopulationReadError>(&reading.error());
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->message, "no pop-up") << "the executor's error, unchanged";
        }
        // Checked on the failing pass too: the executor records what it saw before it returns its
        // error, so both passes must have seen strip 1.
        EXPECT_EQ(seenStrip, std::optional(p.strip(1)));
        ASSERT_TRUE(seenPair);
        EXPECT_EQ(seenPair->strip, p.strip(1));
        EXPECT_FALSE(AXMixerStripBinding::heldBinding()) << "unbound afterwards";
        EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair());
    }
}

TEST(FreshPopulationRouting, ReadingsFoldIntoEffectsAndWhatTheyProved) {
    RoutingParts p;
    using Assignment = OutputAssignment;
    struct Case {
        const char* what;
        std::string result;
        Entry entry;
        std::optional<Assignment> assignment;
        std::optional<InputAssignment> input;
        // The value the fold returns: true means no further pop-up may be opened. The table
        // expects false only in two situations: the text says that no navigation was attempted, or
        // it says that the menu is closed and the focus restored. Text that cannot be read as such
        // a record counts as not restored.
        bool ended;
        // False only when the text plainly says that nothing was attempted. A missing key, an
        // array or plain words all count as navigation, so the effects err on the side of
        // reporting it.
        bool navigated;
        std::string restoration;
        // Needs evidence that a menu was really open: a "closed" state, or custody of the menu at
        // the time of reading. An "open" state without that flag, and text that is not a record,
        // give false even though the attempt is recorded.
        bool changed;
        // How many proven entries the harvest gains. A reading that ends the pass proves nothing,
        // even when it carries an assignment. An input may also arrive as an output bus number:
        // 256 is still taken as an input bus, while 257 is out of range and gives nothing.
        std::size_t outputs, inputs;
    };
    const std::string closedRestored =
        R"({"navigation_attempted":true,"popup_menu_state":"closed","focus_restoration":"restored"})";
    const Entry output{false, std::nullopt, false};
    // Ordinal 2 must come back unchanged in the harvested output, which is how a send's
    // destination is later told from the strip's main output.
    const Entry send{false, 2, false};
    const Entry input{true, std::nullopt, false};
    const std::vector<Case> cases{
        {"opened nothing", R"({"navigation_attempted":false})", output, Assignment::busNumber(4), std::nullopt, false,
         false, "not_applicable", false, 1, 0},
        {"closed and focus back", closedRestored, output, Assignment::busNumber(4), std::nullopt, false, true,
         "restored", true, 1, 0},
        {"a send read", closedRestored, send, Assignment::busNumber(7), std::nullopt, false, true, "restored", true, 1,
         0},
        {"no assignment, nothing proven", closedRestored, output, std::nullopt, std::nullopt, false, true, "restored",
         true, 0, 0},
        {"focus elsewhere",
         R"({"navigation_attempted":true,"popup_menu_state":"closed","focus_restoration":"moved"})", output,
         Assignment::busNumber(4), std::nullopt, true, true, "partially_restored", true, 0, 0},
        {"a pop-up left open, held at read",
         R"({"navigation_attempted":true,"popup_menu_state":"open","focus_restoration":"restored","menu_custody_at_read":true})",
         output, Assignment::busNumber(4), std::nullopt, true, true, "partially_restored", true, 0, 0},
        {"a pop-up left open", R"({"navigation_attempted":true,"popup_menu_state":"open"})", output,
         Assignment::busNumber(4), std::nullopt, true, true, "partially_restored", false, 0, 0},
        {"a text that is not an object", R"(["navigation_attempted", false])", output, Assignment::busNumber(4),
         std::nullopt, true, true, "partially_restored", false, 0, 0},
        {"a text that is not JSON", "refused", output, Assignment::busNumber(4), std::nullopt, true, true,
         "partially_restored", false, 0, 0},
        {"a text without the key", R"({"popup_menu_state":"closed","focus_restoration":"restored"})", output,
         Assignment::busNumber(4), std::nullopt, true, true, "partially_restored", true, 0, 0},
        {"an input read", closedRestored, input, std::nullopt, InputAssignment::bus(3), false, true, "restored", true,
         0, 1},
        {"an input read as an output bus", closedRestored, input, Assignment::busNumber(256), std::nullopt, false,
         true, "restored", true, 0, 1},
        {"an input bus out of range", closedRestored, input, Assignment::busNumber(257), std::nullopt, false, true,
         "restored", true, 0, 0},
    };
    for (const auto& c : cases) {
        auto population = p.population();
        population.uiEffects = FP::neutralEffects();
        AC::CheckedOutputReading reading;
        reading.result = c.result;
        reading.assignment = c.assignment;
        reading.inputAssignment = c.input;
        FP::RoutingHarvest harvest;
        auto cell = FP::neutralEffects();
        // Built with "Bus 3" so that it has an input slot of its own. The readings in this table
        // carry no slot, so the one held after a proven input read has to come from this strip.
        const auto strip = p.stripState(0, "Bus 3");
        const bool ended = FP::foldRoutingReading(population, reading, c.entry, strip, harvest, &cell);
        EXPECT_EQ(ended, c.ended) << c.what;
        // Ending the pass and marking the population unstable go together, so a caller that looks
        // only at `stable` still sees that the screen was not put back.
        EXPECT_EQ(population.stable, !c.ended) << c.what;
        const auto& e = population.uiEffects;
        EXPECT_EQ(e.navigationPerformed, c.navigated) << c.what;
        EXPECT_EQ(e.restoration, c.restoration) << c.what;
        EXPECT_EQ(std::count(e.changed.begin(), e.changed.end(), "routing_popup"), c.changed ? 1 : 0) << c.what;
        EXPECT_EQ(std::count(e.attempted.begin(), e.attempted.end(), "routing_popup"), c.navigated ? 1 : 0) << c.what;
        EXPECT_EQ(e.reason, c.ended ? std::optional<std::string>("routing_popup_not_restored") : std::nullopt)
            << c.what;
        // The running effects take the pop-up's record before the read's own reason is added.
        auto expectedCell = c.navigated ? e : FP::neutralEffects();
        // `e` already contains the reason when the fold returns, while the running effects were
        // updated before it was set. Clearing it here turns the final effects into the ones
        // expected at that earlier moment.
        if (c.ended) expectedCell.reason.reset();
        EXPECT_EQ(cell, expectedCell) << c.what << ": the read's running effects";
        EXPECT_EQ(harvest.outputs.size(), c.outputs) << c.what;
        EXPECT_EQ(harvest.inputs.size(), c.inputs) << c.what;
        EXPECT_EQ(harvest.heldInputSlots.size(), c.inputs) << c.what;
        if (c.outputs == 1) {
            EXPECT_EQ(harvest.outputs[0].source, p.strip(0)) << c.what;
            EXPECT_EQ(harvest.outputs[0].sendOrdinal, c.entry.sendOrdinal) << c.what;
        }
    }
    // An input read that renewed its retired source: the renewed strip received it, its slot is held,
    // the renewal is kept and its association replaces the scope's.
    {
        auto population = p.population();
        population.uiEffects = FP::neutralEffects();
        const AXElement rebuilt = p.ax.node("AXLayoutItem");
        // The association lists the new element in place of strip 0 and keeps the other two, as a
        // reading taken after the rebuild would.
        auto renewal = routingRenewal(p, 0, rebuilt, {rebuilt, p.strips[1], p.strips[2]});
        AC::CheckedOutputReading reading;
        reading.result = closedRestored;
        reading.inputAssignment = InputAssignment::bus(3);
        reading.inputRenewal = renewal;
        // The slot is owned by the renewed strip, while the strip passed to the fold below is
        // still the retired one. The checks after it can therefore tell which of the two was used.
        reading.inputSlot = AXMixerInputSlotBinding{renewal->pair.strip, p.slots[0], "Bus 3"};
        FP::RoutingHarvest harvest;
        auto scope = std::make_shared<AC::HeldSelectionAssociation>();
        EXPECT_FALSE(FP::foldRoutingReading(population, reading, input, p.stripState(0, "Bus 3"), harvest, nullptr,
                                            nullptr, &scope));
        ASSERT_EQ(harvest.inputs.size(), 1u);
        EXPECT_EQ(harvest.inputs[0].receiver, renewal->pair.strip);
        EXPECT_EQ(harvest.renewals, std::vector<FP::SourceRenewalPtr>{renewal});
        EXPECT_EQ(harvest.heldInputSlots, std::vector<AXMixerInputSlotBinding>{*reading.inputSlot});
        // `scope` started out as a separate, empty association, and this compares pointers, so it
        // holds only if the fold really swapped in the renewal's own.
        EXPECT_EQ(scope, renewal->observation);
        // The pop-up text adds only "routing_popup", so this entry can have come only from the
        // effects stored in the renewal's association.
        EXPECT_EQ(std::count(population.uiEffects.changed.begin(), population.uiEffects.changed.end(),
                             "track_selection"),
                  1)
            << "the renewal's own navigation is recorded";
    }

    // A reason already set is kept; the effects record the pop-up only once.
    auto population = p.population();
    // The effects already hold both a pop-up record and a reason, as they would after an earlier
    // pop-up. Folding a menu left open must neither add a second "routing_popup" nor overwrite
    // "earlier".
    population.uiEffects = {true, "restored", {"routing_popup"}, {"routing_popup"}, std::string("earlier")};
    AC::CheckedOutputReading open;
    open.result = R"({"navigation_attempted":true,"popup_menu_state":"open"})";
    FP::RoutingHarvest harvest;
    EXPECT_TRUE(FP::foldRoutingReading(population, open, output, p.stripState(0), harvest, nullptr));
    EXPECT_EQ(population.uiEffects.reason, "earlier");
    EXPECT_EQ(population.uiEffects.attempted, std::vector<std::string>{"routing_popup"});
}

TEST(FreshPopulationRouting, TheStabilityProofNamesEveryCheck) {
    RoutingParts p;
    auto census = p.population();
    struct Case {
        const char* what;
        // A case may change either side: the re-read population, or the census strips it is
        // compared with.
        std::function<void(FP::Population&, std::optional<std::vector<ChannelStripState>>&)> change;
        // `rows` gives the census count and then the re-read count, with -1 for an absent list.
        // `fields` names each differing row as index:field, and at most four are printed. When the
        // lists differ in length or one is absent, `values` is false and `fields` stays empty, so
        // the row counts are what explain the refusal.
        std::string line;
    };
    const std::vector<Case> cases{
        {"the same strips", [](auto&, auto&) {},
         "Routing population refused: stable=true,values=true,owners=true,slots=true,rows=3/3,renewals=0/0,fields="},
        {"a volume moved", [](auto& reread, auto&) { (*reread.strips)[1].volume += 3; },
         "Routing population refused: stable=true,values=false,owners=true,slots=true,rows=3/3,renewals=0/0,fields=1:volume"},
        {"five strips changed, four named",
         [&](auto& reread, auto& strips) {
             // Both lists are rebuilt with five rows, more than the fixture's three strips, so
             // rows 3 and 4 reuse strips 0 and 1. The owners still count as equal, because the
             // repeats stand in the same places on both sides. All five rows differ in pan, and
             // row 4 is the one not printed.
             strips.emplace();
             reread.strips.emplace();
             for (std::size_t i = 0; i < 5; ++i) {
                 strips->push_back(p.stripState(i % 3, std::nullopt, "Bus 4"));
                 auto moved = strips->back();
                 moved.pan = 10;
                 reread.strips->push_back(moved);
             }
         },
         "Routing population refused: stable=true,values=false,owners=true,slots=true,rows=5/5,renewals=0/0,"
         "fields=0:pan;1:pan;2:pan;3:pan"},
        {"a strip's binding changed, not its readings",
         [&](auto& reread, auto&) { (*reread.strips)[0].physicalBinding = p.strip(2); },
         "Routing population refused: stable=true,values=true,owners=false,slots=true,rows=3/3,renewals=0/0,fields="},
        {"a strip lost", [](auto& reread, auto&) { reread.strips->pop_back(); },
         "Routing population refused: stable=true,values=false,owners=false,slots=true,rows=3/2,renewals=0/0,fields="},
        {"census strips absent", [](auto&, auto& strips) { strips.reset(); },
         "Routing population refused: stable=true,values=false,owners=false,slots=true,rows=-1/3,renewals=0/0,fields="},
        {"an unstable re-read", [](auto& reread, auto&) { reread.stable = false; },
         "Routing population refused: stable=false,values=true,owners=true,slots=true,rows=3/3,renewals=0/0,fields="},
    };
    for (const auto& c : cases) {
        auto reread = p.population();
        // A fresh copy for each case, since a case may replace or reset it, and the census must
        // reach the next case untouched.
        std::optional<std::vector<ChannelStripState>> strips = census.strips;
        c.change(reread, strips);
        // The line is worded as a refusal even when every check is true, as in the first case. It
        // only prints the checks; whether to accept is decided elsewhere, in
        // routingDecisionAccepts.
        EXPECT_EQ(FP::routingRefusalLine(FP::routingStability(strips, reread, {})), c.line) << c.what;
    }

    // A held input slot must still be held by exactly one re-read strip.
    auto withSlot = p.population();
    (*withSlot.strips)[0] = p.stripState(0, "Bus 3");
    // Copied out before the variants below are made, so it stays the slot as it was held when
    // strip 0 was first read.
    const auto slot = *(*withSlot.strips)[0].inputSlotBinding;
    EXPECT_TRUE(FP::routingStability(withSlot.strips, withSlot, {slot}).slots);
    auto moved = withSlot;
    (*moved.strips)[0].inputSlotBinding->control = p.slots[1];
    // The owner is unchanged and only the control inside the slot is another element. That is
    // enough to lose the slot, so the comparison has to cover the control as well as the strip.
    EXPECT_FALSE(FP::routingStability(withSlot.strips, moved, {slot}).slots);
    auto gone = withSlot;
    gone.strips->erase(gone.strips->begin());
    EXPECT_FALSE(FP::routingStability(withSlot.strips, gone, {slot}).slots) << "no renewal accounts for it";
}

TEST(FreshPopulationRouting, ARenewedSourceAccountsForItsStripAndSlot) {
    RoutingParts p;
    const AXElement rebuilt = p.ax.node("AXLayoutItem");
    const AXMixerStripBinding::Binding rebuiltBinding{p.window, p.mixer, rebuilt, kRoutingDocument};
    auto census = p.population();
    (*census.strips)[0] = p.stripState(0, "Bus 3");
    const auto censusSlot = *(*census.strips)[0].inputSlotBinding;
    // Logic Pro rebuilt strip 0: the re-read lists the new element in its place, its slot bound to it.
    auto reread = census;
    (*reread.strips)[0].physicalBinding = rebuiltBinding;
    (*reread.strips)[0].inputSlotBinding = AXMixerInputSlotBinding{rebuiltBinding, p.slots[0], "Bus 3"};
    // The good renewal: its pair names `rebuilt`, which is also the element the re-read now lists
    // at row 0.
    const auto renewal = routingRenewal(p, 0, rebuilt, {rebuilt, p.strips[1], p.strips[2]});
    // This one starts from strip 0 too, but its pair names a further new element that no row of
    // the re-read shows. Its association does list `rebuilt`, so a match made through the
    // association instead of the pair would wrongly accept it.
    const auto elsewhere = routingRenewal(p, 0, p.ax.node("AXLayoutItem"), {rebuilt, p.strips[1], p.strips[2]});
    struct Case {
        const char* what;
        std::vector<FP::SourceRenewalPtr> renewals;
        std::string line;
    };
    // `renewals` prints how many were given and then how many match the re-read. With both given,
    // one matches and the line says 2/1, yet `owners` is false: a single good renewal does not
    // make up for another that leads to a strip the re-read does not have.
    const std::vector<Case> cases{
        {"no renewal", {},
         "Routing population refused: stable=true,values=true,owners=false,slots=false,rows=3/3,renewals=0/0,fields="},
        {"the renewal of that strip", {renewal},
         "Routing population refused: stable=true,values=true,owners=true,slots=true,rows=3/3,renewals=1/1,fields="},
        {"a renewal to a strip the re-read does not show", {elsewhere},
         "Routing population refused: stable=true,values=true,owners=false,slots=true,rows=3/3,renewals=1/0,fields="},
        {"a later renewal of another strip", {renewal, elsewhere},
         "Routing population refused: stable=true,values=true,owners=false,slots=true,rows=3/3,renewals=2/1,fields="},
    };
    for (const auto& c : cases) {
        // The slot the read held: the census's, or the one read on the first renewed strip.
        auto held = censusSlot;
        // With `elsewhere` the held slot belongs to an element that the re-read does not list, and
        // `slots` is still expected to be true. The mismatch shows in `owners` and in the 1/0
        // count, so the slot check must not be relied on alone.
        if (!c.renewals.empty()) held = AXMixerInputSlotBinding{c.renewals.front()->pair.strip, p.slots[0], "Bus 3"};
        EXPECT_EQ(FP::routingRefusalLine(FP::routingStability(census.strips, reread, {held}, c.renewals)), c.line)
            << c.what;
    }
    // The unmatched renewal comes first here, so the result shows that the list is filtered and
    // not cut off at the first failure.
    EXPECT_EQ(FP::matchingRenewals({elsewhere, renewal}, reread.strips), std::vector<FP::SourceRenewalPtr>{renewal});
}

TEST(FreshPopulationRouting, ReadingsThatDifferOnlyOutsideTheTouchedStripsMayBeSettled) {
    RoutingParts p;
    auto a = *p.population().strips;
    auto b = a;
    EXPECT_TRUE(FP::sameEncodedReadings(a, b, {}));
    b[1].volume += 1;
    EXPECT_TRUE(FP::sameEncodedReadings(a, b, {})) << "an untouched strip whose input reads alike";
    // The same two lists that were just accepted are refused once strip 1 is named as touched: a
    // strip whose pop-up was opened must read exactly as before.
    EXPECT_FALSE(FP::sameEncodedReadings(a, b, {p.strip(1)})) << "a touched strip";
    // The volume difference from above is still there and was tolerated, so what turns the answer
    // is the changed input state.
    b[1].inputObservation = InputSlotObservation{InputSlotObservation::State::noSlot, std::nullopt};
    EXPECT_FALSE(FP::sameEncodedReadings(a, b, {})) << "its input reads in another state";
    auto unbound = a;
    // Without a binding the strip cannot be compared with the touched list, so its volume change
    // is not excused, although the same kind of change on a bound strip was.
    unbound[2].physicalBinding.reset();
    unbound[2].volume += 1;
    EXPECT_FALSE(FP::sameEncodedReadings(a, unbound, {}));
    a.pop_back();
    EXPECT_FALSE(FP::sameEncodedReadings(a, b, {})) << "lengths differ";
}

// Nothing is opened unless the request asks for routing, may navigate, holds a stable population
// and neither navigation moved anything; the least interface opens nothing and proves nothing.
TEST(FreshPopulationRouting, TheGateAndTheLeastInterfaceLeaveThePopulationAsItCame) {
    RoutingParts p;
    struct Case {
        const char* what;
        // `scripted` chooses the executor: true installs the counting one below, false keeps the
        // one that reports pop-ups as unavailable.
        bool routing, navigate, stable, trackNavigated, mixerNavigated, scripted;
        int opened;
    };
    // Each of the first six rows differs from the last one in a single flag. The last row opens
    // pop-ups, so the zero in each of the others can be put down to that one flag.
    const std::vector<Case> cases{
        {"no routing asked", false, true, true, false, false, true, 0},
        {"no navigation allowed", true, false, true, false, false, true, 0},
        {"an unstable population", true, true, false, false, false, true, 0},
        {"track stacks were opened", true, true, true, true, false, true, 0},
        {"the Mixer was revealed", true, true, true, false, true, true, 0},
        {"the least interface", true, true, true, false, false, false, 0},
        {"every strip's output read", true, true, true, false, false, true, 3},
    };
    for (const auto& c : cases) {
        AC::Runtime runtime;
        runtime.logicRuntime = std::make_shared<AXLogicProElements::Runtime>();
        int opened = 0;
        runtime.checkedRoutingPopup = AC::routingPopupUnavailable();
        if (c.scripted)
            runtime.checkedRoutingPopup = [&](const AC::RoutingPopupRead& read)
                -> std::expected<AC::CheckedOutputReading, SessionPopulationObservation::PopulationReadError> {
                ++opened;
                EXPECT_EQ(read.operation, "mixer.get_output_verified");
                AC::CheckedOutputReading reading;
                // "navigation_attempted" is false, so folding this neither ends the pass nor
                // touches the effects, and the reading carries no assignment to harvest. That is
                // why the population can come back unchanged even in the row that opens three
                // pop-ups.
                reading.result = R"({"navigation_attempted":false})";
                return reading; // nothing proven: no re-read follows
            };
        AccessibilityChannel channel(runtime);
        auto population = p.population();
        population.stable = c.stable;
        FP::RoutingInputs in;
        in.request = {SessionPopulationObservation::Scope::wholeProject,
                      c.routing ? std::vector<Domain>{Domain::strips, Domain::routing} : std::vector<Domain>{Domain::strips},
                      c.navigate, std::nullopt};
        in.trackStackNavigated = c.trackNavigated;
        in.mixerNavigated = c.mixerNavigated;
        // Neither callback interferes here, so a case that opens nothing was stopped by its own
        // flag and not by lost ownership.
        in.shouldYield = [] { return false; };
        in.referenceIsCurrent = [] { return true; };
        auto routed = FP::readPopulationRouting(channel, population, in);
        ASSERT_TRUE(routed) << c.what;
        EXPECT_EQ(opened, c.opened) << c.what;
        EXPECT_EQ(routed->stable, c.stable) << c.what;
        EXPECT_EQ(routed->uiEffects, population.uiEffects) << c.what;
        EXPECT_TRUE(routed->checkedOutputs.empty()) << c.what;
        EXPECT_EQ(AC::sameEncodedArrays(routed->strips, population.strips), true) << c.what;
    }
}

// A lost ownership before a strip or a pop-up ends the routing read with the checkpoint's error,
// or with ownership lost.
TEST(FreshPopulationRouting, AYieldOrAStaleReferenceStopsBeforeAPopupOpens) {
    RoutingParts p;
    // Each pass makes one of the two ownership questions fail and leaves the other favourable, so
    // both have to be asked, and both must lead to the same error.
    for (bool stale : {false, true}) {
        AC::Runtime runtime;
        runtime.logicRuntime = std::make_shared<AXLogicProElements::Runtime>();
        int opened = 0;
        runtime.checkedRoutingPopup = [&](const AC::RoutingPopupRead&)
            -> std::expected<AC::CheckedOutputReading, SessionPopulationObservation::PopulationReadError> {
            ++opened;
            AC::CheckedOutputReading reading;
            reading.result = R"({"navigation_attempted":false})";
            return reading;
        };
        AccessibilityChannel channel(runtime);
        FP::RoutingInputs in;
        in.request = {SessionPopulationObservation::Scope::wholeProject, {Domain::routing}, true, std::nullopt};
        // One counter serves both callbacks without mixing them up: the short-circuit on `stale`
        // means that only the callback under test raises it. Its first two answers let the read go
        // on and the third stops it.
        int asked = 0;
        // The second strip finds the read no longer owned.
        in.shouldYield = [&] { return !stale && ++asked > 2; };
        in.referenceIsCurrent = [&] { return !stale || ++asked <= 2; };
        auto routed = FP::readPopulationRouting(channel, p.population(), in);
        ASSERT_FALSE(routed) << stale;
        EXPECT_EQ(routed.error(), FP::Cause(SessionPopulationObservation::AcquisitionError::ownershipLost)) << stale;
        // Exactly one pop-up shows that the check is repeated as the pass moves along. Asked only
        // at the start, it would have let all three strips through.
        EXPECT_EQ(opened, 1) << stale;
    }
}

TEST(FreshPopulationAssociations, AVerificationReadConfirmsOnlyTheSamePopulation) {
    RoutingParts p;
    const auto current = p.population();
    struct Case {
        const char* what;
        // The argument is the optional itself and not the population in it, so that a case can
        // also take the whole verification read away.
        std::function<void(std::optional<FP::Population>&)> change;
        bool confirmed;
    };
    // The fixture leaves both readbacks unset, so a readback of false is already a difference: not
    // read and read as false are not the same. The changes fall on different rows, so checking
    // only the first track would not be enough.
    const std::vector<Case> cases{
        {"the same", [](auto&) {}, true},
        {"no verification read", [](auto& v) { v.reset(); }, false},
        {"unstable", [](auto& v) { v->stable = false; }, false},
        {"another project path", [](auto& v) { v->project->filePath = "/Music/Other.logicx"; }, false},
        {"a track renamed", [](auto& v) { (*v->tracks)[0].name = "Renamed"; }, false},
        {"a selection readback now read", [](auto& v) { (*v->tracks)[1].selectionReadback = false; }, false},
        {"a Hide Track readback now read", [](auto& v) { (*v->tracks)[2].hideButtonReadback = true; }, false},
        {"a strip's volume moved", [](auto& v) { (*v->strips)[0].volume += 1; }, false},
        {"no strips", [](auto& v) { v->strips.reset(); }, false},
    };
    for (const auto& c : cases) {
        std::optional<FP::Population> verification = p.population();
        c.change(verification);
        EXPECT_EQ(FP::verificationShowsSamePopulation(current, current.tracks, verification), c.confirmed) << c.what;
    }
    auto withoutReadbacks = current;
    // Only this separate track list has a readback; the current and the verification populations
    // are identical. The refusal shows which list the verification's tracks are compared with.
    auto readBack = current.tracks;
    (*readBack)[0].selectionReadback = true;
    EXPECT_FALSE(FP::verificationShowsSamePopulation(current, readBack, withoutReadbacks))
        << "the tracks before the capture count, not the current ones";
}

TEST(FreshPopulationAssociations, TheMixerSelectionAndThePairsMustMatchTheVerificationRead) {
    RoutingParts p;
    auto verification = p.population();
    const std::vector<AXMixerStripBinding::Binding> all{p.strip(0), p.strip(1), p.strip(2)};
    EXPECT_TRUE(FP::verificationShowsSelection(verification, all));
    // Naming two of the three strips is refused even though both are present, so the selection has
    // to cover the whole Mixer and not just a part of it.
    EXPECT_FALSE(FP::verificationShowsSelection(verification, {p.strip(0), p.strip(1)})) << "three strips shown";
    auto four = verification;
    // A fourth row that repeats strip 0 is refused as well. A check that every selected strip is
    // shown would pass here, so the count has to agree too.
    four.strips->push_back(p.stripState(0));
    EXPECT_FALSE(FP::verificationShowsSelection(four, all));
    auto unstable = verification;
    unstable.stable = false;
    EXPECT_FALSE(FP::verificationShowsSelection(unstable, all));

    const HeldSelectionAssociation::Pair first{p.track(0), p.strip(0), "a"};
    const HeldSelectionAssociation::Pair second{p.track(1), p.strip(1), "b"};
    EXPECT_EQ(FP::pairsHeldOnce({first, second}, verification).size(), 2u);
    // Row 2 is about to be bound to strip 1 as well, so that strip is held by rows 1 and 2. The
    // second pair becomes ambiguous, while the first still finds its strip and its track once
    // each.
    auto doubled = verification;
    (*doubled.strips)[2].physicalBinding = p.strip(1);
    const auto kept = FP::pairsHeldOnce({first, second}, doubled);
    ASSERT_EQ(kept.size(), 1u) << "the pair whose strip now binds two strips is dropped";
    EXPECT_EQ(kept[0].strip, p.strip(0));

    // The capture walks the tracks that are not stack headers and are bound.
    auto population = p.population();
    (*population.tracks)[0].isStackHeader = true;
    (*population.tracks)[1].isStackHeader.reset();
    // A default track has no binding. It is marked as not a stack header so that the missing
    // binding is the only thing that can leave it out.
    population.tracks->push_back(TrackState{});
    population.tracks->back().isStackHeader = false;
    const auto targets = FP::associationCaptureTargets(population);
    // Of four tracks one is left: track 0 is a stack header, track 1 is not known to be one or
    // not, and the added track is unbound. Only track 2 passes both conditions.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(targets[0].equals(p.track(2)));
}

// The decision refuses at the first failing step; the reference and the yield are asked only when
// everything read before them agreed.
TEST(FreshPopulationRouting, TheDecisionRefusesAtItsFirstFailingStep) {
    struct Case {
        const char* what;
        bool stable, values, owners, slots;
        std::optional<std::string> rereadPath;
        bool current, yield;
        bool accepted;
        // 0 means that the refusal came before either question, 1 that the reference was asked and
        // said no, and 2 that the yield was reached. The renewal callback does not raise this
        // count.
        int asked; // reference, then yield
        // It defaults to true so that most rows can leave it out. It has to remain the last field,
        // since the rows are filled by position.
        bool renewalsCurrent = true;
    };
    const std::optional<std::string> path("/Music/Song.logicx");
    // A stale renewal is refused with `asked` at 0, so the renewals are judged before the
    // reference and the yield. An absent path in the re-read is refused just like a different one.
    const std::vector<Case> cases{
        {"everything agrees", true, true, true, true, path, true, false, true, 2},
        {"an unstable re-read", false, true, true, true, path, true, false, false, 0},
        {"other readings", true, false, true, true, path, true, false, false, 0},
        {"other owners", true, true, false, true, path, true, false, false, 0},
        {"an input slot lost", true, true, true, false, path, true, false, false, 0},
        {"another project file", true, true, true, true, std::string("/Music/Other.logicx"), true, false, false, 0},
        {"no project file now", true, true, true, true, std::nullopt, true, false, false, 0},
        {"a reference no longer current", true, true, true, true, path, false, false, false, 1},
        {"the user typing", true, true, true, true, path, true, true, false, 2},
        {"a matching renewal no longer current", true, true, true, true, path, true, false, false, 0, false},
        {"a renewal not current after owners failed", true, true, false, true, path, true, false, false, 0, false},
    };
    for (const auto& c : cases) {
        FP::RoutingStability checks;
        checks.stable = c.stable;
        checks.values = c.values;
        checks.owners = c.owners;
        checks.slots = c.slots;
        int asked = 0;
        const bool accepted = FP::routingDecisionAccepts(
            checks, path, c.rereadPath, [&] {
                ++asked;
                return c.current;
            },
            [&] {
                ++asked;
                return c.yield;
            },
            [&] { return c.renewalsCurrent; });
        EXPECT_EQ(accepted, c.accepted) << c.what;
        // Without this count, a decision that asked all its questions up front would pass on the
        // result alone. It is what pins the order of the steps.
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}
