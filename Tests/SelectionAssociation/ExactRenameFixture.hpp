#pragma once

// The held scene set up for the verified exact rename: a registry that knows the project, the tracks
// tool's real "rename" wired to the simulated application through the Accessibility channel, track and
// strip references issued as a census would issue them, and the census itself.

#include "SelectionAssociation/HeldSceneFixture.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRename.hpp"
#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::assoctest {

// A request that holds the mutation gate under a lease, as the server binds one around a mutating call.
using corvane::testsupport::GateHoldingRequest;

inline const std::string kHeldPath = "/home/user/Music/Held.logicx";

// The held scene with a registry that knows its project, the tracks tool wired to the simulated
// application, and a count of the calls that reached the writer.
struct ExactRenameSim : HeldSim {
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    // The request's virtual clock, which the router judges deadlines on too; the router lets the write
    // exemption through as the server's does.
    std::shared_ptr<MonotonicInstant> clock = std::make_shared<MonotonicInstant>(MonotonicInstant{} + std::chrono::hours(1000));
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>(ChannelRouter::Runtime{
        [c = clock] { return *c; }, {}, [] { return ExactTrackNameAdapter::writeExemption(); }});
    // Everything the tests drive through the scene runs inside a request that holds the mutation gate,
    // its deadline judged on the same virtual clock as the router's, as the server's pipeline binds one
    // around a tool call. A test that needs the request cancelled, past its deadline or without the
    // gate binds its own context over this one.
    GateHoldingRequest request{GateHoldingRequest::onClock([c = clock] { return *c; })};
    std::vector<TrackDispatcher::TrackState> cached;
    std::string project;
    int writerCalls = 0;

    explicit ExactRenameSim(simlogic::Model m = heldScene()) : HeldSim(std::move(m)) {
        // The channel's own runtime reads which application holds the keyboard focus, as production's
        // does: a rename that demands the name field's focus custody proves it through that reading.
        sim.logic->focusedApplicationPID = logic.focusedApplicationPID;
        sim.rebuildChannel();
        router->registerChannel(sim.channel);
        ProjectInfo info;
        info.name = "Held";
        info.filePath = kHeldPath;
        registry->noteProjectIdentity(info, registry->snapshot(), [] { return false; });
        auto descriptor = ProjectIssuance::issueProjectReference("Held", kHeldPath, registry->projectEpoch());
        project = registry->issueReference(TargetKind::project, *descriptor, descriptor->fingerprint()).rawValue;
        // The cache as a census leaves it: every shown row with its header binding.
        const auto rows = AXLogicProElements::readVerifiedTrackHeaders(window(), logic).rows;
        for (const auto& name : shownNames()) {
            TrackDispatcher::TrackState t;
            t.id = static_cast<int>(cached.size());
            t.name = name;
            t.liveIdentityBacked = true;
            t.physicalBinding = AXTrackBinding::Binding::make(window(), rows.at(cached.size()), document(), logic, rows);
            cached.push_back(t);
        }
    }

    std::vector<std::string> shownNames() {
        std::vector<std::string> out;
        auto m = model();
        for (const auto* t : m.visibleTracks()) out.push_back(t->name);
        return out;
    }
    std::vector<std::string> selectedNames() {
        std::vector<std::string> out;
        auto m = model();
        for (const auto* t : m.visibleTracks())
            if (t->selected) out.push_back(t->name);
        return out;
    }
    std::string stripName(const std::string& trackName) {
        auto m = model();
        const auto* t = m.trackByName(trackName);
        EXPECT_TRUE(t) << trackName;
        return t ? t->stripName.value_or(t->name) : "";
    }
    // A track reference bound to the header now at `index`, as an inspection would issue it.
    std::string issue(int index) {
        const auto& binding = *cached.at(static_cast<std::size_t>(index)).physicalBinding;
        TargetDescriptor d{index, shownNames().at(static_cast<std::size_t>(index)), std::nullopt, std::nullopt,
                           std::nullopt};
        return registry->issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, binding).rawValue;
    }
    TrackDispatcher::Dependencies deps() {
        TrackDispatcher::Dependencies d;
        d.router = router;
        d.targetRegistry = registry;
        d.targetCache.tracks = [this] { return cached; };
        d.liveTrackName = [this](std::int64_t index) -> std::optional<std::string> {
            auto names = shownNames();
            if (index < 0 || index >= static_cast<std::int64_t>(names.size())) return std::nullopt;
            return names[static_cast<std::size_t>(index)];
        };
        d.liveTrackNames = [this]() -> std::optional<TargetRefResolver::TrackNames> {
            TargetRefResolver::TrackNames out;
            auto names = shownNames();
            for (std::size_t i = 0; i < names.size(); ++i) out[static_cast<std::int64_t>(i)] = names[i];
            return out;
        };
        d.editCachedTracks = [this](const std::function<bool(std::vector<TrackDispatcher::TrackState>&)>& edit) {
            auto copy = cached;
            if (!edit(copy)) return false;
            cached = copy;
            return true;
        };
        return d;
    }
    ExactTrackNameAdapter::RenameServices services() {
        return {[this](const nlohmann::json& params) {
                    ++writerCalls;
                    return TrackDispatcher::handle("rename", params, deps());
                },
                registry, nullptr};
    }
    // The captured mirror of `held` with its strip reference issued; the track reference bound to the
    // mirror's header.
    std::optional<ExactTrackNameAdapter::CoupledMirror> mirror(const std::string& held, std::string& target) {
        const auto rows = AXLogicProElements::readVerifiedTrackHeaders(window(), logic).rows;
        AXMixerStripBinding::Binding strip{window(), element("mixer"), this->strip(held), document()};
        const auto names = shownNames();
        const auto index = static_cast<std::size_t>(std::find(names.begin(), names.end(), held) - names.begin());
        ExactTrackNameAdapter::CoupledMirror m{{*cached.at(index).physicalBinding, strip, "test"},
                           {}, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt};
        for (const auto& row : rows) {
            if (row == header(held)) continue;
            TrackState t;
            t.physicalBinding = AXTrackBinding::Binding::make(window(), row, document(), logic, rows);
            m.preservedTracks.push_back(t);
        }
        auto children = AXLogicProElements::readChildren(element("mixer"), logic.ax);
        for (const auto& other : AXLogicProElements::filterLayoutItems(children.value_or(std::vector<AXElement>{}),
                                                                       logic.ax)
                                     .items) {
            if (other == strip.strip) continue;
            ChannelStripState c;
            c.physicalBinding = AXMixerStripBinding::Binding{window(), element("mixer"), other, document()};
            m.preservedStrips.push_back(c);
        }
        TargetDescriptor d{static_cast<std::int64_t>(index), held, std::nullopt, std::nullopt, std::nullopt};
        target = registry->issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, m.pair.track).rawValue;
        m.reference = registry->issueReference(TargetKind::mixerStrip, d, d.fingerprint() + "|strip", std::nullopt,
                                               std::nullopt, strip);
        m.snapshot = registry->snapshot();
        return ExactTrackNameAdapter::captureUnderHelpReadGuard(m);
    }
    // Bass renamed to "Bass 2" under its mirror: the owned inverse of that rename, none when it failed.
    std::optional<ExactTrackNameAdapter::OwnedInverse> renamedUnderMirror() {
        std::string target;
        auto captured = mirror("Bass", target);
        if (!captured) return std::nullopt;
        ExactTrackNameAdapter::RenameOptions options;
        options.mirror = captured;
        auto receipt = ExactTrackNameAdapter::rename(action(target, "Bass", "Bass 2"), services(), options);
        EXPECT_EQ(receipt.status, ExactTrackNameAdapter::Status::applied) << receipt.result.text;
        return receipt.inverse;
    }
    ExactTrackNameAdapter::Action action(const std::string& target, const std::string& before, const std::string& after) {
        return {TargetReference{project}, TargetReference{target}, before, after};
    }
    // A settled census of the shown tracks as a navigating read leaves it: every row bound, track and
    // strip references issued, every pair held, taken at the registry's current snapshot.
    SessionPopulationObservation::Capture census() {
        SessionPopulationObservation::Capture c;
        c.referencesEnabled = true;
        c.projectIssuance = ProjectIssuance{ProjectIssuance::Issued{TargetReference{project}}};
        c.issued = SessionPopulationObservation::IssuedTrackReferences{};
        c.mixerReferences.emplace();
        SessionPopulationObservation::FreshPopulation fresh;
        fresh.stable = true;
        fresh.uiEffects.restoration = "restored";
        const auto names = shownNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto index = static_cast<std::int64_t>(i);
            const auto& track = *cached.at(i).physicalBinding;
            AXMixerStripBinding::Binding stripBinding{window(), element("mixer"), strip(names[i]), document()};
            TrackState row;
            row.id = index;
            row.name = names[i];
            row.physicalBinding = track;
            c.tracks.push_back(row);
            ChannelStripState stripRow;
            stripRow.name = names[i];
            stripRow.physicalBinding = stripBinding;
            c.channelStrips.push_back(stripRow);
            TargetDescriptor d{index, names[i], std::nullopt, std::nullopt, std::nullopt};
            c.issued->byTrackIndex[index] =
                registry->issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, track);
            c.mixerReferences->push_back(registry->issueReference(TargetKind::mixerStrip, d, d.fingerprint() + "|strip",
                                                                  std::nullopt, std::nullopt, stripBinding));
            fresh.selectionAssociations.push_back({track, stripBinding, "census"});
        }
        c.freshPopulation = fresh;
        c.targetSnapshot = registry->snapshot();
        return c;
    }
    // The track reference the census issued for the shown track `index`.
    static std::string issuedTrack(const SessionPopulationObservation::Capture& c, std::int64_t index) {
        return c.issued->byTrackIndex.at(index).rawValue;
    }
    // Logic Pro's focused element.
    std::optional<AXElement> focused() { return AXHelpers::readElementAttribute(app(), "AXFocusedUIElement", logic.ax); }
    // Key-down events Logic Pro received.
    std::size_t keysDown() {
        std::size_t n = 0;
        for (const auto& e : sim.app().receivedEvents()) n += e.description.find(" down") != std::string::npos;
        return n;
    }
};

inline nlohmann::json resultBody(const ExactTrackNameAdapter::Receipt& r) {
    return nlohmann::json::parse(r.result.text, nullptr, false);
}

} // namespace corvane::assoctest
