// The send sagas' re-reads and compensation re-checks as components: the evidence is a fake
// observation over the simulated Src strip (its currency a switch), the engine a recording stand-in
// that answers a given reading. Each call proves its evidence before the one engine call, binds the
// evidence's strip (and pair) for it only, and hands the engine exactly its intent.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/Mixer/SendSagaRechecks.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

namespace SR = SendSagaRechecks;
using Renewal = AC::OriginalHeaderSourceRenewal;

const std::vector<int> kRecheckTimings{1500, 1000, 2000, 80};

// What the stand-in engine saw on its one call.
struct EngineCall {
    AC::RoutingPopupRead read;
    std::optional<AC::SendReplacement> intent;
    std::optional<AXMixerStripBinding::Binding> heldStrip;
    std::optional<AXMixerStripBinding::HeldPair> heldPair;
    bool helpReadAdmitted = false; // an AXHelp read asked the bound guard during the call
};

struct RecheckSim : PopupSim {
    std::shared_ptr<bool> current = std::make_shared<bool>(true); // the evidence's currency
    std::shared_ptr<AC::HeldSelectionAssociation> association = std::make_shared<AC::HeldSelectionAssociation>();
    std::shared_ptr<const Renewal> renewal;
    AXLogicProElements::AssignedSendMenuControl control;
    std::vector<EngineCall> calls;
    AC::CheckedOutputReading answer;             // what the engine answers
    std::function<void(const AC::RoutingPopupRead&)> during; // what happens while it runs
    bool probeHelpRead = false; // the engine asks the bound guard once (a refusal latches)

    RecheckSim() {
        s.app().mutate([](simlogic::Model& m) {
            m.mixer.slots[m.tracks[0].id].sends = {simlogic::SimSend{"Bus 3", 91, "-6.0", false},
                                                   simlogic::SimSend{"Bus 4", 40, "-20.0", false}};
        });
        auto shape = std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(false, std::vector<AXElement>{});
        AXTrackBinding::Binding track(source.window, AXElement(), source.document, AXLogicProElements::Runtime{}, nullptr, shape);
        AC::HeldSelectionAssociation::Pair pair{track, source, "held_exclusive_selection_focus"};
        renewal = std::make_shared<const Renewal>(Renewal{pair, 0, source, track, association, {pair}});
        control = AXLogicProElements::assignedSendControl(source.strip, 1, s.logic->ax).value_or(control);
        EXPECT_EQ(control.ordinal, 1);
        // The saga's selection association is what lets the census read AXHelp under the restored read's
        // guard; these fakes hold none, so the runtime admits AXHelp reads itself (the rule is shown
        // on its own below, and a lost association refusing the census in the first table).
        s.logic->ax.helpReadsAreGuarded = true;
        answer.result = R"({"success":true,"state":"A","popup_menu_state":"closed","focus_restoration":"restored"})";
        answer.assignment = OutputAssignment::busNumber(3);
        answer.sendNonRoutingChecks = std::vector<std::string>{"Post Pan"};
    }

    SR::SendEngine engine() {
        return [this](const AC::RoutingPopupRead& read, const std::optional<AC::SendReplacement>& intent) {
            auto guard = AXHelpers::currentHelpReadGuard();
            if (during) during(read);
            calls.push_back({read, intent, AXMixerStripBinding::heldBinding(), AXMixerStripBinding::heldSelectionPair(),
                             probeHelpRead && guard && guard->admitHelpRead(false)});
            return answer;
        };
    }
    std::function<bool(const AXLogicProElements::Runtime&)> currency() {
        return [c = current](const AXLogicProElements::Runtime&) { return *c; };
    }
    std::function<bool(const AXLogicProElements::Runtime&, const std::optional<AXElement>&)> menuCurrency() {
        return [c = current](const AXLogicProElements::Runtime&, const std::optional<AXElement>&) { return *c; };
    }
    RestoredSendObservation restored() { return {renewal, control, {}, currency()}; }
    AC::ChangedSendObservation changed() {
        AC::ChangedSendObservation o{source, control, {"Post Pan"}, menuCurrency()};
        o.source = renewal;
        o.checkedBefore = OutputAssignment::busNumber(2);
        o.checkedAfter = OutputAssignment::busNumber(3);
        return o;
    }
    AC::CreatedSendObservation created() {
        AC::CreatedSendObservation o{source, control, {"Post Pan"}, {AC::SendMode::postPan, false, {}}, menuCurrency()};
        o.source = renewal;
        return o;
    }
    AC::RemovedSendObservation removed() {
        AC::RemovedSendObservation o{{}, {"Post Pan"}};
        o.source = renewal;
        o.checkedDestination = OutputAssignment::busNumber(3);
        o.isCurrent = currency();
        return o;
    }
};

json recheckBody(const AC::CheckedOutputReading& reading) { return json::parse(reading.result, nullptr, false); }

void expectRefusal(const AC::CheckedOutputReading& reading, const std::string& code, const std::string& hint) {
    auto body = recheckBody(reading);
    EXPECT_EQ(body.value("state", ""), "C") << reading.result;
    EXPECT_EQ(body.value("error", ""), code) << reading.result;
    EXPECT_EQ(body.value("hint", ""), hint) << reading.result;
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

TEST(SendSagaRechecks, EvidenceNoLongerCurrentIsRefusedWithItsTextBeforeTheEngineRuns) {
    struct Case {
        const char* name;
        std::function<AC::CheckedOutputReading(RecheckSim&)> run;
        std::string code;
        std::string hint;
    };
    const std::string restoredText = "The exact restored source and occupied send control are no longer current.";
    const std::vector<Case> cases = {
        {"a restored read expecting another strip",
         [](RecheckSim& f) {
             return SR::readRestoredSendDestination(f.restored(), f.s.bind("Aux A"), f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a restored send no longer current",
         [](RecheckSim& f) {
             *f.current = false;
             return SR::readRestoredSendDestination(f.restored(), f.source, f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a restored strip whose census cannot be read",
         [](RecheckSim& f) {
             auto bare = std::make_shared<Renewal>(*f.renewal);
             bare->pair.strip.strip = AXElement();
             f.renewal = bare;
             return SR::readRestoredSendDestination(f.restored(), f.source, f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a restored read whose association is lost, AXHelp unguarded: no census",
         [](RecheckSim& f) {
             f.s.logic->ax.helpReadsAreGuarded = false;
             return SR::readRestoredSendDestination(f.restored(), f.source, f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_target_reference", restoredText},
        {"a changed send changed again",
         [](RecheckSim& f) {
             *f.current = false;
             return SR::readChangedSendDestination(f.changed(), f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_target_reference", "The exact changed source and occupied send control are no longer current."},
        {"a created send no longer as created, compensated",
         [](RecheckSim& f) {
             *f.current = false;
             return SR::removeCreatedSend(f.created(), f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_snapshot", "The exact created Send is no longer owned."},
        {"a removed send's slot filled again, compensated",
         [](RecheckSim& f) {
             *f.current = false;
             return SR::restoreRemovedSend(f.removed(), f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_target_reference", "The original request's removed-send empty binding is no longer current."},
        {"a changed send changed again, compensated",
         [](RecheckSim& f) {
             *f.current = false;
             return SR::restoreChangedOccupiedSend(f.changed(), f.s.logic, kRecheckTimings, f.engine());
         },
         "stale_target_reference", "The exact changed occupied send is no longer owned."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f;
        const auto actions = f.actions();
        expectRefusal(c.run(f), c.code, c.hint);
        EXPECT_TRUE(f.calls.empty()) << "the engine never runs";
        EXPECT_EQ(f.actions(), actions) << "nothing pressed";
    }
    RecheckSim f;
    *f.current = false;
    EXPECT_FALSE(SR::readCreatedSendDestination(f.created(), f.s.logic, kRecheckTimings, f.engine()));
    EXPECT_TRUE(f.calls.empty());
}

TEST(SendSagaRechecks, AReadPassesOnlyWhileItsEvidenceAndCensusHoldAfterIt) {
    struct Case {
        const char* name;
        std::function<void(RecheckSim&)> during; // while the engine runs
        bool engineRefuses;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, false, true},
        {"the engine refuses, the evidence holding", {}, true, true},
        {"another send's level moved during the read",
         [](RecheckSim& f) { f.s.app().mutate([](simlogic::Model& m) { m.mixer.slots[m.tracks[0].id].sends[1]->level = 41; }); },
         false, false},
        {"another send bypassed during the read",
         [](RecheckSim& f) { f.s.app().mutate([](simlogic::Model& m) { m.mixer.slots[m.tracks[0].id].sends[1]->bypassed = true; }); },
         false, false},
        {"the evidence lost during the read", [](RecheckSim& f) { *f.current = false; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f;
        if (c.during) f.during = [&f, &c](const AC::RoutingPopupRead&) { c.during(f); };
        if (c.engineRefuses) {
            f.answer = {};
            f.answer.result = R"({"success":false,"state":"C","error":"unsupported_state","popup_menu_state":"closed"})";
        }
        auto reading = SR::readRestoredSendDestination(f.restored(), f.source, f.s.logic, kRecheckTimings, f.engine());
        ASSERT_EQ(f.calls.size(), 1u) << reading.result;
        const auto& call = f.calls[0];
        EXPECT_EQ(call.read.sendOrdinal, 1);
        EXPECT_FALSE(call.read.notASend);
        EXPECT_FALSE(call.read.readSendMode);
        EXPECT_EQ(call.read.operation, "mixer.get_send_destination_verified");
        EXPECT_EQ(call.read.scopeAssociation, f.association);
        EXPECT_FALSE(call.intent) << "a read carries no send intent";
        ASSERT_TRUE(call.heldStrip);
        EXPECT_EQ(*call.heldStrip, f.source);
        ASSERT_TRUE(call.heldPair);
        EXPECT_EQ(call.heldPair->strip, f.source);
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
    RecheckSim f;
    f.probeHelpRead = true;
    // No focus proof installed and an association that holds nothing: the guard refuses.
    (void)SR::readRestoredSendDestination(f.restored(), f.source, f.s.logic, kRecheckTimings, f.engine());
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_FALSE(f.calls[0].helpReadAdmitted);
    // The engine's pop-up focus proof, installed through the read's callback, lets AXHelp reads go on.
    RecheckSim g;
    g.probeHelpRead = true;
    g.during = [](const AC::RoutingPopupRead& read) { read.registerRoutingPopupFocus([] { return true; }); };
    (void)SR::readRestoredSendDestination(g.restored(), g.source, g.s.logic, kRecheckTimings, g.engine());
    ASSERT_EQ(g.calls.size(), 1u);
    EXPECT_TRUE(g.calls[0].helpReadAdmitted);
}

TEST(SendSagaRechecks, TheHelpReadStopRuleAsksTheOuterGuardFirst) {
    ReadFocusScope holding;
    holding.setRoutingPopupFocus([] { return true; });
    ReadFocusScope empty;
    auto calls = std::make_shared<int>(0);
    auto refusedOuter = std::make_shared<AXHelpers::HelpReadGuard>([calls] { ++*calls; return true; }, true);
    ASSERT_FALSE(refusedOuter->admitHelpRead(false)); // latched
    const int before = *calls;
    EXPECT_TRUE(SR::restoredSendHelpReadStop(refusedOuter, holding, nullptr));
    EXPECT_EQ(*calls, before) << "a refused outer guard is not asked again";

    auto stopping = std::make_shared<AXHelpers::HelpReadGuard>([] { return true; }, true);
    EXPECT_TRUE(SR::restoredSendHelpReadStop(stopping, holding, nullptr));
    EXPECT_TRUE(stopping->refused()) << "and stays refused";

    auto allowingNone = std::make_shared<AXHelpers::HelpReadGuard>([] { return false; }, false);
    EXPECT_TRUE(SR::restoredSendHelpReadStop(allowingNone, holding, nullptr));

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
        f.answer.sendNonRoutingChecks = c.titles;
        if (c.innerRefused) {
            // The strip's census cannot be read: the inner read refuses before the engine runs.
            auto bare = std::make_shared<Renewal>(*f.renewal);
            bare->pair.strip.strip = AXElement();
            f.renewal = bare;
        }
        auto reading = SR::readChangedSendDestination(f.changed(), f.s.logic, kRecheckTimings, f.engine());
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
        {"post fader", [](AC::CheckedOutputReading& r) { r.sendMode->mode = "post_fader"; }, false},
        {"Independent Pan on", [](AC::CheckedOutputReading& r) { r.sendMode->independentPan = true; }, false},
        {"other checks", [](AC::CheckedOutputReading& r) { r.sendNonRoutingChecks = std::vector<std::string>{"Pre Fader"}; },
         false},
        {"no mode read", [](AC::CheckedOutputReading& r) { r.sendMode.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f;
        f.answer.assignment = OutputAssignment::stereoOutput();
        f.answer.sendMode = SessionPopulationObservation::HeldSendMode{"post_pan", false, {}};
        c.change(f.answer);
        auto reading = SR::readCreatedSendDestination(f.created(), f.s.logic, kRecheckTimings, f.engine());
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
        std::function<AC::CheckedOutputReading(RecheckSim&)> run;
        std::int64_t ordinal;
        std::optional<OutputAssignment> expected, destination;
        bool restoration, inverse, removal, association, modeCensus;
    };
    const std::vector<Case> cases = {
        {"a created send removed",
         [](RecheckSim& f) { return SR::removeCreatedSend(f.created(), f.s.logic, kRecheckTimings, f.engine()); }, 1,
         OutputAssignment::stereoOutput(), std::nullopt, false, false, true, false, true},
        {"a removed send restored",
         [](RecheckSim& f) { return SR::restoreRemovedSend(f.removed(), f.s.logic, kRecheckTimings, f.engine()); }, 0,
         OutputAssignment::busNumber(3), OutputAssignment::busNumber(3), true, false, false, false, false},
        {"a changed send set back",
         [](RecheckSim& f) { return SR::restoreChangedOccupiedSend(f.changed(), f.s.logic, kRecheckTimings, f.engine()); },
         1, OutputAssignment::busNumber(3), OutputAssignment::busNumber(2), false, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecheckSim f;
        // A press the engine could not verify: handed back exactly as the engine answered it.
        f.answer = {};
        f.answer.result = R"({"success":true,"state":"B","reason":"readback_mismatch","write_attempted":true})";
        auto reading = c.run(f);
        EXPECT_EQ(reading.result, f.answer.result);
        ASSERT_EQ(f.calls.size(), 1u);
        const auto& call = f.calls[0];
        EXPECT_EQ(call.read.sendOrdinal, c.ordinal);
        EXPECT_EQ(call.read.searchMillis, 1500);
        EXPECT_EQ(call.read.pauseMillis, 80);
        EXPECT_EQ(call.read.readSendMode, c.modeCensus);
        EXPECT_EQ(call.read.scopeAssociation != nullptr, c.association);
        ASSERT_TRUE(call.intent);
        EXPECT_EQ(call.intent->expected, c.expected);
        EXPECT_EQ(call.intent->destination, c.destination);
        EXPECT_EQ(call.intent->restoration.has_value(), c.restoration);
        EXPECT_EQ(call.intent->occupiedInverse.has_value(), c.inverse);
        EXPECT_EQ(call.intent->createdRemoval.has_value(), c.removal);
        EXPECT_FALSE(call.intent->creation);
        EXPECT_FALSE(call.intent->modeChange);
        ASSERT_TRUE(call.heldStrip);
        EXPECT_EQ(*call.heldStrip, f.source);
        EXPECT_TRUE(call.heldPair) << "every compensation binds the pair too";
    }
}

} // namespace
} // namespace corvane::mixertest
