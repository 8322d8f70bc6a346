#pragma once

// An approved output repair whose canonical Bus prerequisites are checked on a simulated Logic Pro:
// Gtr (selected, input "Input 3", output Bus 2) to Bus 5, with Aux 2 and Aux 5 receiving their buses,
// Keys beside them. The census is read from the scene as the census's readers see it, its checked
// inputs the inputs each strip shows; the repair's custody runs on a real registry and cache; the
// footprint check is handed in and answered by the test. Every read the check makes goes through the
// world's read hook first, so that a test can change the world at a chosen point of the check. Log
// lines go to standard error, which the tests capture.

#include <algorithm>

#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "SourceRenewal/RenewalFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::bustest {

namespace ASR = ApprovedSessionRepair;
namespace SPO = SessionPopulationObservation;
using Pair = ASR::ApprovedRepair::Pair;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;

inline const std::string kRefused = "Canonical Bus prerequisite refused at ";

// The selection-walk scene with Bass as Gtr, Drums as Aux 2 and Lead as Aux 5.
inline simlogic::Model busScene(const std::function<void(simlogic::Model&)>& change = {}) {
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

inline std::vector<std::string> linesContaining(const std::string& text, const std::string& part) {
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
    // Called before every read through the runtime the pairs (and so the check) use; empty by default.
    std::shared_ptr<std::function<void()>> onRead = std::make_shared<std::function<void()>>();

    explicit BusWorld(simlogic::Model m = busScene(), OutputAssignment before = OutputAssignment::busNumber(2),
                      OutputAssignment desired = OutputAssignment::busNumber(5))
        : sim(std::move(m)) {
        hookReads();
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

    void hookReads() {
        auto& ax = sim.observed.ax;
        const auto seen = [hook = onRead] {
            if (*hook) (*hook)();
        };
        const auto wrap = [&seen](auto& f) {
            if (!f) return;
            f = [seen, inner = f](auto&&... args) {
                seen();
                return inner(std::forward<decltype(args)>(args)...);
            };
        };
        wrap(ax.attributeValue);
        wrap(ax.attributeValueResult);
        wrap(ax.attributeValuesResult);
        wrap(ax.children);
        wrap(ax.childrenResult);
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

} // namespace corvane::bustest
