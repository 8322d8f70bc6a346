// The approved repair's canonical output reading on a simulated Logic Pro: Bass, the selected track,
// paired with its strip by a navigating census, its output Bus 2 (an output goal to Bus 5) in a Mixer
// whose own viewport is shown. The reading's answer, the proof and baseline it keeps in the repair,
// the one viewport recovery, and the refusal line logged only for a Bus output goal. The protected
// footprint check and the canonical Bus prerequisites are the repair's own, handed in: here the
// footprint stands in by the viewport alone (peer read-backs count as lost while the Mixer is not
// scrolled where the baseline has it) and the prerequisites answer as a test says.

#include "Sagas/TrackOrderRig.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "Support/GateHoldingRequest.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::testing::trackorder {
namespace {

using Checks = ASR::ApprovedRepair::CanonicalOutputChecks;
using Pair = ASR::ApprovedRepair::Pair;

constexpr double kBaselineH = 0.25, kBaselineV = 0.5;

struct CanonicalWorld {
    LogCapture log;
    TrackOrderRig rig;
    std::optional<testsupport::GateHoldingRequest> request;
    std::shared_ptr<ASR::ApprovedRepair> repair;
    std::optional<Pair> pair;
    // What the handed-in checks were asked: the footprint's pair and expected output, and how often
    // the prerequisites ran.
    std::vector<std::pair<Pair, OutputAssignment>> footprints;
    int prerequisites = 0;
    bool prerequisitesHold = true;
    // Runs before the footprint judges, on the call it names (1 for the first).
    std::function<void(int)> beforeFootprint;

    CanonicalWorld(const std::string& output, OutputAssignment before, OutputAssignment desired)
        : rig(
              [&](simlogic::Model& m) {
                  freshcensus::associationCaptureScene(m);
                  m.mixer.viewport.enabled = true;
                  m.mixer.viewport.horizontal = kBaselineH;
                  m.mixer.viewport.vertical = kBaselineV;
                  m.mixer.routing[m.trackByName("Bass")->id].output = output;
              },
              assoctest::heldScene()) {
        rig.request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations};
        if (!rig.take()) {
            ADD_FAILURE() << "no census";
            return;
        }
        const auto& capture = *rig.capture;
        for (const auto& track : capture.tracks)
            for (const auto& p : capture.freshPopulation->selectionAssociations)
                if (track.name == "Bass" && track.physicalBinding && p.track.header == track.physicalBinding->header)
                    pair = p;
        if (!pair) {
            ADD_FAILURE() << "Bass is not paired with its strip";
            return;
        }
        ASR::CompiledRepairInputs inputs;
        rig.cache->isolated([&](StateCache::Isolated& state) {
            state.updateProject(capture.project);
            inputs.capture.projectEpoch = state.projectEpoch;
        });
        inputs.goals.projectRef = TargetReference{rig.projectRef()};
        inputs.goals.document = pair->track.document;
        inputs.goals.output = ASR::OutputTask{TargetReference{rig.reference("Bass")}, TargetReference{"mix_source"},
                                              *pair, before, desired, capture, "a"};
        inputs.services = {rig.cache, rig.registry, rig.journal};
        inputs.snapshotProjectEpoch = rig.registry->projectEpoch();
        inputs.idempotencyKey = "repair-1";
        repair = ASR::makeApprovedRepair(std::move(inputs));
        request.emplace();
        rig.census.sim.host->tree()->setCallRecording(true);
    }

    Checks checks() {
        Checks c;
        c.checkProtectedFootprint = [this](const Pair& p, const OutputAssignment& expected) {
            footprints.emplace_back(p, expected);
            if (beforeFootprint) beforeFootprint(static_cast<int>(footprints.size()));
            const auto viewport = rig.census.model().mixer.viewport;
            const bool inPlace = viewport.horizontal == kBaselineH && viewport.vertical == kBaselineV;
            repair->outputPeerReadbackUnavailable = !inPlace;
            return inPlace;
        };
        c.checkCanonicalBusPrerequisites = [this](const std::shared_ptr<ReadFocusScope>& scope) {
            ++prerequisites;
            EXPECT_TRUE(scope) << "the prerequisites get the reading's scope";
            return prerequisitesHold;
        };
        return c;
    }
    std::optional<OutputAssignment> read() { return repair->readCanonicalOutput(checks()); }
    void scrollAway() {
        rig.census.mutate([](simlogic::Model& m) {
            m.mixer.viewport.horizontal = 1.0;
            m.mixer.viewport.vertical = 0.0;
        });
    }
    std::size_t lines(const std::string& text) const {
        std::lock_guard<std::mutex> g(*log.lock);
        return static_cast<std::size_t>(std::count_if(log.lines->begin(), log.lines->end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    // Presses of the Mixer's own View button: two for one restoration (Scroll To Outputs, then Audio).
    std::size_t viewPresses() {
        const auto view = rig.census.sim.app().element("mixer/view");
        std::size_t n = 0;
        for (const auto& call : rig.census.sim.host->tree()->calls())
            if (call.call == platform::AXCall::performAction && view && call.element == *view) ++n;
        return n;
    }
    std::string logText() const {
        std::lock_guard<std::mutex> g(*log.lock);
        std::string out;
        for (const auto& line : *log.lines) out += line + "\n";
        return out;
    }
    // The text after `prefix` on the one line that holds it.
    std::optional<std::string> after(const std::string& prefix) const {
        std::lock_guard<std::mutex> g(*log.lock);
        for (const auto& line : *log.lines)
            if (auto at = line.find(prefix); at != std::string::npos) return line.substr(at + prefix.size());
        return std::nullopt;
    }
};

const std::string kBaselineLine = "Canonical output restoration baseline retained: first_x=";
const std::string kRefusal = "Canonical Bus output reading refused at ";

TEST(ApprovedRepairCanonicalOutput, TheCapturedBusIsReadWithAFreshProofAndTheBaselineTakenOnce) {
    CanonicalWorld w("Bus 2", OutputAssignment::busNumber(2), OutputAssignment::busNumber(5));
    ASSERT_TRUE(w.repair);
    const auto answer = w.read();
    ASSERT_TRUE(answer) << w.rig.census.dump();
    EXPECT_EQ(answer->canonicalText(), "bus:2");
    ASSERT_TRUE(w.repair->outputProof);
    EXPECT_EQ(w.repair->outputProof->headers[w.repair->outputProof->originalIndex], w.pair->track.header);
    EXPECT_TRUE(w.repair->outputGeometrySampled);
    ASSERT_TRUE(w.repair->outputOriginalMixerGeometry);
    ASSERT_FALSE(w.repair->outputOriginalMixerGeometry->frames.empty());
    const auto& first = w.repair->outputOriginalMixerGeometry->frames.front();
    EXPECT_EQ(w.lines(kBaselineLine), 1u);
    // The first strip's left edge, as the shortest decimal text of a double.
    const auto firstX = w.after(kBaselineLine);
    ASSERT_TRUE(firstX);
    EXPECT_NE(firstX->find('.'), std::string::npos) << *firstX;
    EXPECT_EQ(std::stod(*firstX), first.origin.x) << *firstX;
    EXPECT_EQ(w.prerequisites, 1);
    ASSERT_EQ(w.footprints.size(), 1u);
    EXPECT_TRUE(w.footprints[0].first.strip.equals(w.pair->strip));
    EXPECT_EQ(w.footprints[0].second.canonicalText(), "bus:2");
    EXPECT_EQ(w.lines(kRefusal), 0u);
    EXPECT_EQ(w.viewPresses(), 0u);

    // A second reading keeps the stored baseline and logs it no more, with a proof of its own.
    const auto earlierProof = w.repair->outputProof;
    const auto baseline = *w.repair->outputOriginalMixerGeometry;
    EXPECT_TRUE(w.read());
    EXPECT_NE(w.repair->outputProof, earlierProof);
    EXPECT_TRUE(w.repair->outputOriginalMixerGeometry->hasSameViewport(baseline));
    EXPECT_EQ(w.lines(kBaselineLine), 1u);
}

TEST(ApprovedRepairCanonicalOutput, APeerReadbackLostToTheViewportGetsOneRecovery) {
    CanonicalWorld w("Bus 2", OutputAssignment::busNumber(2), OutputAssignment::busNumber(5));
    ASSERT_TRUE(w.repair);
    ASSERT_TRUE(w.read());
    // The Mixer scrolls the source out of view while the second reading's pop-up is open.
    w.beforeFootprint = [&w](int call) {
        if (call == 2) w.scrollAway();
    };
    const auto answer = w.read();
    ASSERT_TRUE(answer) << w.logText();
    EXPECT_EQ(answer->canonicalText(), "bus:2");
    EXPECT_EQ(w.viewPresses(), 2u) << "one restoration: Scroll To Outputs, then Audio";
    EXPECT_EQ(w.rig.census.model().mixer.viewport.horizontal, kBaselineH);
    EXPECT_EQ(w.rig.census.model().mixer.viewport.vertical, kBaselineV);
    EXPECT_EQ(w.footprints.size(), 3u) << "the first reading, then before and after the recovery";
    EXPECT_EQ(w.lines(kBaselineLine), 1u);
    EXPECT_EQ(w.lines(kRefusal), 0u);
}

TEST(ApprovedRepairCanonicalOutput, ScrolledAwayAgainAfterTheRecoveryIsRefusedWithoutASecond) {
    CanonicalWorld w("Bus 2", OutputAssignment::busNumber(2), OutputAssignment::busNumber(5));
    ASSERT_TRUE(w.repair);
    ASSERT_TRUE(w.read());
    w.beforeFootprint = [&w](int call) {
        if (call == 2 || call == 3) w.scrollAway();
    };
    EXPECT_FALSE(w.read());
    EXPECT_EQ(w.viewPresses(), 2u) << "no second recovery";
    EXPECT_EQ(w.lines(kRefusal + "checked_output_after_recovery"), 1u);
    EXPECT_EQ(w.lines(kRefusal), 1u);
    EXPECT_TRUE(w.repair->outputProof) << "the proof stays after a refusal";
}

TEST(ApprovedRepairCanonicalOutput, AStereoOutputGoalTakesNoBaselineAndRefusesSilently) {
    CanonicalWorld w("Stereo Output", OutputAssignment::stereoOutput(), OutputAssignment::noOutput());
    ASSERT_TRUE(w.repair);
    const auto answer = w.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->canonicalText(), "stereo_output");
    EXPECT_EQ(w.prerequisites, 0) << "no Bus named: no prerequisites";
    EXPECT_FALSE(w.repair->outputGeometrySampled);
    EXPECT_FALSE(w.repair->outputOriginalMixerGeometry);
    w.beforeFootprint = [&w](int call) {
        if (call == 2) w.scrollAway();
    };
    EXPECT_FALSE(w.read()) << "no baseline to recover to";
    EXPECT_EQ(w.viewPresses(), 0u);
    EXPECT_EQ(w.lines("Canonical"), 0u) << "nothing logged for a goal whose before is not a Bus";
}

TEST(ApprovedRepairCanonicalOutput, EachRefusalLogsItsStageForABusGoal) {
    struct Row {
        const char* name;
        const char* output;
        std::function<void(CanonicalWorld&)> bend;
        const char* stage; // nullptr: accepted
    };
    const std::vector<Row> rows = {
        {"the desired output before the write was attempted", "Bus 5", {}, "checked_output_and_footprint"},
        {"the desired output once the write was attempted", "Bus 5",
         [](CanonicalWorld& w) { w.repair->outputAttempted = true; }, nullptr},
        {"the captured output once the write was attempted", "Bus 2",
         [](CanonicalWorld& w) { w.repair->outputAttempted = true; }, nullptr},
        {"another output", "Bus 3", {}, "checked_output_and_footprint"},
        {"the reference names another track", "Bus 2",
         [](CanonicalWorld& w) { w.repair->outputTask->reference = TargetReference{w.rig.reference("Keys")}; },
         "initial_context"},
        {"another document", "Bus 2",
         [](CanonicalWorld& w) { w.repair->document = "file:///home/user/Music/Other.logicx"; }, "initial_context"},
        {"the prerequisites refuse", "Bus 2", [](CanonicalWorld& w) { w.prerequisitesHold = false; },
         "input_prerequisites"},
        {"peer read-backs lost with no baseline taken", "Bus 2",
         [](CanonicalWorld& w) {
             w.scrollAway();
             w.repair->outputGeometrySampled = true; // the baseline was never read
         },
         "unavailable_peer_recovery"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CanonicalWorld w(row.output, OutputAssignment::busNumber(2), OutputAssignment::busNumber(5));
        ASSERT_TRUE(w.repair);
        if (row.bend) row.bend(w);
        const auto answer = w.read();
        EXPECT_EQ(answer.has_value(), row.stage == nullptr);
        if (row.stage) {
            EXPECT_EQ(w.lines(kRefusal + row.stage), 1u);
            EXPECT_EQ(w.lines(kRefusal), 1u);
        } else {
            EXPECT_EQ(answer->canonicalText(), std::string("bus:") + std::string(row.output).substr(4));
            EXPECT_EQ(w.lines(kRefusal), 0u);
        }
        if (std::string(row.stage ? row.stage : "") == "input_prerequisites") {
            EXPECT_TRUE(w.footprints.empty()) << "no checked read after the prerequisites refused";
        }
    }
}

TEST(ApprovedRepairCanonicalOutput, ARenewalIsAdoptedAsTheOutputPairRenewalAndProofAtOnce) {
    CanonicalWorld w("Bus 2", OutputAssignment::busNumber(2), OutputAssignment::busNumber(5));
    ASSERT_TRUE(w.repair);
    auto proof = w.repair->acquireOutputSourceAssociation(w.pair->track);
    ASSERT_TRUE(proof);
    const AccessibilityChannel::OriginalHeaderSourceRenewal renewal{*w.pair, 0, w.pair->strip, w.pair->track, proof, {}};
    w.repair->adoptOutputRenewal(renewal);
    ASSERT_TRUE(w.repair->outputPair && w.repair->outputRenewal);
    EXPECT_TRUE(w.repair->outputPair->strip.equals(w.pair->strip));
    EXPECT_EQ(w.repair->outputRenewal->observation, proof);
    EXPECT_EQ(w.repair->outputProof, proof);
    // The reading works on the adopted pair and replaces the proof with one of its own.
    EXPECT_TRUE(w.read());
    EXPECT_NE(w.repair->outputProof, proof);
    ASSERT_FALSE(w.footprints.empty());
    EXPECT_TRUE(w.footprints.back().first.track.equals(w.pair->track));
}

} // namespace
} // namespace corvane::testing::trackorder
