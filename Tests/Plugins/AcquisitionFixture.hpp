#pragma once

// An acquisition request over the opener's simulated Logic Pro: a view switch that records what it
// was asked and answers ready (or the refusal a test sets), a core that records the window it got,
// a pop-up probe that answers a chosen state and counts its calls. `realViewSwitch` leaves the
// switch and the restoration to the Controls-view writer, as production does.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/PluginWindowAcquisition.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::openertest {

// One call of the view switch, as the rig's switch received it.
struct RecordedViewSwitch {
    VerifiedPluginChecks::PluginWindowView required;
    ControlsViewBooleanParameterWriter::ViewSwitchRequest request;
    ControlsViewBooleanParameterWriter::AcquiredTargetContext context;
};

struct AcquisitionRig {
    OpenerSim& sim;
    bool realViewSwitch = false;
    std::vector<RecordedViewSwitch> switches;
    std::optional<ControlsViewBooleanParameterWriter::ViewPreparationResult> switchAnswer; // absent: ready
    std::vector<AXElement> coreWindows;
    int restores = 0;
    int probes = 0;
    VerifiedPluginChecks::PopupMenuState popup = VerifiedPluginChecks::PopupMenuState::noPopupObserved();
    std::function<void()> onProbe;

    explicit AcquisitionRig(OpenerSim& s) : sim(s) {}

    VerifiedPluginChecks::PluginWindowAcquisition request(int insert, VerifiedPluginChecks::VerifiedParameterAccess access,
                                                          const std::string& pluginID = kCompressor) {
        using namespace VerifiedPluginChecks;
        PluginWindowAcquisition r;
        r.held = sim.held(insert, pluginID);
        r.runtime = sim.logic;
        r.operationName = "plugin.set_param_verified";
        r.targetIdentity = {{"track", 0}, {"insert", insert}};
        r.trackIndex = 0;
        r.conflictingInsertIndices = {insert};
        r.sliderDescription = "Ratio";
        r.access = std::move(access);
        r.paramKey = "ratio";
        r.popupMenuProbe = [this](const AXLogicProElements::Runtime&) {
            ++probes;
            if (onProbe) onProbe();
            return popup;
        };
        namespace W = ControlsViewBooleanParameterWriter;
        if (!realViewSwitch) {
            r.viewSwitch = [this](PluginWindowView required, const W::ViewSwitchRequest& call,
                                  const W::AcquiredTargetContext& context) {
                switches.push_back({required, call, context});
                if (switchAnswer) return *switchAnswer;
                W::ViewPreparationResult ready;
                ready.ready = std::make_shared<W::ViewSession>();
                ready.ready->window = call.boundWindow;
                ready.ready->menuAppearanceTimeout = call.menuAppearanceTimeout;
                return ready;
            };
            r.restoreEntryView = [this](W::ViewSession& session, const W::AcquiredTargetContext&) {
                ++restores;
                return W::ViewRestoration{true, true, std::nullopt, session.entryView};
            };
        }
        r.core = [this](const AXElement& window, const PluginWindowAcquisition&, VerifiedRequestCells&) {
            coreWindows.push_back(window);
            return std::pair<std::string, bool>{R"({"state":"A"})", false};
        };
        r.opener = [this](const AXUIElementSendable& slot, const std::string&, const std::string&, const std::string&,
                          const AXLogicProElements::Runtime& runtime) -> std::optional<AXUIElementSendable> {
            (void)runtime.ax.performAction(slot.element, "AXPress");
            return std::nullopt;
        };
        r.wallNow = [this] { return sim.wallNow(); };
        return r;
    }

    // The editor windows listed under the track's title for the Compressor, as keys.
    std::vector<std::string> keys(const std::vector<AXElement>& windows) {
        std::vector<std::string> out;
        for (const auto& w : windows) out.push_back(sim.keyOf(w));
        return out;
    }
};

inline nlohmann::json parsed(const std::pair<std::string, bool>& result) {
    EXPECT_TRUE(nlohmann::json::accept(result.first)) << result.first;
    return nlohmann::json::parse(result.first, nullptr, false);
}

inline VerifiedPluginChecks::VerifiedParameterAccess liveRead() {
    return VerifiedPluginChecks::VerifiedParameterAccess::read([] { return true; });
}

} // namespace corvane::openertest
