// The probes' runtime over the Accessibility layer's lookups. Lookups that this build does not carry
// (the Mixer strip readers, the Event List reader, the selector atlas) are left absent so
// the probes say so instead of reporting an interface state they never read.

#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AXSnapshot.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

std::shared_ptr<InterfaceProbeRuntime> InterfaceProbeRuntime::overLookups(AXLogicProElements::Runtime lookups) {
    auto rt = withoutInterface();
    auto shared = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));
    rt->findMainWindow = [shared] { return AXLogicProElements::findMainWindow(*shared); };
    rt->getControlBar = [shared](const ProbeElement& window) { return AXLogicProElements::getControlBar(window, shared->ax); };
    rt->description = [shared](const ProbeElement& e) { return AXHelpers::readStringAttribute(e, "AXDescription", shared->ax); };
    rt->findDescendantByLabel = [shared](const ProbeElement& root, const std::string& role, const std::string& label, int depth) {
        AXLocalePolicy::LabelSet labels{label, {}, "probe argument, matched verbatim", std::nullopt, {}};
        auto match = AXLocalePolicy::findDescendantByLabel(root, role, labels, AXLocalePolicy::MatchMode::exactStrict,
                                                           depth, shared->ax);
        return LabelLookup{match.element, match.count, match.matches};
    };
    rt->collectDescendants = [shared](const ProbeElement& root, const std::string& role, int depth) {
        std::vector<ProbeElement> found;
        AXHelpers::collectDescendants(root, AXHelpers::WalkFilter{role, std::nullopt, std::nullopt}, depth, shared->ax, found);
        return found;
    };
    rt->describeElements = [shared](const std::vector<ProbeElement>& elements) {
        return AXHelpers::describeElements(elements, shared->ax);
    };
    rt->isTrackHeadersGroup = [shared](const ProbeElement& g) { return AXLogicProElements::isTrackHeadersGroup(g, shared->ax); };
    rt->looksLikeTransportContainer = [shared](const ProbeElement& g) {
        return AXLogicProElements::looksLikeTransportContainer(g, shared->ax);
    };
    rt->narrowTransportBar = [shared](const std::vector<ProbeElement>& candidates) {
        return AXLogicProElements::narrowTransportCandidates(candidates, shared->ax);
    };
    rt->playheadPositionLabels = [] { return AXLocalePolicy::playheadPositionGroupLabel().allLabels(); };
    rt->trackHeaders = [shared] { return AXLogicProElements::layoutItemsOfContainer(*shared); };
    rt->resolveHeaderButton = [shared](const std::vector<ProbeElement>& boxes, HeaderButton button) {
        const auto& labels = button == HeaderButton::mute   ? AXLocalePolicy::trackMuteButtonLabel()
                             : button == HeaderButton::solo ? AXLocalePolicy::trackSoloButtonLabel()
                                                            : AXLocalePolicy::trackRecordEnableCheckboxLabel();
        return AXLogicProElements::resolveHeaderButtonSelector(boxes, labels.allLabels(), shared->ax);
    };
    rt->captureSnapshot = [shared](const ProbeElement& root, int depthLimit, const std::optional<std::string>& label)
        -> std::expected<nlohmann::json, UnavailableService> {
        auto node = AXSnapshot::Node::capture(root, 0, depthLimit, shared->ax);
        if (label) node = AXSnapshot::Node::normalizedForComparison(node, *label);
        return AXSnapshot::toJSON(node);
    };
    rt->isLabelNormalisedScope = [](const std::string& scope) { return AXSnapshot::labelRestoringScopes().contains(scope); };
    return rt;
}

} // namespace corvane
