#pragma once

// An approved repair whose goals already hold, over a simulated Logic Pro: the send saga's session
// (Lead's proven pair retained in a census, its track and Mixer references issued, Lead's input on a
// Bus and one Post Fader send), a project reference and a cache on the document's file, and a repair
// made from whichever goals the test captures: Lead's input or Send, or kept receivers of any strip
// (its pair proven by a walk, its Mixer reference issued, its input slot and type label read as a
// capture reads them). The plan holds no step and carries a canonical id and digest.

#include <optional>
#include <string>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Sagas/ApprovedRepairRig.hpp"
#include "Sagas/SendLevelSagaRig.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing::goalworld {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;

// The send saga's scene with Lead selected (focus on its strip), its input on `inputBus`, its send
// to Bus 5 and the aux strips named in `auxes` (name and the Bus each receives) after the others.
inline simlogic::Model goalScene(const std::string& inputBus = "Bus 2",
                                 const std::vector<std::pair<std::string, std::string>>& auxes = {},
                                 const std::function<void(simlogic::Model&)>& change = {}) {
    return sendsagatest::sendSagaScene([](simlogic::SimSend& send) { send.destination = "Bus 5"; },
                                       [&](simlogic::Model& m) {
                                           m.mixer.routing[m.trackByName("Lead")->id].input = inputBus;
                                           // The input proof's association starts from Lead's header,
                                           // selected with keyboard focus on its strip.
                                           m.trackByName("Bass")->selected = false;
                                           m.trackByName("Lead")->selected = true;
                                           m.mixer.focusedStrip = m.trackByName("Lead")->id;
                                           for (const auto& [name, bus] : auxes) {
                                               simlogic::Track aux;
                                               aux.name = name;
                                               aux.type = simlogic::TrackType::aux;
                                               m.tracks.push_back(aux);
                                           }
                                           m.assignIds();
                                           for (const auto& [name, bus] : auxes)
                                               m.mixer.routing[m.trackByName(name)->id].input = bus;
                                           if (change) change(m);
                                       });
}

struct GoalWorld {
    testsupport::GateHoldingRequest request;
    sendsagatest::SendSagaSession session;
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    ASR::CompiledRepairInputs inputs;

    explicit GoalWorld(simlogic::Model m = goalScene()) : session(std::move(m)) {
        auto& rig = session.rig;
        if (!rig.pair || !rig.slot || !rig.census) {
            ADD_FAILURE() << "no proven pair for Lead";
            return;
        }
        const auto& pair = *rig.pair;
        const auto path = ASR::localFileURLPath(pair.strip.document);
        EXPECT_TRUE(path) << pair.strip.document;
        const TargetDescriptor project{0, "", "Song", path.value_or(""), rig.registry->projectEpoch()};
        inputs.goals.projectRef = rig.registry->issueReference(TargetKind::project, project, project.fingerprint());
        inputs.goals.document = pair.strip.document;
        rig.cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Song";
            info.filePath = path;
            state.updateProject(info);
            inputs.capture.projectEpoch = state.projectEpoch;
        });
        inputs.services = {rig.cache, rig.registry, journal};
        inputs.snapshotProjectEpoch = rig.registry->projectEpoch();
        inputs.idempotencyKey = "repair-1";
        inputs.planID = "plan_1";
        inputs.digest = std::string(64, 'd');
    }

    TargetReference leadTrack() const { return TargetReference{session.rig.trackReference}; }
    TargetReference leadStrip() const { return TargetReference{session.rig.stripReference}; }

    // Lead's input goal from `before` to `desired`, with the retained census.
    ASR::InputTask leadInput(std::int64_t before, std::int64_t desired) const {
        const auto& rig = session.rig;
        return ASR::InputTask{leadTrack(), leadStrip(), *rig.pair, *rig.slot, before, desired,
                              OutputAssignment::stereoOutput(), *rig.census, "a"};
    }
    // Lead's Send goal already on `bus`.
    std::optional<ASR::SendTask> leadSend(std::int64_t bus) {
        const auto& pair = *session.rig.pair;
        const auto& ax = session.rig.sim.logic.ax;
        const auto control = AXLogicProElements::assignedSendControl(pair.strip.strip, session.ordinal, ax);
        const auto census = AXLogicProElements::sendSlotCensus(pair.strip.strip, ax);
        if (!control || !census) return std::nullopt;
        const auto destination = OutputAssignment::busNumber(static_cast<int>(bus));
        return ASR::SendTask{leadTrack(), leadStrip(), pair, *control, session.ordinal, destination, destination,
                             *census, {}, "send_a", "a"};
    }
    // The kept receiver `track` of `bus` as the capture keeps it; nothing when any part does not read.
    std::optional<ASR::ReceiverKeep> keepOf(const std::string& track, std::int64_t bus) {
        auto& rig = session.rig;
        const auto pair = track == "Lead" ? rig.pair : rig.sim.provenPair(track);
        if (!pair) return std::nullopt;
        const auto& ax = rig.sim.logic.ax;
        const auto [reading, control] = AXLogicProElements::readInputSlot(pair->strip.strip, ax);
        const auto name = AXLogicProElements::readStripName(pair->strip.strip, ax);
        if (!control || !name) return std::nullopt;
        const TargetDescriptor row{static_cast<std::int64_t>(rig.sim.trackId(track)), track, std::nullopt,
                                   std::nullopt, std::nullopt};
        const auto reference =
            track == "Lead" ? leadStrip()
                            : rig.registry->issueReference(TargetKind::mixerStrip, row, row.fingerprint() + "|keep",
                                                           std::nullopt, std::nullopt, pair->strip);
        ASR::ReceiverKeep keep;
        keep.bus = bus;
        keep.reference = reference;
        keep.input = AXMixerInputSlotBinding{pair->strip, *control, reading.source};
        keep.label = AXMixerTypeLabelBinding{pair->strip, name->nameText, name->name};
        keep.pair = *pair;
        return keep;
    }

    // The repair over the goals captured so far; calls and counts start afresh.
    std::shared_ptr<ASR::ApprovedRepair> make() {
        auto repair = ASR::makeApprovedRepair(inputs);
        session.rig.sim.sim.host->tree()->setCallRecording(true);
        session.rig.sim.clearCounts();
        return repair;
    }

    simlogic::SimulatedLogicPro& app() { return session.rig.sim.sim.app(); }
    std::string input(const std::string& track) { return session.rig.input(track); }
    // The actions that reached the application, as element and action name.
    std::vector<std::pair<AXElement, std::string>> actions() {
        std::vector<std::pair<AXElement, std::string>> out;
        for (const auto& call : session.rig.sim.sim.host->tree()->calls())
            if (call.call == platform::AXCall::performAction) out.emplace_back(call.element, call.name);
        return out;
    }
    std::size_t touches() { return session.touches(); }
};

inline json bodyOf(const SagaJournal::StoredOutcome& outcome) { return json::parse(outcome.body, nullptr, false); }

} // namespace corvane::testing::goalworld
