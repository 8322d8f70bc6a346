#pragma once

// An acquisition request over the opener's simulated Logic Pro: a view switch that records what it
// was asked and answers ready (or the refusal a test sets), a core that records the window it got,
// a pop-up probe that answers a chosen state and counts its calls.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/PluginWindowAcquisition.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::openertest {

struct AcquisitionRig {
    OpenerSim& sim;
    std::vector<VerifiedPluginChecks::ViewSwitchCall> switches;
    std::optional<VerifiedPluginChecks::ViewPreparationResult> switchAnswer; // absent: ready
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
        r.viewSwitch = [this](const ViewSwitchCall& call) {
            switches.push_back(call);
            if (switchAnswer) return *switchAnswer;
            ViewPreparationResult ready;
            ready.ready = ViewSession{PluginWindowView::editor, call.menuAppearanceTimeout};
            return ready;
        };
        r.restoreEntryView = [this](const ViewSession& session, const AXElement&) {
            ++restores;
            return ViewRestoration{true, true, std::nullopt, session.entryView};
        };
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
