#pragma once

// An approved repair whose Send goal moves Gtr's send slot 0 from Bus 3 to Bus 5 on a simulated Logic
// Pro: Gtr (audio, selected, keyboard focus on its strip, input "Input 3", one Post Fader send to Bus 3
// at level 0 and the empty slot after it), Keys, "Aux 3" receiving Bus 3 and "Aux 5" receiving Bus 5.
// The census is read from the scene as the census's readers see it, every pair proven by a walk of a
// held association and each strip's checked input the input it shows; the repair's custody runs on a
// real registry and cache. The Send goal's input read is played by the test: it owns the cells, the
// association (acquired on Gtr) and the read-focus scope, and hands them to the renewal.

#include <algorithm>

#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::sendrenewaltest {

namespace ASR = ApprovedSessionRepair;
namespace SPO = SessionPopulationObservation;
using Repair = ASR::ApprovedRepair;
using Pair = Repair::Pair;
using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;
using Control = AXLogicProElements::AssignedSendMenuControl;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;
using testing::LogCapture;

inline simlogic::Model sendScene(const std::function<void(simlogic::Model&)>& change = {}) {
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
        route("Bass", "Gtr", simlogic::TrackType::audio, "Input 3", "Stereo Output");
        route("Drums", "Aux 3", simlogic::TrackType::aux, "Bus 3", "Stereo Output");
        route("Lead", "Aux 5", simlogic::TrackType::aux, "Bus 5", "Stereo Output");
        simlogic::SimSend send;
        send.destination = "Bus 3";
        send.level = 0;
        send.mode = "post_fader";
        m.mixer.slots[m.trackByName("Gtr")->id].sends = {send};
        m.mixer.inputPopup.buses = 8;
        if (change) change(m);
    });
}

// The message of every line holding `part`, from `part` on, without the logger's source location.
inline std::vector<std::string> messages(const LogCapture& log, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& line : *log.lines) {
        const auto at = line.find(part);
        if (at == std::string::npos) continue;
        const auto end = line.rfind(" (");
        out.push_back(line.substr(at, end == std::string::npos || end < at ? std::string::npos : end - at));
    }
    return out;
}

struct SendWorld {
    renewaltest::RenewalSim sim; // its request holds the mutation gate for every read

    std::shared_ptr<StateCache> cache = StateCache::makeDefault([] { return MonotonicInstant{}; }, [] { return Date{}; });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    std::vector<Pair> pairs; // every pair the walk proved, in header order
    std::optional<Pair> gtr;
    std::int64_t ordinal = -1; // the census's ordinal of Gtr's send
    std::optional<Control> control;
    std::optional<std::vector<SendSlotObservation>> footprint;
    std::optional<SPO::Capture> census;
    std::shared_ptr<Repair> repair;

    // ---- What the Send goal's input read holds for the renewal ----
    std::shared_ptr<ReadFocusScope> scope = std::make_shared<ReadFocusScope>();
    std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> association;
    Repair::TextCell sourceCurrent = std::make_shared<std::string>("not_checked");
    Repair::PairCell source;
    Repair::RenewalCell renewal = std::make_shared<std::optional<Renewal>>();
    Repair::RenewalCell renewedSource = std::make_shared<std::optional<Renewal>>();
    Repair::FlagCell suppressed = std::make_shared<bool>(false);
    std::string stage = "initial_custody";
    std::vector<std::int64_t> buses{3, 5};
    std::optional<Repair::Change> continuedChange;
    std::optional<std::vector<SendSlotObservation>> decidingBefore;
    std::vector<std::string> decidingChecks;
    OutputAssignment destination = OutputAssignment::busNumber(5);

    explicit SendWorld(simlogic::Model m = sendScene()) : sim(std::move(m)) {
        auto walk = sim.acquire();
        if (!walk) {
            ADD_FAILURE() << "no association";
            return;
        }
        pairs = walk->observeSelectionPairs(walktest::kHolds, walktest::kNotCancelled, true, {}, std::nullopt,
                                            std::nullopt, std::nullopt, std::chrono::steady_clock::duration::zero(),
                                            [t = sim.sim.time] { return renewaltest::RenewalSim::mixerInstant(t->micros); });
        walk.reset();
        gtr = pairOf("Gtr");
        if (!gtr) return;
        footprint = AXLogicProElements::sendSlotCensus(gtr->strip.strip, sim.logic.ax);
        if (footprint)
            for (const auto& slot : *footprint)
                if (slot.state == SendSlotState::occupiedUnknownDestination) ordinal = slot.ordinal;
        control = AXLogicProElements::assignedSendControl(gtr->strip.strip, ordinal, sim.logic.ax);
        census = readCensus();
        if (!control || !footprint || !census) {
            ADD_FAILURE() << "no send control, footprint or census";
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
        inputs.goals.send = ASR::SendTask{TargetReference{"trk_G"}, TargetReference{"mix_G"}, *gtr, *control, ordinal,
                                          OutputAssignment::busNumber(3), OutputAssignment::busNumber(5), *footprint,
                                          *census, "send_goal", "a"};
        inputs.services = {cache, registry, journal};
        inputs.snapshotProjectEpoch = registry->projectEpoch();
        inputs.idempotencyKey = "repair-1";
        repair = ASR::makeApprovedRepair(std::move(inputs));
        source = std::make_shared<Pair>(*gtr);
        association = sim.acquire();
        EXPECT_TRUE(association);
        sim.sim.host->tree()->setCallRecording(true);
        sim.clearCounts();
    }

    std::optional<Pair> pairOf(const std::string& track) {
        for (const auto& p : pairs)
            if (p.track.header == sim.header(track)) return p;
        ADD_FAILURE() << "no pair for " << track << " among " << pairs.size();
        return std::nullopt;
    }

    // Every header and strip as the census's readers see them, every pair held, and the checked input
    // of each strip the input its slot shows.
    std::optional<SPO::Capture> readCensus() {
        auto held = sim.acquire();
        if (!held) return std::nullopt;
        auto tracks =
            AccessibilityChannel::readHeaderTrackStates(held->headers, held->window, sim.logic, nullptr, false, {}).first;
        auto children = AXLogicProElements::readChildren(held->mixer, sim.logic.ax);
        if (!tracks || !children) return std::nullopt;
        auto items = AXLogicProElements::filterLayoutItems(*children, sim.logic.ax);
        auto strips =
            AccessibilityChannel::readStripStates(items.items, sim.logic, held->window, held->mixer, true, true, true);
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

    // The footprint positions of Gtr's send and of the other (empty) slot.
    std::size_t ownSlot() const {
        for (std::size_t i = 0; i < footprint->size(); ++i)
            if ((*footprint)[i].ordinal == ordinal) return i;
        return 0;
    }
    std::size_t otherSlot() const { return ownSlot() == 0 ? 1 : 0; }

    ASR::SendTask& task() { return *repair->sendTask; }
    ChannelStripState& recordOf(const Pair& pair) {
        for (auto& s : task().capture.channelStrips)
            if (s.physicalBinding == std::optional(pair.strip)) return s;
        ADD_FAILURE() << "no census record";
        return task().capture.channelStrips.front();
    }
    ChannelStripState& gtrRecord() { return recordOf(*gtr); }

    // The source renewed through its original header, as a read that found its strip rebuilt leaves it.
    std::optional<Renewal> renewSource(const Pair& from) {
        auto answer = AccessibilityChannel::renewOriginalHeaderSourceForRepairRenewal(from, from.strip, sim.logic, true,
                                                                                      std::nullopt, std::nullopt, scope);
        return answer.renewal;
    }

    bool population(const Repair::TextCell& stage, const Control& captured) {
        return repair->renewCapturedPopulation(stage, source, renewal, association, sim.logic, task(), captured);
    }

    std::optional<Repair::SendReadCustody> renew() {
        const auto state = gtrRecord().inputObservation ? gtrRecord().inputObservation->state
                                                        : InputSlotObservationState::unreadable;
        return repair->renewSendReceiver(sourceCurrent, source, renewal, association, sim.logic, task(), *control, stage,
                                         gtrRecord(), scope, *gtr, renewedSource, buses, continuedChange,
                                         decidingBefore, decidingChecks, destination, state, suppressed);
    }

    std::string inputKey(const std::string& track) { return sim.stripKey(track) + "/input"; }
    std::string input(const std::string& track) {
        auto m = sim.model();
        return m.mixer.routing[m.trackByName(track)->id].input.value_or("");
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
        return std::any_of(keys.begin(), keys.end(),
                           [](const std::string& k) { return k.find("menu") != std::string::npos; });
    }
};

} // namespace corvane::sendrenewaltest
