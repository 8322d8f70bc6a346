// The canonical Bus prerequisites of an approved output repair on a simulated Logic Pro: Gtr (selected,
// input "Input 3", output Bus 2) to Bus 5, with Aux 2 and Aux 5 receiving their buses, Keys beside
// them. The census is read from the scene as the census's readers see it, its checked inputs the
// inputs each strip shows; the repair's custody runs on a real registry and cache; the footprint check
// is handed in and answered by the test. Log lines go to standard error, which the tests capture.

#include <algorithm>

#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/SagaJournal.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "SourceRenewal/RenewalFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
namespace SPO = SessionPopulationObservation;
using Pair = ASR::ApprovedRepair::Pair;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;

const std::string kRefused = "Canonical Bus prerequisite refused at ";

// The selection-walk scene with Bass as Gtr, Drums as Aux 2 and Lead as Aux 5.
simlogic::Model busScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return renewaltest::renewalScene([&](simlogic::Model& m) {
        auto route = [&m](const char* from, const char* to, simlogic::TrackType type, const char* input,
                          const char* output) {
            auto* t = m.trackByName(from);
            ASSERT_TRUE(t) << from;
            t->name = to;
            t->type = type;
            m.mixer.routing[t->id].input = input;
            m.mixer.routing[t->id].output = output;
        };
        route("Bass", "Gtr", simlogic::TrackType::audio, "Input 3", "Bus 2");
        route("Drums", "Aux 2", simlogic::TrackType::aux, "Bus 2", "Stereo Output");
        route("Lead", "Aux 5", simlogic::TrackType::aux, "Bus 5", "Stereo Output");
        m.mixer.inputPopup.buses = 8;
        if (change) change(m);
    });
}

// Standard error of one check, with the log at the level LOG_LEVEL names.
class StderrLog {
  public:
    explicit StderrLog(const char* level) {
        Log::setSinkForTesting({});
        Log::overrideConfigurationForTesting(Log::parseLevel(level), false);
        Log::resetRateTableForTesting();
        ::testing::internal::CaptureStderr();
    }
    ~StderrLog() {
        if (!taken_) ::testing::internal::GetCapturedStderr();
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    StderrLog(const StderrLog&) = delete;
    StderrLog& operator=(const StderrLog&) = delete;
    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStderr();
    }

  private:
    bool taken_ = false;
};

std::vector<std::string> linesContaining(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) out.push_back(line);
        start = end + 1;
    }
    return out;
}

struct BusWorld {
    testsupport::GateHoldingRequest request;
    renewaltest::RenewalSim sim;
    std::shared_ptr<StateCache> cache = StateCache::makeDefault([] { return MonotonicInstant{}; }, [] { return Date{}; });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    std::vector<Pair> pairs; // every pair a walk proves, in header order
    std::optional<Pair> gtr;
    std::optional<SPO::Capture> census;
    std::shared_ptr<ASR::ApprovedRepair> repair;
    std::shared_ptr<ReadFocusScope> scope = std::make_shared<ReadFocusScope>();
    // The footprint questions asked, and the answer given.
    std::shared_ptr<std::vector<std::pair<Pair, OutputAssignment>>> footprints =
        std::make_shared<std::vector<std::pair<Pair, OutputAssignment>>>();
    std::shared_ptr<bool> footprintHolds = std::make_shared<bool>(true);

    explicit BusWorld(simlogic::Model m = busScene(), OutputAssignment before = OutputAssignment::busNumber(2),
                      OutputAssignment desired = OutputAssignment::busNumber(5))
        : sim(std::move(m)) {
        auto walk = sim.acquire();
        if (!walk) {
            ADD_FAILURE() << "no association";
            return;
        }
        pairs = walk->observeSelectionPairs(walktest::kHolds, walktest::kNotCancelled, true, {}, std::nullopt,
                                            std::nullopt, std::nullopt, std::chrono::steady_clock::duration::zero(),
                                            [t = sim.sim.time] { return renewaltest::RenewalSim::mixerInstant(t->micros); });
        walk.reset();
        for (const auto& p : pairs)
            if (p.track.header == sim.header("Gtr")) gtr = p;
        if (!gtr) {
            ADD_FAILURE() << "no pair for Gtr among " << pairs.size();
            return;
        }
        census = readCensus();
        if (!census) {
            ADD_FAILURE() << "no census";
            return;
        }
        const auto path = ASR::localFileURLPath(gtr->strip.document);
        EXPECT_TRUE(path) << gtr->strip.document;
        const TargetDescriptor project{0, "", "Song", path.value_or(""), registry->projectEpoch()};
        ASR::CompiledRepairInputs inputs;
        inputs.goals.projectRef = registry->issueReference(TargetKind::project, project, project.fingerprint());
        inputs.goals.document = gtr->strip.document;
        cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Song";
            info.filePath = path;
            state.updateProject(info);
            inputs.capture.projectEpoch = state.projectEpoch;
        });
        inputs.goals.output = ASR::OutputTask{TargetReference{"trk_G"}, TargetReference{"mix_G"}, *gtr, before, desired,
                                              *census, "a"};
        inputs.services = {cache, registry, journal};
        inputs.snapshotProjectEpoch = registry->projectEpoch();
        inputs.idempotencyKey = "repair-1";
        repair = ASR::makeApprovedRepair(std::move(inputs));
        sim.sim.host->tree()->setCallRecording(true);
        sim.clearCounts();
    }

    // Every header and strip as the census's readers see them, every pair held, and the checked input
    // of each strip the input its slot shows.
    std::optional<SPO::Capture> readCensus() {
        auto held = sim.acquire();
        if (!held) return std::nullopt;
        auto tracks = AccessibilityChannel::readHeaderTrackStates(held->headers, held->window, sim.logic, nullptr, true, {}).first;
        auto children = AXLogicProElements::readChildren(held->mixer, sim.logic.ax);
        if (!tracks || !children) return std::nullopt;
        auto items = AXLogicProElements::filterLayoutItems(*children, sim.logic.ax);
        auto strips = AccessibilityChannel::readStripStates(items.items, sim.logic, held->window, held->mixer, true, true, true);
        if (!strips) return std::nullopt;
        SPO::Capture c;
        c.tracks = *tracks;
        c.channelStrips = *strips;
        SPO::FreshPopulation population;
        population.stable = true;
        population.uiEffects.restoration = "restored";
        population.selectionAssociations = pairs;
        for (const auto& strip : c.channelStrips)
            if (strip.physicalBinding && strip.inputObservation && strip.inputObservation->source)
                if (auto checked = parseBusNumberFromLabel(*strip.inputObservation->source))
                    population.checkedInputs.push_back({*strip.physicalBinding, *checked});
        c.freshPopulation = population;
        return c;
    }

    ASR::OutputTask& task() { return *repair->outputTask; }
    ChannelStripState& gtrRecord() {
        for (auto& s : task().capture.channelStrips)
            if (s.physicalBinding == std::optional(gtr->strip)) return s;
        ADD_FAILURE() << "no census record for Gtr";
        return task().capture.channelStrips.front();
    }
    std::vector<SPO::HeldCheckedInput>& checkedInputs() { return task().capture.freshPopulation->checkedInputs; }

    bool check() {
        ASR::ApprovedRepair::BusFootprintCheck footprint = [asked = footprints, holds = footprintHolds](
                                                               const Pair& pair, const OutputAssignment& expected) {
            asked->push_back({pair, expected});
            return *holds;
        };
        return repair->checkCanonicalBusPrerequisites(scope, footprint);
    }

    std::string inputKey(const std::string& track) { return sim.stripKey(track) + "/input"; }
    std::string input(const std::string& track) {
        auto m = sim.model();
        return m.mixer.routing[m.trackByName(track)->id].input.value_or("");
    }
    std::string output(const std::string& track) {
        auto m = sim.model();
        return m.mixer.routing[m.trackByName(track)->id].output.value_or("");
    }
    // The keys of the elements pressed or picked, in order.
    std::vector<std::string> pressed() {
        std::vector<std::string> out;
        for (const auto& call : sim.sim.host->tree()->calls())
            if (call.call == platform::AXCall::performAction && (call.name == "AXPress" || call.name == "AXPick"))
                out.push_back(sim.sim.app().keyOf(call.element).value_or("?"));
        return out;
    }
    bool pickedAMenuLeaf() {
        const auto keys = pressed();
        return std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return k.find("menu") != std::string::npos; });
    }
};

TEST(ApprovedRepairBusPrerequisites, TheSourceAndBothReceiversAreProvenNativelyAndNothingIsPicked) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    const auto before = simlogic::dumpScene(w.sim.model());
    StderrLog log("info");
    EXPECT_TRUE(w.check());
    const auto err = log.take();
    EXPECT_TRUE(linesContaining(err, "Canonical Bus").empty()) << err;
    ASSERT_EQ(w.footprints->size(), 1u);
    EXPECT_TRUE(w.footprints->front().first.strip == w.gtr->strip);
    EXPECT_EQ(w.footprints->front().second, OutputAssignment::busNumber(2)) << "the output before the write";
    // One cancelled pop-up each: Gtr's input, then Aux 2's, then Aux 5's; no leaf chosen.
    EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 2"), w.inputKey("Aux 5")}));
    EXPECT_EQ(simlogic::dumpScene(w.sim.model()), before) << "reads change nothing";
    // The header observation's renewal is the output custody now.
    ASSERT_TRUE(w.repair->outputRenewal);
    EXPECT_TRUE(w.repair->outputRenewal->original == w.gtr->strip);
    EXPECT_FALSE(w.repair->outputRenewal->observedPairs.empty());
    ASSERT_TRUE(w.repair->outputPair);
    EXPECT_TRUE(w.repair->outputPair->strip == w.gtr->strip);
    EXPECT_EQ(w.repair->outputProof, w.repair->outputRenewal->observation);
    EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair()) << "pairs are held for their reads only";
    EXPECT_FALSE(AXMixerStripBinding::heldBinding());

    // Checked again, the held renewal's pairs are searched: no second walk of the headers.
    const auto walked = w.sim.railWrites();
    w.sim.clearCounts();
    EXPECT_TRUE(w.check());
    EXPECT_EQ(w.sim.railWrites(), walked);
    EXPECT_EQ(w.pressed().size(), 3u);
}

TEST(ApprovedRepairBusPrerequisites, AReceiverSetToAnotherBusByHandIsRefusedAndNothingIsPicked) {
    struct Row {
        const char* name;
        bool duringRead; // the edit lands as Aux 5's own pop-up opens, else before the check
        const char* stage;
        const char* receipt;
    };
    const std::vector<Row> rows = {
        {"before the check: no strip receives Bus 5", false, "no_retained_receiver", nullptr},
        {"as its pop-up opens", true, "receiver_checked_read", "Canonical Bus receiver read: assignment_present="},
    };
    for (const auto& row : rows)
        for (const char* level : {"info", "warn"}) {
            SCOPED_TRACE(std::string(row.name) + ", LOG_LEVEL=" + level);
            BusWorld w;
            ASSERT_TRUE(w.repair);
            if (row.duringRead) {
                HandEdit edit;
                edit.kind = HandEdit::Kind::setInput;
                edit.track = "Aux 5";
                edit.text = "Bus 4";
                edit.afterKey = w.inputKey("Aux 5");
                ASSERT_TRUE(w.sim.sim.app().armHandEdit(edit));
            } else {
                w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Aux 5")->id].input = "Bus 4"; });
            }
            StderrLog log(level);
            EXPECT_FALSE(w.check());
            const auto err = log.take();
            const auto refusals = linesContaining(err, kRefused);
            if (std::string(level) == "warn") {
                EXPECT_TRUE(linesContaining(err, "Canonical Bus").empty()) << err;
            } else {
                ASSERT_EQ(refusals.size(), 1u) << err;
                EXPECT_NE(refusals[0].find(kRefused + row.stage), std::string::npos) << refusals[0];
                EXPECT_NE(refusals[0].find("[saga]"), std::string::npos) << refusals[0];
                EXPECT_EQ(linesContaining(err, "Canonical Bus receiver read: ").size(), row.receipt ? 1u : 0u) << err;
            }
            EXPECT_EQ(w.input("Aux 5"), "Bus 4");
            EXPECT_EQ(w.output("Gtr"), "Bus 2");
            EXPECT_FALSE(w.pickedAMenuLeaf()) << ::testing::PrintToString(w.pressed());
        }
}

TEST(ApprovedRepairBusPrerequisites, NothingToProveReadsNothing) {
    struct Row {
        const char* name;
        std::function<void(BusWorld&)> bend;
    };
    const std::vector<Row> rows = {
        {"no output task", [](BusWorld& w) { w.repair->outputTask.reset(); }},
        {"Stereo Output to No Output",
         [](BusWorld& w) {
             w.task().before = OutputAssignment::stereoOutput();
             w.task().desired = OutputAssignment::noOutput();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BusWorld w;
        ASSERT_TRUE(w.repair);
        row.bend(w);
        StderrLog log("info");
        EXPECT_TRUE(w.check());
        EXPECT_TRUE(linesContaining(log.take(), "Canonical Bus").empty());
        EXPECT_TRUE(w.footprints->empty());
        EXPECT_EQ(w.sim.sim.host->tree()->calls().size(), 0u) << "not one interface call";
    }
}

TEST(ApprovedRepairBusPrerequisites, EachSourceFactBentAloneRefusesAtItsStage) {
    struct Row {
        const char* name;
        std::function<void(BusWorld&)> bend;
        const char* stage;
        std::size_t presses = 0; // the source's own input read presses once
        const char* receipt = nullptr;
    };
    const std::vector<Row> rows = {
        {"the footprint moved", [](BusWorld& w) { *w.footprintHolds = false; }, "entry_footprint"},
        {"the source already shows the desired Bus, nothing attempted",
         [](BusWorld& w) { w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 5"; }); },
         "entry_footprint"},
        {"the source shows another Bus",
         [](BusWorld& w) { w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 3"; }); },
         "entry_footprint"},
        {"an output label outside the known ones",
         [](BusWorld& w) { w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 300"; }); },
         "entry_footprint"},
        {"no census record for the source", [](BusWorld& w) { w.gtrRecord().physicalBinding.reset(); }, "entry_footprint"},
        {"no input observation in the census", [](BusWorld& w) { w.gtrRecord().inputObservation.reset(); }, "entry_footprint"},
        {"an unreadable input observation",
         [](BusWorld& w) { w.gtrRecord().inputObservation->state = InputSlotObservationState::unreadable; }, "entry_footprint"},
        {"two checked inputs on the source",
         [](BusWorld& w) { w.checkedInputs().push_back({w.gtr->strip, InputAssignment::physical({3})}); },
         "source_checked_baseline"},
        {"a checked Bus input on the source",
         [](BusWorld& w) {
             for (auto& i : w.checkedInputs())
                 if (i.receiver == w.gtr->strip) i.assignment = InputAssignment::bus(7);
         },
         "source_checked_baseline"},
        {"no input slot binding in the census", [](BusWorld& w) { w.gtrRecord().inputSlotBinding.reset(); },
         "source_checked_baseline"},
        {"a census source text in another letter case",
         [](BusWorld& w) { w.gtrRecord().inputSlotBinding->source = "input 3"; }, "source_native_slot"},
        {"another input control in the census",
         [](BusWorld& w) { w.gtrRecord().inputSlotBinding->control = w.gtr->strip.strip; }, "source_native_slot"},
        {"another physical input checked in the census",
         [](BusWorld& w) {
             for (auto& i : w.checkedInputs())
                 if (i.receiver == w.gtr->strip) i.assignment = InputAssignment::physical({4});
         },
         "source_checked_read", 1, "Canonical Bus input read: assignment_present=true,slot_present=true,renewed=false"},
        {"a census that saw no input slot", [](BusWorld& w) { w.gtrRecord().inputObservation->state = InputSlotObservationState::noSlot; },
         "source_absence"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BusWorld w;
        ASSERT_TRUE(w.repair);
        row.bend(w);
        w.sim.clearCounts();
        StderrLog log("info");
        EXPECT_FALSE(w.check());
        const auto err = log.take();
        const auto refusals = linesContaining(err, kRefused);
        ASSERT_EQ(refusals.size(), 1u) << err;
        EXPECT_NE(refusals[0].find(kRefused + row.stage), std::string::npos) << refusals[0];
        if (row.receipt) {
            EXPECT_EQ(linesContaining(err, row.receipt).size(), 1u) << err;
        } else {
            EXPECT_TRUE(linesContaining(err, "Canonical Bus input read: ").empty()) << err;
        }
        EXPECT_EQ(w.pressed().size(), row.presses) << ::testing::PrintToString(w.pressed());
        EXPECT_FALSE(w.repair->outputRenewal) << "nothing adopted";
    }
}

TEST(ApprovedRepairBusPrerequisites, TheDesiredOutputIsAcceptedOnceTheWriteWasAttempted) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 5"; });
    w.repair->outputAttempted = true;
    EXPECT_TRUE(w.check());
    ASSERT_EQ(w.footprints->size(), 1u);
    EXPECT_EQ(w.footprints->front().second, OutputAssignment::busNumber(5));
}

TEST(ApprovedRepairBusPrerequisites, OneBusProvesOneReceiver) {
    BusWorld w(busScene(), OutputAssignment::busNumber(2), OutputAssignment::busNumber(2));
    ASSERT_TRUE(w.repair);
    EXPECT_TRUE(w.check());
    EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 2")}));
}

TEST(ApprovedRepairBusPrerequisites, OnlyAnObservedPairOfAnotherTrackOnAStripOfItsOwnCanReceive) {
    struct Row {
        const char* name;
        std::function<std::vector<Pair>(BusWorld&, const Pair& aux2, const Pair& aux5)> observed;
        bool holds;
    };
    auto pairOf = [](BusWorld& w, const std::string& name) {
        for (const auto& p : w.pairs)
            if (p.track.header == w.sim.header(name)) return p;
        ADD_FAILURE() << "no pair for " << name;
        return w.pairs.front();
    };
    const std::vector<Row> rows = {
        {"the observed pairs as walked", [](BusWorld& w, const Pair&, const Pair&) { return w.pairs; }, true},
        {"the receivers alone", [](BusWorld&, const Pair& a, const Pair& b) { return std::vector<Pair>{a, b}; }, true},
        {"each receiver's strip observed twice",
         [](BusWorld&, const Pair& a, const Pair& b) { return std::vector<Pair>{a, a, b, b}; }, false},
        {"the source's track on the receivers' strips",
         [](BusWorld& w, const Pair& a, const Pair& b) {
             Pair first = a, second = b;
             first.track = second.track = w.gtr->track;
             return std::vector<Pair>{first, second};
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BusWorld w;
        ASSERT_TRUE(w.repair);
        ASSERT_TRUE(w.check()) << "the header observation's renewal adopted";
        ASSERT_TRUE(w.repair->outputRenewal);
        w.repair->outputRenewal->observedPairs = row.observed(w, pairOf(w, "Aux 2"), pairOf(w, "Aux 5"));
        w.sim.clearCounts();
        StderrLog log("info");
        EXPECT_EQ(w.check(), row.holds);
        const auto refusals = linesContaining(log.take(), kRefused);
        if (row.holds) {
            EXPECT_TRUE(refusals.empty());
            EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 2"), w.inputKey("Aux 5")}));
        } else {
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_NE(refusals[0].find(kRefused + "no_retained_receiver"), std::string::npos) << refusals[0];
            EXPECT_EQ(w.pressed(), std::vector<std::string>{w.inputKey("Gtr")}) << "no receiver was read";
        }
    }
}

} // namespace
} // namespace corvane::testing

namespace corvane::testing {
namespace {

// The repair's own checks, as the canonical output reading is handed them, run the prerequisites over
// the repair's real footprint check. This world's repair is made by hand, not planned, so that real
// check refuses where the test's own always-holding hook would pass: the refusal at the first stage
// shows which check the binding reached.
TEST(ApprovedRepairBusPrerequisites, TheRepairsOwnChecksReachTheRealFootprintCheck) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    ASSERT_TRUE(w.check()) << "with the test's footprint hook the prerequisites hold";
    w.footprints->clear();
    auto own = w.repair->ownCanonicalOutputChecks();
    ASSERT_TRUE(own.checkProtectedFootprint);
    ASSERT_TRUE(own.checkCanonicalBusPrerequisites);
    EXPECT_EQ(own.checkProtectedFootprint(*w.gtr, OutputAssignment::busNumber(2)),
              w.repair->checkProtectedFootprint(*w.gtr, OutputAssignment::busNumber(2)));
    StderrLog log("info");
    EXPECT_FALSE(own.checkCanonicalBusPrerequisites(w.scope));
    const auto err = log.take();
    const auto refusals = linesContaining(err, kRefused);
    ASSERT_EQ(refusals.size(), 1u) << err;
    EXPECT_NE(refusals[0].find(kRefused + "entry_footprint"), std::string::npos) << refusals[0];
    EXPECT_TRUE(w.footprints->empty()) << "the test's footprint hook is not the one bound";
    EXPECT_EQ(w.output("Gtr"), "Bus 2");
}

} // namespace
} // namespace corvane::testing
