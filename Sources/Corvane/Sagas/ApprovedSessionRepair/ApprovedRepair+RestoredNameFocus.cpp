// When an approved repair puts a renamed track back while it owns an output goal's source strip: the
// two closures the restored-name refresh hands the verified rename. The first proves the output's
// protected footprint while the name editor is open; the second re-holds the output pair after the
// restoring rename, proves the footprint again and puts the keyboard focus back. Neither logs nor
// throws; the footprint check and the output source association are the repair's own, handed in.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

bool effectOnPair(const ExactTrackNameAdapter::VerifiedNameEffect& effect, const HeldSelectionAssociation::Pair& pair) {
    return effect.pair.track.equals(pair.track) && effect.pair.strip.equals(pair.strip);
}

} // namespace

HeldSelectionAssociation::Pair ApprovedRepair::restoredNameWorkingPair(const RestoredNameCapture& capture) const {
    return outputPair ? *outputPair : capture.task.pair;
}

bool ApprovedRepair::checkRestoredNameFootprint(const RestoredNameCapture& capture, bool bothNames,
                                                const std::optional<AXElement>& nameEditor) const {
    const auto pair = restoredNameWorkingPair(capture);
    if (capture.direction && (!capture.effect || !effectOnPair(*capture.effect, pair))) return false;
    std::vector<std::string> editorNames{capture.primaryName};
    if (bothNames) editorNames.push_back(capture.secondaryName);
    std::optional<std::vector<std::string>> stripNames;
    if (capture.effect)
        stripNames = capture.primaryName == capture.effect->stripName ? editorNames
                                                                       : std::vector<std::string>{capture.effect->stripName};
    if (!capture.services.checkProtectedFootprint) return false;
    return capture.services.checkProtectedFootprint(
        RestoredNameFootprintQuery{pair, capture.task.before, editorNames, nameEditor, stripNames, std::nullopt});
}

bool ApprovedRepair::renewRestoredNameFocus(const RestoredNameCapture& capture,
                                            const std::optional<ExactTrackNameAdapter::NameFocusTransport>& transport,
                                            const std::optional<ExactTrackNameAdapter::VerifiedNameEffect>& effect) {
    const auto pair = restoredNameWorkingPair(capture);
    if (!effect || !effectOnPair(*effect, pair) || effect->trackName != capture.secondaryName || !capture.outputProof)
        return false;
    if (!checkProjectCustody(true) || !capture.services.acquireOutputSourceAssociation) return false;
    auto renewed = capture.services.acquireOutputSourceAssociation(pair.track, capture.outputProof);
    if (!renewed) return false;
    if (outputRenewal) {
        const auto& retained = *outputRenewal;
        if (!retained.pair.strip.equals(pair.strip) || !retained.pair.track.equals(pair.track) ||
            !retained.observation || retained.observation->strips != renewed->strips)
            return false;
        auto carried = retained;
        carried.observation = renewed;
        carried.observedPairs.clear();
        outputRenewal = std::move(carried);
    }
    // Later bookends prove custody through the renewed proof, whatever follows.
    outputProof = renewed;
    if (!restoredFocusFootprint(capture, *effect)) return false;
    return renewed->restoreStripFocus(
        pair.strip, effect->stripName, transport, [this, &capture, &effect] { return restoredFocusFootprint(capture, *effect); },
        [this, &capture] { return restoredFocusPrecondition(capture); }, [] { return restoredFocusStop(); });
}

bool ApprovedRepair::restoredFocusFootprint(const RestoredNameCapture& capture,
                                            const ExactTrackNameAdapter::VerifiedNameEffect& effect) const {
    if (!capture.services.checkProtectedFootprint) return false;
    return capture.services.checkProtectedFootprint(RestoredNameFootprintQuery{
        restoredNameWorkingPair(capture), capture.task.before, std::nullopt, std::nullopt, std::nullopt, effect});
}

bool ApprovedRepair::restoredFocusPrecondition(const RestoredNameCapture& capture) const {
    if (!checkProjectCustody(true)) return false;
    const auto pair = restoredNameWorkingPair(capture);
    if (!pair.track.stableHeaderIndex()) return false;
    const auto lookup = AXLogicProElements::findMainWindowMixerArea(capture.runtime);
    return lookup.mixer && *lookup.mixer == pair.strip.mixer;
}

bool ApprovedRepair::restoredFocusStop() { return !operationMayContinueWriting(); }

} // namespace corvane::ApprovedSessionRepair
