// The send sagas' re-reads and compensation re-checks as components: the evidence is a real
// observation of Bass's sends, taken through a renewal of Bass's strip on the simulated Logic Pro and
// made stale by changing the simulated scene; the engine is a recording stand-in that answers a given
// reading. Each call proves its evidence before the one engine call, binds the evidence's strip (and
// pair) for it only, and hands the engine exactly its intent.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSagaRechecks.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::sagarechecktest {
namespace {

namespace SR = SendSagaRechecks;
namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using Renewal = AC::OriginalHeaderSourceRenewal;
using Census = std::vector<SendSlotObservation>;
using Sends = std::vector<std::optional<simlogic::SimSend>>;
using json = nlohmann::json;

// The compensation test compares the first and last values with searchMillis and pauseMillis as
// the literals 1500 and 80, so changing either here means changing it there too.
const std::vector<int> kRecheckTimings{1500, 1000, 2000, 80};

// What the stand-in engine saw on its one call.
struct EngineCall {
    // Held by value, because the reference the engine receives is only good during its call, while
    // the tests look at this record afterwards.
    AC::RoutingPopupRead read;
    std::optional<AC::SendReplacement> intent;
    // Both bindings are sampled inside the call. The tests expect them to be gone once it returns,
    // so they could not be looked up later.
    std::optional<AXMixerStripBinding::Binding> heldStrip;
    std::optional<AXMixerStripBinding::HeldPair> heldPair;
    bool helpReadAdmitted = false; // an AXHelp read asked the bound guard during the call
};

// How Bass's sends stand when the evidence is taken: two sends (a change or a restoration of the
// first), its one slot emptied (a removal), or a fresh Stereo Output send at level zero (a creation).
enum class Evidence { sends, emptied, created };

// The created kind falls through to the two-send scene as well. The RecheckSim constructor then
// replaces those sends in two steps, so that it can take a census in between.
Sends bassSendsFor(Evidence kind) {
    if (kind == Evidence::emptied) return {std::nullopt};
    return {simlogic::SimSend{"Bus 3", 91, "-6.0", false}, simlogic::SimSend{"Bus 4", 40, "-20.0", false}};
}

// A simulated Logic Pro with one renewal of Bass, builders for each kind of evidence, and the
// recording engine. A test builds it, takes evidence, changes the scene or sets a hook, and only
// then makes the call. The builders read the scene as it stands when they are called, so evidence
// taken after a change would match that change and prove nothing stale.
struct RecheckSim : renewaltest::RenewalSim {
    std::optional<Renewal> renewal;    // the renewal of Bass the evidence was taken through
    std::vector<Census> beforeCreation; // every strip's census before the created send
    // The runtime handed to the calls under test. Only reads made through it are counted and can
    // be refused. The sim's own helpers, such as census() and control(), read through logic and do
    // not use up the limit.
    std::shared_ptr<const E::Runtime> runtime;
    // Bass's strip stops answering its children after this many reads of them (nothing: never).
    std::shared_ptr<int> stripChildReads = std::make_shared<int>(0);
    // Shared, like the counter, because the wrapped accessors hold copies of the pointer. A limit
    // set after the runtime was built therefore still reaches them.
    std::shared_ptr<std::optional<int>> stripAnswersFor = std::make_shared<std::optional<int>>();
    std::vector<EngineCall> calls;
    // Returned unchanged by the engine on each call. The constructor fills in a successful Bus 3
    // reading with the "Post Pan" check, which is what changed() claims about the send. Tests that
    // need another outcome overwrite it before the call.
    AC::CheckedOutputReading answer;                         // what the engine answers
    std::function<void(const AC::RoutingPopupRead&)> during; // what happens while it runs
    bool probeHelpRead = false; // the engine asks the bound guard once (a refusal latches)
    // Set by the test's own during hook, not by engine(). Use it only from inside that hook.
    const AC::RoutingPopupRead* ongoing = nullptr; // the engine's read while it runs

    // The order of the steps matters: the scene must reach its final state before the renewal, and
    // the renewal must exist before the runtime is wrapped.
    explicit RecheckSim(Evidence kind = Evidence::sends)
        : RenewalSim(renewaltest::renewalScene([kind](simlogic::Model& m) {
              m.mixer.slots[m.trackByName("Bass")->id].sends = bassSendsFor(kind);
              m.mixer.slots[m.trackByName("Keys")->id].sends = {simlogic::SimSend{"Bus 4", 2, "-95.0", false}};
          })) {
        // A created send needs a before and an after. The slot is emptied, each strip's census is
        // recorded through a temporary renewal, and then the Stereo Out send is added. If that
        // first renewal fails, beforeCreation stays empty.
        if (kind == Evidence::created) {
            bassSends({std::nullopt});
            if (auto first = renew()) beforeCreation = allCensuses(*first);
            bassSends({simlogic::SimSend{"Stereo Out", 0, "0.0", false}});
        }
        renewal = renew();
        EXPECT_TRUE(renewal);
        // Built after the renewal because countedRuntime() takes the strip to watch from it.
        // Without a renewal it would watch a default element instead of Bass's strip.
        runtime = std::make_shared<const E::Runtime>(countedRuntime());
        answer.result = R"({"success":true,"state":"A","popup_menu_state":"closed","focus_restoration":"restored"})";
        answer.assignment = OutputAssignment::busNumber(3);
        answer.sendNonRoutingChecks = std::vector<std::string>{"Post Pan"};
    }

    // Gives nothing when Bass's pair cannot be proved or when the renewal yields none. The
    // constructor reports the missing renewal without stopping, so each test asserts it before
    // using anything that dereferences it.
    std::optional<Renewal> renew() {
        auto pair = provenPair("Bass");
        if (!pair) return std::nullopt;
        return AC::renewOriginalHeaderSource(*pair, pair->strip, logic, false, std::nullopt, std::nullopt).renewal;
    }
    // The simulated runtime, with the children reads of Bass's strip counted and, once armed, refused.
    E::Runtime countedRuntime() {
        // Works on a copy, so logic itself keeps answering even when the copy has been told to
        // refuse.
        auto counted = logic;
        auto strip = renewal ? renewal->pair.strip.strip : AXElement();
        // Counts first and then compares, so reads are counted even while no limit is set. The
        // comparison is strict: with a limit of 3, reads one to three are answered and the fourth
        // is refused. Elements other than Bass's strip are neither counted nor refused.
        auto refuses = [strip, n = stripChildReads, limit = stripAnswersFor](const AXElement& e) {
            if (!(e == strip)) return false;
            ++*n;
            return limit->has_value() && *n > **limit;
        };
        // Children can be read through this accessor or as the AXChildren attribute, so both are
        // wrapped and share one counter. An accessor the runtime does not provide is left unset.
        if (auto inner = counted.ax.childrenResult)
            counted.ax.childrenResult = [inner, refuses](const AXElement& e) -> AXHelpers::Result<std::vector<AXElement>> {
                if (refuses(e)) return std::unexpected(AXHelpers::AXStatusError::status(AXHelpers::kCannotComplete));
                return inner(e);
            };
        if (auto inner = counted.ax.attributeValueResult)
            counted.ax.attributeValueResult = [inner, refuses](const AXElement& e, std::string_view name) -> AXHelpers::ValueResult {
                // The name is tested first because refuses() counts as a side effect. With the
                // order swapped, reading any attribute of the strip would use up the limit.
                if (name == "AXChildren" && refuses(e))
                    return std::unexpected(AXHelpers::AXStatusError::status(AXHelpers::kCannotComplete));
                return inner(e, name);
            };
        return counted;
    }
    // Bass's strip stops answering right after the children reads `proofs` makes.
    void stripFailsAfter(const std::function<void()>& proofs) {
        *stripChildReads = 0;
        // A rehearsal: the proofs run with no limit set, and the number of reads they needed
        // becomes the limit. If they read the children four times, the call under test gets four
        // answers and its fifth read fails. The proofs must go through runtime to be counted, and
        // a limit left from an earlier use would still apply here, so use this once per sim.
        proofs();
        *stripAnswersFor = *stripChildReads;
        *stripChildReads = 0;
    }

    void bassSends(Sends sends) {
        mutate([&](simlogic::Model& m) { m.mixer.slots[m.trackByName("Bass")->id].sends = sends; });
    }
    // The index must name a filled slot, since the optional is dereferenced without a check. Only
    // the fields that the change touches move; the other sends stay as they were.
    void bassSend(std::size_t index, const std::function<void(simlogic::SimSend&)>& change) {
        mutate([&](simlogic::Model& m) { change(*m.mixer.slots[m.trackByName("Bass")->id].sends[index]); });
    }
    // Gives the Mixer one more strip while leaving Bass's own sends alone, so a check that looked
    // only at Bass's strip would not notice it. The ids are assigned after the track is added, so
    // that the new track is covered.
    void addStrip() {
        mutate([](simlogic::Model& m) {
            simlogic::Track t;
            t.name = "Extra";
            t.type = simlogic::TrackType::audio;
            m.tracks.push_back(t);
            m.assignIds();
        });
    }

    // Needs a renewal, which the tests assert right after building the sim.
    const AXMixerStripBinding::Binding& bass() const { return renewal->pair.strip; }
    Census census() { return E::sendSlotCensus(bass().strip, logic.ax).value_or(Census{}); }
    std::vector<AXElement> strips() { return readCompleteMixerStrips(bass().mixer, logic.ax).value_or(std::vector<AXElement>{}); }
    // Follows the order of the Mixer's strips. A strip that cannot be read still adds an empty
    // census, so positions in beforeCreation and in a later result keep lining up.
    std::vector<Census> allCensuses(const Renewal& r) {
        std::vector<Census> all;
        for (const auto& s : readCompleteMixerStrips(r.pair.strip.mixer, logic.ax).value_or(std::vector<AXElement>{}))
            all.push_back(E::sendSlotCensus(s, logic.ax).value_or(Census{}));
        return all;
    }
    // Bass's first send.
    E::AssignedSendMenuControl control() {
        // Takes the first occupied slot for which a control can be found. When there is none, the
        // failure is recorded and a default control returned, so the caller carries on to its own
        // checks.
        for (const auto& slot : census())
            if (slot.state == SendSlotState::occupiedUnknownDestination)
                if (auto found = E::assignedSendControl(bass().strip, slot.ordinal, logic.ax)) return *found;
        ADD_FAILURE() << "Bass shows no send";
        return {};
    }

    // The engine proves the pop-up's focus, through the read's callback, for the rest of the read.
    void focusProved() {
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(ongoing);
        ongoing->registerRoutingPopupFocus([] { return true; });
    }

    SR::SendEngine engine() {
        // The lambda captures the sim by pointer, so the sim must outlive the call it is passed
        // to.
        return [this](const AC::RoutingPopupRead& read, const std::optional<AC::SendReplacement>& intent) {
            // The guard is fetched before the hook runs but asked only afterwards, while the call
            // is being recorded. A focus proof or a lost association that the hook brings about
            // therefore shows in the recorded answer.
            auto guard = AXHelpers::currentHelpReadGuard();
            if (during) during(read);
            calls.push_back({read, intent, AXMixerStripBinding::heldBinding(), AXMixerStripBinding::heldSelectionPair(),
                             probeHelpRead && guard && guard->admitHelpRead(false)});
            return answer;
        };
    }

    // Shares the renewal's association with the sim, which is why setting lost on either one also
    // affects evidence already taken.
    AC::RestoredSendObservation restored() { return {*renewal, control(), strips()}; }
    AC::ChangedSendObservation changed() {
        // The two buses are the destination before the change and the one after it. Bus 3 matches
        // the scene's first send, and setting the change back is later expected to hand the engine
        // Bus 3 as expected and Bus 2 as destination.
        return {*renewal, control(), census(), OutputAssignment::busNumber(2), OutputAssignment::busNumber(3), {"Post Pan"},
                strips()};
    }
    AC::CreatedSendObservation created() {
        // Carries the censuses from before the creation next to ones taken now, so the evidence
        // shows both the empty slot and the send that filled it.
        return {*renewal, control(), census(),       {"Post Fader"}, {AC::SendMode::postFader, false, {}},
                strips(), beforeCreation, allCensuses(*renewal)};
    }
    AC::RemovedSendObservation removed() {
        // Only fits the emptied scene. Elsewhere the classification is expected to fail the check
        // below, and a default control stands in so that the builder can still return. Bus 3 and
        // "Post Pan" describe the send that was removed.
        auto empty = AC::classifySendSlotOccupancy(bass().strip, logic.ax);
        EXPECT_TRUE(empty) << "Bass shows its one empty slot";
        return {*renewal, empty.value_or(E::EmptySendMenuControl{}), {}, OutputAssignment::busNumber(3), {"Post Pan"}, strips()};
    }
};

// With exceptions turned off, malformed text becomes a discarded value instead of throwing here.
// Looking up a field in it then throws, so a reading that is not JSON still fails the test.
json recheckBody(const AC::CheckedOutputReading& reading) { return json::parse(reading.result, nullptr, false); }

// For refusals made before the engine runs: the text must match exactly and no reading may come
// along.
void expectRefusal(const AC::CheckedOutputReading& reading, const std::string& code, const std::string& hint) {
    auto body = recheckBody(reading);
    EXPECT_EQ(body.value("state", ""), "C") << reading.result;
    EXPECT_EQ(body.value("error", ""), code) << reading.result;
    EXPECT_EQ(body.value("hint", ""), hint) << reading.result;
    // The fallback is true, so a body that leaves the field out fails as well. The refusal has to
    // state that nothing was written.
    EXPECT_EQ(body.value("write_attempted", true), false) << reading.result;
    EXPECT_FALSE(reading.assignment);
    EXPECT_FALSE(reading.sendNonRoutingChecks);
}

void expectWithheld(const AC::CheckedOutputReading& reading) {
    auto body = recheckBody(reading);
    EXPECT_EQ(body.value("error", ""), "stale_target_reference") << reading.result;
    EXPECT_EQ(body.value("hint", ""),
              "The original target/project context ended; the output is withheld and known UI effects are preserved.");
    EXPECT_EQ(body.value("operation", ""), "mixer.get_send_destination_verified");
    EXPECT_EQ(body.value("popup_menu_state", ""), "closed") << "the engine's UI effects are kept";
    EXPECT_FALSE(reading.assignment);
    EXPECT_FALSE(reading.sendNonRoutingChecks);
}

// Each case takes good evidence, spoils one thing and then makes the call, so its refusal can be
// traced to that one change.
TEST(SendSagaRechecks, EvidenceNoLongerCurrentIsRefusedWithItsTextBeforeTheEngineRuns) {
    struct Case {
        const char* name;
        Evidence kind;
        std::function<AC::CheckedOutputReading(RecheckSim&)> run;
        std::string code;
        std::string hint;
    };
    const std::string restoredText = "The exact restored source and occupied send control are no longer current.";
    const std::vector<Case> cases = {
        {"a restored read expecting another strip", Evidence::sends,
         [](RecheckSim& f) {
             // The evidence stays current here. Only the strip the caller expects differs, which
             // must be enough to refuse.
             auto keys = f.renewal->original;
             keys.strip = f.strip("Keys");
             return SR::readRestoredSendDestination(f.restored(), keys, f.runtime, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a restored send removed again", Evidence::sends,
         [](RecheckSim& f) {
             auto o = f.restored();
             // Only the first slot is emptied. The second send stays, so the strip still shows a
             // send, but not the one the evidence names.
             f.bassSends({std::nullopt, simlogic::SimSend{"Bus 4", 40, "-20.0", false}});
             return SR::readRestoredSendDestination(o, f.bass(), f.runtime, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a restored strip whose census cannot be read after its proof", Evidence::sends,
         [](RecheckSim& f) {
             auto o = f.restored();
             // The rehearsal measures exactly one proof. The call's own proof then succeeds, and
             // the census read that follows it is the one that fails.
             f.stripFailsAfter([&] { EXPECT_TRUE(o.isCurrent(*f.runtime)); });
             return SR::readRestoredSendDestination(o, f.bass(), f.runtime, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a restored read whose selection association is lost", Evidence::sends,
         [](RecheckSim& f) {
             auto o = f.restored();
             o.source.observation->lost = true;
             return SR::readRestoredSendDestination(o, f.bass(), f.runtime, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a changed send's level moved", Evidence::sends,
         [](RecheckSim& f) {
             auto o = f.changed();
             // One step, from 91 to 90, with the destination and the level text left alone.
             f.bassSend(0, [](simlogic::SimSend& s) { s.level = 90; });
             return SR::readChangedSendDestination(o, f.runtime, kRecheckTimings, f.engine());
         },
         "stale_target_reference", "The exact changed source and occupied send control are no longer current."},
        {"a created send no longer at level zero, compensated", Evidence::created,
         [](RecheckSim& f) {
             auto o = f.created();
             // The level text still says 0.0, so a check on the displayed value would miss this. A
             // created send must sit at exactly zero before it may be removed as the request's
             // own.
             f.bassSend(0, [](simlogic::SimSend& s) { s.level = 0.0001; });
             return SR::removeCreatedSend(o, f.runtime, kRecheckTimings, f.engine());
         },
         "stale_snapshot", "The exact created Send is no longer owned."},
        {"a removed send's slot filled again, compensated", Evidence::emptied,
         [](RecheckSim& f) {
             auto o = f.removed();
             f.bassSends({simlogic::SimSend{"Bus 1", 0, "0.0", false}});
             return SR::restoreRemovedSend(o, f.runtime, kRecheckTimings, f.engine());
         },
         "stale_target_reference", "The original request's removed-send empty binding is no longer current."},
        {"a changed send bypassed since, compensated", Evidence::sends,
         [](RecheckSim& f) {
             auto o = f.changed();
             // The destination and level are unchanged; the bypass alone ends ownership of the
             // changed send.
             f.bassSend(0, [](simlogic::SimSend& s) { s.bypassed = true; });
             return SR::restoreChangedOccupiedSend(o, f.runtime, kRecheckTimings, f.engine());
         },
         "stale_target_reference", "The exact changed occupied send is no longer owned."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sim for each case, because scene changes, a lost association and a read limit all
        // last as long as the sim.
        RecheckSim f(c.kind);
        ASSERT_TRUE(f.renewal);
        // Counted after the sim is built, so that only actions caused by the call under test can
        // make a difference.
        const auto actions = f.platformActions();
        expectRefusal(c.run(f), c.code, c.hint);
        EXPECT_TRUE(f.calls.empty()) << "the engine never runs";
        EXPECT_EQ(f.platformActions(), actions) << "nothing pressed";
    }
    RecheckSim f(Evidence::created);
    ASSERT_TRUE(f.renewal);
    auto o = f.created();
    f.bassSend(0, [](simlogic::SimSend& s) { s.bypassed = true; });
    // This read answers with an optional, so stale evidence gives an empty result rather than a
    // refusal body. That is why the case stands outside the table.
    EXPECT_FALSE(SR::readCreatedSendDestination(o, f.runtime, kRecheckTimings, f.engine()));
    EXPECT_TRUE(f.calls.empty());
}

TEST(SendSagaRechecks, AReadPassesOnlyWhileItsEvidenceAndCensusHoldAfterIt) {
    struct Case {
        const char* name;
        std::function<void(RecheckSim&)> during; // while the engine runs
        bool engineRefuses;
        // Passing means that the engine's reading is handed back unchanged, not that the engine
        // succeeded. A refusal from the engine also passes while the evidence holds.
        bool passes;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, false, true},
        {"the engine refuses, the evidence holding", {}, true, true},
        {"another send's level moved during the read",
         [](RecheckSim& f) { f.bassSend(1, [](simlogic::SimSend& s) { s.level = 41; }); }, false, false},
        {"another send bypassed during the read",
         [](RecheckSim& f) { f.bassSend(1, [](simlogic::SimSend& s) { s.bypassed = true; }); }, false, false},
        {"a strip added to the Mixer during the read", [](RecheckSim& f) { f.addStrip(); }, false, false},
        {"the selection association lost during the read", [](RecheckSim& f) { f.renewal->observation->lost = true; },
         false, false},
        // The engine's pop-up focus proof keeps the census's AXHelp reads going: only the evidence's
        // own check sees these.
        {"the association lost during a read whose pop-up focus is proved",
         [](RecheckSim& f) {
             f.focusProved();
             f.renewal->observation->lost = true;
         },
         false, false},
        {"a strip added during a read whose pop-up focus is proved",
         [](RecheckSim& f) {
             f.focusProved();
             f.addStrip();
         },
         false, false},
        {"nothing changed, the pop-up focus proved", [](RecheckSim& f) { f.focusProved(); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f;
        ASSERT_TRUE(f.renewal);
        if (c.during)
            f.during = [&f, &c](const AC::RoutingPopupRead& read) {
                // Makes the read available to focusProved(), so it has to be set before the case's
                // own step runs.
                f.ongoing = &read;
                c.during(f);
            };
        if (c.engineRefuses) {
            // Clears the assignment and the checks too, so that the engine's refusal carries no
            // leftovers from the default successful answer.
            f.answer = {};
            f.answer.result = R"({"success":false,"state":"C","error":"unsupported_state","popup_menu_state":"closed"})";
        }
        auto evidence = f.restored();
        auto reading = SR::readRestoredSendDestination(evidence, f.bass(), f.runtime, kRecheckTimings, f.engine());
        // The engine runs in the withheld cases too; the reading is judged after it has been
        // taken. This must be fatal, since the first call is used next.
        ASSERT_EQ(f.calls.size(), 1u) << reading.result;
        const auto& call = f.calls[0];
        EXPECT_EQ(call.read.sendOrdinal, evidence.control.ordinal);
        EXPECT_FALSE(call.read.notASend);
        EXPECT_FALSE(call.read.readSendMode);
        EXPECT_EQ(call.read.operation, "mixer.get_send_destination_verified");
        EXPECT_EQ(call.read.scopeAssociation, f.renewal->observation);
        EXPECT_FALSE(call.intent) << "a read carries no send intent";
        ASSERT_TRUE(call.heldStrip);
        EXPECT_EQ(*call.heldStrip, f.bass());
        ASSERT_TRUE(call.heldPair);
        EXPECT_EQ(call.heldPair->strip, f.bass());
        // Checked for passing and withheld readings alike, so a binding cannot leak into whatever
        // runs next.
        EXPECT_FALSE(AXMixerStripBinding::heldBinding()) << "unbound after the call";
        EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair());
        if (c.passes) {
            EXPECT_EQ(reading.result, f.answer.result) << "the engine's own reading";
            EXPECT_EQ(reading.assignment, f.answer.assignment);
        } else {
            expectWithheld(reading);
        }
    }
}

TEST(SendSagaRechecks, TheRestoredReadsGuardAdmitsHelpReadsWhileItsFocusOrAssociationHolds) {
    struct Case {
        const char* name;
        bool focusInstalled;  // the engine's pop-up focus proof, installed through the read's callback
        bool associationLost; // during the call
        // A proved focus is enough by itself: the third case admits the read although the
        // association is lost. Without it, the association decides.
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"the association held", false, false, true},
        {"no focus proof and the association lost", false, true, false},
        {"the pop-up focus proved, the association lost", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f;
        ASSERT_TRUE(f.renewal);
        f.probeHelpRead = true;
        f.during = [&f, &c](const AC::RoutingPopupRead& read) {
            if (c.focusInstalled) read.registerRoutingPopupFocus([] { return true; });
            if (c.associationLost) f.renewal->observation->lost = true;
        };
        (void)SR::readRestoredSendDestination(f.restored(), f.bass(), f.runtime, kRecheckTimings, f.engine());
        ASSERT_EQ(f.calls.size(), 1u);
        EXPECT_EQ(f.calls[0].helpReadAdmitted, c.admitted);
    }
}

// The order under test is the outer guard, then the scope's focus, then the association. A true
// result means that help reads must stop.
TEST(SendSagaRechecks, TheHelpReadStopRuleAsksTheOuterGuardFirst) {
    ReadFocusScope holding;
    holding.setRoutingPopupFocus([] { return true; });
    ReadFocusScope empty;
    auto calls = std::make_shared<int>(0);
    auto refusedOuter = std::make_shared<AXHelpers::HelpReadGuard>([calls] { ++*calls; return true; }, true);
    // The first request makes the guard refuse for good and may run its callback. The count is
    // taken after this, so any later increase would come from the rule itself.
    ASSERT_FALSE(refusedOuter->admitHelpRead(false)); // latched
    const int before = *calls;
    EXPECT_TRUE(SR::restoredSendHelpReadStop(refusedOuter, holding, nullptr));
    EXPECT_EQ(*calls, before) << "a refused outer guard is not asked again";

    // Unlike the guard above, this one has not been asked yet. The rule has to ask it, and that
    // question must leave it refused.
    auto stopping = std::make_shared<AXHelpers::HelpReadGuard>([] { return true; }, true);
    EXPECT_TRUE(SR::restoredSendHelpReadStop(stopping, holding, nullptr));
    EXPECT_TRUE(stopping->refused()) << "and stays refused";

    // Its callback does not ask for a stop. The false second argument alone makes it refuse, and
    // the holding focus must not override that.
    auto allowingNone = std::make_shared<AXHelpers::HelpReadGuard>([] { return false; }, false);
    EXPECT_TRUE(SR::restoredSendHelpReadStop(allowingNone, holding, nullptr));

    // An outer guard that raises no objection does not settle the matter; the scope is asked next,
    // and its focus lets the reads go on.
    auto quiet = std::make_shared<AXHelpers::HelpReadGuard>([] { return false; }, true);
    EXPECT_FALSE(SR::restoredSendHelpReadStop(quiet, holding, nullptr)) << "the scope's focus holds";
    EXPECT_FALSE(SR::restoredSendHelpReadStop(nullptr, holding, nullptr));
    EXPECT_TRUE(SR::restoredSendHelpReadStop(nullptr, empty, nullptr)) << "no focus and no association";
    EXPECT_TRUE(SR::restoredSendHelpReadStop(nullptr, empty, std::make_shared<AC::HeldSelectionAssociation>()))
        << "an association that holds nothing";
}

TEST(SendSagaRechecks, AChangedReadPassesOnlyWithItsProtectedTitles) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> titles; // the engine's checked non-routing titles
        bool innerRefused;                              // the inner restored read refuses
        bool passes;
    };
    const std::vector<Case> cases = {
        {"the same titles", std::vector<std::string>{"Post Pan"}, false, true},
        {"other titles", std::vector<std::string>{"Pre Fader"}, false, false},
        {"no titles", std::nullopt, false, false},
        {"the inner read refused", std::vector<std::string>{"Post Pan"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f;
        ASSERT_TRUE(f.renewal);
        // Replaces the default titles, while the evidence keeps "Post Pan". Only an answer with
        // that same list can pass, and an answer without any titles counts as a mismatch.
        f.answer.sendNonRoutingChecks = c.titles;
        auto evidence = f.changed();
        if (c.innerRefused) {
            // The strip's census cannot be read once the change is proved by the read and again by
            // the restored read inside it: the inner read refuses before the engine runs.
            f.stripFailsAfter([&] {
                EXPECT_TRUE(evidence.isCurrent(*f.runtime));
                EXPECT_TRUE(evidence.isCurrent(*f.runtime));
            });
        }
        auto reading = SR::readChangedSendDestination(evidence, f.runtime, kRecheckTimings, f.engine());
        // Zero calls in the last case shows that the inner read refused before reaching the
        // engine, not that the titles were rejected afterwards.
        EXPECT_EQ(f.calls.size(), c.innerRefused ? 0u : 1u);
        if (c.passes) {
            EXPECT_EQ(reading.result, f.answer.result);
            EXPECT_EQ(reading.sendNonRoutingChecks, c.titles);
        } else {
            auto body = recheckBody(reading);
            EXPECT_EQ(body.value("error", ""), "stale_target_reference") << reading.result;
            EXPECT_EQ(body.value("hint", ""),
                      "The original target/project context ended; the output is withheld and known UI effects are preserved.")
                << "the withheld shape, never the inner refusal's text";
            EXPECT_FALSE(reading.assignment);
        }
    }
}

// The evidence holds in each case, so what is tested is the judgement of the engine's reading
// after the call.
TEST(SendSagaRechecks, ACreatedReadIsKeptOnlyAsAFreshStereoOutputSendInItsMode) {
    struct Case {
        const char* name;
        std::function<void(AC::CheckedOutputReading&)> change;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"as created", [](auto&) {}, true},
        {"a bus destination", [](AC::CheckedOutputReading& r) { r.assignment = OutputAssignment::busNumber(3); }, false},
        {"pre fader", [](AC::CheckedOutputReading& r) { r.sendMode->mode = "pre_fader"; }, false},
        {"post pan", [](AC::CheckedOutputReading& r) { r.sendMode->mode = "post_pan"; }, false},
        {"Independent Pan on", [](AC::CheckedOutputReading& r) { r.sendMode->independentPan = true; }, false},
        {"other checks", [](AC::CheckedOutputReading& r) { r.sendNonRoutingChecks = std::vector<std::string>{"Pre Fader"}; },
         false},
        {"no mode read", [](AC::CheckedOutputReading& r) { r.sendMode.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f(Evidence::created);
        ASSERT_TRUE(f.renewal);
        // These three settings make the answer agree with created() in full. Each case then spoils
        // a single part of it, so a rejected reading points to that part.
        f.answer.assignment = OutputAssignment::stereoOutput();
        f.answer.sendNonRoutingChecks = std::vector<std::string>{"Post Fader"};
        f.answer.sendMode = SessionPopulationObservation::HeldSendMode{"post_fader", false, {}};
        c.change(f.answer);
        auto reading = SR::readCreatedSendDestination(f.created(), f.runtime, kRecheckTimings, f.engine());
        // One call even when the reading is rejected, so the rejection comes from the comparison
        // and not from stale evidence.
        ASSERT_EQ(f.calls.size(), 1u);
        EXPECT_TRUE(f.calls[0].read.readSendMode) << "the mode is read with the destination";
        EXPECT_FALSE(f.calls[0].read.scopeAssociation);
        EXPECT_TRUE(f.calls[0].heldStrip);
        EXPECT_FALSE(f.calls[0].heldPair) << "only the strip is bound";
        EXPECT_EQ(reading.has_value(), c.kept);
    }
}

TEST(SendSagaRechecks, EachCompensationHandsTheEngineExactlyItsIntentAndItsReadingBack) {
    struct Case {
        const char* name;
        Evidence kind;
        std::function<AC::CheckedOutputReading(RecheckSim&)> run;
        bool atTheSend; // the call addresses the evidence's send (otherwise ordinal 0)
        // What the engine should find at the slot, and where it should send it. A removal has no
        // destination: it expects Stereo Output and leaves the second value empty.
        std::optional<OutputAssignment> expected, destination;
        // These are filled by position in the table below, so reordering them would silently
        // change what the cases expect.
        bool restoration, inverse, removal, association, modeCensus;
    };
    const std::vector<Case> cases = {
        {"a created send removed", Evidence::created,
         [](RecheckSim& f) { return SR::removeCreatedSend(f.created(), f.runtime, kRecheckTimings, f.engine()); }, true,
         OutputAssignment::stereoOutput(), std::nullopt, false, false, true, false, true},
        {"a removed send restored", Evidence::emptied,
         [](RecheckSim& f) { return SR::restoreRemovedSend(f.removed(), f.runtime, kRecheckTimings, f.engine()); }, false,
         OutputAssignment::busNumber(3), OutputAssignment::busNumber(3), true, false, false, false, false},
        {"a changed send set back", Evidence::sends,
         [](RecheckSim& f) { return SR::restoreChangedOccupiedSend(f.changed(), f.runtime, kRecheckTimings, f.engine()); },
         true, OutputAssignment::busNumber(3), OutputAssignment::busNumber(2), false, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f(c.kind);
        ASSERT_TRUE(f.renewal);
        // control() is called only when the case has a send. In the emptied scene it would record
        // a failure, and the empty slot is addressed as ordinal 0.
        const std::int64_t sendOrdinal = c.atTheSend ? f.control().ordinal : 0;
        // A press the engine could not verify: handed back exactly as the engine answered it.
        f.answer = {};
        // State B with an attempted write is neither a success nor a refusal. It must come back
        // untouched, since replacing it would hide that something may have been pressed.
        f.answer.result = R"({"success":true,"state":"B","reason":"readback_mismatch","write_attempted":true})";
        auto reading = c.run(f);
        EXPECT_EQ(reading.result, f.answer.result);
        ASSERT_EQ(f.calls.size(), 1u);
        const auto& call = f.calls[0];
        EXPECT_EQ(call.read.sendOrdinal, sendOrdinal);
        EXPECT_EQ(call.read.searchMillis, 1500);
        EXPECT_EQ(call.read.pauseMillis, 80);
        EXPECT_EQ(call.read.readSendMode, c.modeCensus);
        // Only setting back a changed send passes the association along; the other two
        // compensations must leave it empty.
        EXPECT_EQ(call.read.scopeAssociation != nullptr, c.association);
        if (c.association) {
            EXPECT_EQ(call.read.scopeAssociation, f.renewal->observation);
        }
        ASSERT_TRUE(call.intent);
        EXPECT_EQ(call.intent->expected, c.expected);
        EXPECT_EQ(call.intent->destination, c.destination);
        // Exactly one of these three is set in each case, and it tells the engine which kind of
        // compensation it is carrying out.
        EXPECT_EQ(call.intent->restoration.has_value(), c.restoration);
        EXPECT_EQ(call.intent->occupiedInverse.has_value(), c.inverse);
        EXPECT_EQ(call.intent->createdRemoval.has_value(), c.removal);
        EXPECT_FALSE(call.intent->creation);
        EXPECT_FALSE(call.intent->modeChange);
        ASSERT_TRUE(call.heldStrip);
        EXPECT_EQ(*call.heldStrip, f.bass());
        EXPECT_TRUE(call.heldPair) << "every compensation binds the pair too";
    }
}

} // namespace
} // namespace corvane::sagarechecktest
