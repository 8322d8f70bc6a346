/*
 * Reads the current value of one track property and wraps it with evidence of where and when it
 * was read. A table maps the operation to its field, source and toggle; the track's identity is
 * then checked by header binding and by name, the value is read through the supplied callbacks,
 * and the header binding is checked once more. Any step that fails yields nothing, so a caller
 * gets either a complete state or none.
 */
#include "Corvane/Sagas/Engine/SagaLiveReadback.hpp"

namespace corvane {

namespace {

// toggle is set just on the rows whose source is axTrackToggle.
struct LiveReadbackRow {
    OperationID operation;
    const char* field;
    SagaReadSource source;
    std::optional<SagaToggleField> toggle;
};

// The table is static, so the returned pointer stays valid after the call; an operation outside
// the table gives nullptr.
const LiveReadbackRow* liveReadbackRow(OperationID operation) {
    static const LiveReadbackRow rows[] = {
        {OperationID::tracksRename, "name", SagaReadSource::axTrackName, std::nullopt},
        {OperationID::mixerSetVolume, "volume", SagaReadSource::axTrackHeaderFader, std::nullopt},
        {OperationID::mixerSetPan, "pan", SagaReadSource::axTrackHeaderPan, std::nullopt},
        {OperationID::tracksMute, "isMuted", SagaReadSource::axTrackToggle, SagaToggleField::mute},
        {OperationID::tracksSolo, "isSoloed", SagaReadSource::axTrackToggle, SagaToggleField::solo},
        {OperationID::tracksArm, "isArmed", SagaReadSource::axTrackToggle, SagaToggleField::arm},
    };
    for (const auto& row : rows)
        if (row.operation == operation) return &row;
    return nullptr;
}

// Only a missing reading becomes nullopt; false and 0.0 are real values and pass through as JSON.
template <class Value> std::optional<nlohmann::json> liveReadbackValue(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    return nlohmann::json(*value);
}

} // namespace

std::string_view rawValue(SagaToggleField field) {
    switch (field) {
    case SagaToggleField::mute: return "mute";
    case SagaToggleField::solo: return "solo";
    case SagaToggleField::arm: return "arm";
    }
    // Reached only by a value outside the three enumerators.
    return "mute";
}

// Matches against rawValue, so both directions share one spelling; the match is exact and
// case-sensitive.
std::optional<SagaToggleField> sagaToggleFieldFromRaw(std::string_view raw) {
    for (auto field : {SagaToggleField::mute, SagaToggleField::solo, SagaToggleField::arm})
        if (rawValue(field) == raw) return field;
    return std::nullopt;
}

namespace SagaExecution {

bool reproveTrackBinding(const AXTrackBinding::Binding& binding, std::int64_t expectedIndex) {
    auto index = binding.stableHeaderIndex();
    return index && *index == expectedIndex;
}

std::optional<ObservedState> readLiveTrackBeforeState(const SagaLiveReadback& readback,
                                                      const std::function<Date()>& now, OperationID operation,
                                                      const std::optional<TargetBinding>& binding) {
    const auto* row = liveReadbackRow(operation);
    // An empty std::function throws when called, so the name reader is tested here and the other
    // readers just before their use.
    if (!row || !binding || binding->kind != TargetKind::track || !readback.readTrackName) return std::nullopt;
    const std::int64_t index = binding->descriptor.trackIndex;
    const auto& physical = binding->physicalTrack;
    // A binding without a physical track skips both header proofs and rests on the name check
    // alone.
    if (physical && !reproveTrackBinding(*physical, index)) return std::nullopt;

    auto name = readback.readTrackName(index);
    if (!name) return std::nullopt;
    // The track at the bound index must still carry the bound name, byte for byte.
    if (TargetDescriptor{index, *name, std::nullopt, std::nullopt, std::nullopt}.fingerprint() !=
        binding->observedFingerprint)
        return std::nullopt;

    std::optional<nlohmann::json> value;
    switch (operation) {
    // The name read for the identity check is itself the before-state, so no second read is made.
    case OperationID::tracksRename: value = *name; break;
    case OperationID::mixerSetVolume:
        if (readback.readTrackVolume) value = liveReadbackValue(readback.readTrackVolume(index));
        break;
    case OperationID::mixerSetPan:
        if (readback.readTrackPan) value = liveReadbackValue(readback.readTrackPan(index));
        break;
    default:
        // The dereference relies on the table: the operations that reach this branch are mute,
        // solo and arm, and their rows all carry a toggle.
        if (readback.readTrackToggle) value = liveReadbackValue(readback.readTrackToggle(index, *row->toggle));
        break;
    }
    if (!value) return std::nullopt;
    // The header may have moved while the value was being read, so the value counts only if the
    // binding still resolves to the same index afterwards.
    if (physical && !reproveTrackBinding(*physical, index)) return std::nullopt;

    SagaReadEvidence read;
    read.readSource = row->source;
    read.provenance = SagaProvenance::liveIndependent;
    read.trackIndex = index;
    read.field = row->field;
    read.observed = *value;
    // Without a clock callback the timestamp falls back to a default-constructed Date.
    read.sampledAt = formatISO8601Fractional(now ? now() : Date{});
    return ObservedState{*value, read.locator(), read};
}

} // namespace SagaExecution
} // namespace corvane
