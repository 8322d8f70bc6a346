/*
 * Classifies how far each selector's confidence moved between two measurements and decides from
 * those classes how much of an earlier qualification may be reused. SelectorDrift::computeAll
 * yields one drift per selector known to either side, each with the operations that depend on it.
 * QualificationReuseRules::verdict then reduces the list to a single answer, in which the worst
 * drift decides. The text forms of the statuses come from one table that serves both directions.
 */
#include "Corvane/Qualification/Atlas/SelectorDrift.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace corvane {

namespace {

constexpr std::array<std::pair<SelectorDriftStatus, std::string_view>, 4> statusTexts{{
    {SelectorDriftStatus::stable, "stable"},
    {SelectorDriftStatus::minorDrift, "minorDrift"},
    {SelectorDriftStatus::changed, "changed"},
    {SelectorDriftStatus::missing, "missing"},
}};

// Both bounds are exclusive upper limits on the absolute difference, so a difference of exactly
// 0.2 already counts as changed.
constexpr double stableBelow = 0.05;
constexpr double minorBelow = 0.2;

// A text without a known operation id is skipped, so a misspelt name shortens the list without any
// error.
std::vector<OperationID> operations(std::initializer_list<std::string_view> texts) {
    std::vector<OperationID> out;
    for (auto text : texts)
        if (auto id = operationIDFromRawValue(text)) out.push_back(*id);
    return out;
}

// Built on first use. An operation may appear under several selectors: transport.play depends on
// both the control bar and the Play button. An empty list means that no operation is recorded for
// that selector.
const std::map<SelectorID, std::vector<OperationID>>& operationTable() {
    static const std::map<SelectorID, std::vector<OperationID>> table{
        {SelectorID::trackHeaderPanControl, operations({"mixer.set_pan"})},
        {SelectorID::trackHeaderVolumeFader, operations({"mixer.set_volume"})},
        {SelectorID::trackHeaderMuteToggle, operations({"tracks.mute"})},
        {SelectorID::trackHeaderSoloToggle, operations({"tracks.solo"})},
        {SelectorID::trackHeaderArmToggle, operations({"tracks.arm", "tracks.arm_only"})},
        {SelectorID::controlBar, operations({"transport.play", "transport.stop"})},
        {SelectorID::transportPlayButton, operations({"transport.play", "transport.stop"})},
        {SelectorID::trackHeaderNameField, operations({"tracks.select", "tracks.rename"})},
        {SelectorID::mixerStripVolumeFader, operations({"mixer.set_volume"})},
        {SelectorID::mixerStripSendSlot, {}},
        {SelectorID::pluginWindowTitle, operations({"plugins.get_inventory", "plugins.insert_verified"})},
        {SelectorID::pluginParameterControl,
         operations({"plugins.get_param_verified", "plugins.set_param_verified", "plugins.set_eq_band_verified",
                     "mixer.set_plugin_param"})},
        {SelectorID::projectSaveFilenameField, operations({"project.save_as"})},
    };
    return table;
}

} // namespace

std::string_view rawValue(SelectorDriftStatus status) {
    for (const auto& [value, text] : statusTexts)
        if (value == status) return text;
    return "stable";
}

std::optional<SelectorDriftStatus> selectorDriftStatusFromRaw(std::string_view text) {
    for (const auto& [value, raw] : statusTexts)
        if (raw == text) return value;
    return std::nullopt;
}

const std::vector<OperationID>& selectorOperations(SelectorID selector) {
    // A static empty list lets the function return a reference even for a selector that is not in
    // the table.
    static const std::vector<OperationID> none;
    const auto& table = operationTable();
    auto found = table.find(selector);
    return found == table.end() ? none : found->second;
}

// Presence is decided before any number is compared. A selector absent from both sides has no
// drift; one found only before is missing, and one found only now is changed, since there is
// nothing to measure it against. The absent side is reported as confidence 0.
std::optional<SelectorDrift> SelectorDrift::compute(SelectorID selector, const Confidences& previous,
                                                    const Confidences& current, const ChangedRoles& changedRoles) {
    auto before = previous.find(selector);
    auto now = current.find(selector);
    if (before == previous.end() && now == current.end()) return std::nullopt;
    SelectorDrift drift;
    drift.selectorID = selector;
    drift.previousConfidence = before == previous.end() ? 0 : before->second;
    drift.currentConfidence = now == current.end() ? 0 : now->second;
    if (now == current.end()) {
        drift.status = SelectorDriftStatus::missing;
    } else if (before == previous.end()) {
        drift.status = SelectorDriftStatus::changed;
    } else {
        // The absolute value makes a rise count as much as a fall: from 0.9, a move to 0.87 is
        // stable, to 0.8 is minorDrift and to 0.6 is changed.
        double difference = std::fabs(drift.previousConfidence - drift.currentConfidence);
        // A difference that is not a number falls through every comparison to changed.
        if (difference < stableBelow) drift.status = SelectorDriftStatus::stable;
        else if (difference < minorBelow) drift.status = SelectorDriftStatus::minorDrift;
        else drift.status = SelectorDriftStatus::changed;
    }
    // Changed roles are carried along for the reader of the drift and do not affect its status.
    if (auto roles = changedRoles.find(selector); roles != changedRoles.end()) drift.changedRoles = roles->second;
    drift.affectedOperations = selectorOperations(selector);
    return drift;
}

std::vector<SelectorDrift> SelectorDrift::computeAll(const Confidences& previous, const Confidences& current,
                                                     const ChangedRoles& changedRoles) {
    std::vector<SelectorDrift> out;
    // Walking the full selector list, not the two maps, gives a fixed order and visits a selector
    // found on both sides only once.
    for (auto selector : allSelectorIDs())
        if (auto drift = compute(selector, previous, current, changedRoles)) out.push_back(std::move(*drift));
    return out;
}

std::string_view caseName(QualificationReuse reuse) {
    switch (reuse) {
    case QualificationReuse::reuseFull: return "reuseFull";
    case QualificationReuse::readOnlyOnly: return "readOnlyOnly";
    case QualificationReuse::failClosedMutation: break;
    }
    return "failClosedMutation";
}

QualificationReuse QualificationReuseRules::verdict(const std::vector<SelectorDrift>& drifts,
                                                    const std::set<SelectorID>& unmeasured) {
    // An empty list refuses too, since otherwise the loop would find no objection and grant full
    // reuse without any measurement.
    if (drifts.empty() || !unmeasured.empty()) return QualificationReuse::failClosedMutation;
    bool readOnly = false;
    for (const auto& drift : drifts) {
        bool confident = drift.currentConfidence >= reuseConfidence; // false for not-a-number
        switch (drift.status) {
        case SelectorDriftStatus::changed:
        case SelectorDriftStatus::missing: return QualificationReuse::failClosedMutation;
        case SelectorDriftStatus::stable:
            if (!confident) return QualificationReuse::failClosedMutation;
            break;
        case SelectorDriftStatus::minorDrift:
            if (!confident) return QualificationReuse::failClosedMutation;
            // The loop carries on after a minor drift because a later entry can still refuse. One
            // stable and one minor drift, both confident, give readOnlyOnly; adding a changed one
            // gives failClosedMutation.
            readOnly = true;
            break;
        }
    }
    return readOnly ? QualificationReuse::readOnlyOnly : QualificationReuse::reuseFull;
}

} // namespace corvane
