// Whether two observations of one target show the same state, the transport readings the recipes
// share, and the read-only verdict. Everything here is a pure function of JSON texts or payloads:
// a value of the wrong JSON type counts as absent, texts compare under canonical equivalence and
// numbers exactly.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
using Reading::boolean;
using Reading::number;
using Reading::object;
using Reading::text;

namespace {

// Rows 0 of both payloads, naming the same non-empty track_ref; else not comparable.
std::optional<std::pair<json, json>> sameFirstTrack(const json& a, const json& b) {
    auto first = QualificationTransport::dataRow(a, 0);
    auto second = QualificationTransport::dataRow(b, 0);
    if (!first || !second) return std::nullopt;
    auto refA = text(*first, "track_ref");
    auto refB = text(*second, "track_ref");
    // Testing `refA` for emptiness covers both, since an empty text is not equivalent to a
    // non-empty one.
    if (!refA || refA->empty() || !refB || !canonicallyEquivalent(*refA, *refB)) return std::nullopt;
    return std::make_pair(std::move(*first), std::move(*second));
}

// Two absent values give nothing, where comparing the optionals directly would call them equal.
// The overloads for flags and texts keep the same rule, so an unreadable field cannot pass as a
// match.
std::optional<bool> equalWhenBoth(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return std::nullopt;
    return *a == *b;
}
std::optional<bool> equalWhenBoth(const std::optional<bool>& a, const std::optional<bool>& b) {
    if (!a || !b) return std::nullopt;
    return *a == *b;
}
std::optional<bool> equalWhenBoth(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return std::nullopt;
    return canonicallyEquivalent(*a, *b);
}

// Compares whole selections, but only when the first two rows name the same tracks in both
// payloads and `a` has the expected one selected. If `a` selects t1 and `b` selects t2, the answer
// is false. If `a` selects only its third row, the answer is nothing.
std::optional<bool> tracksSelectMatch(const json& a, const json& b) {
    const json* rowsA = Reading::array(a, "data");
    const json* rowsB = Reading::array(b, "data");
    if (!rowsA || !rowsB || !Reading::allObjects(*rowsA) || !Reading::allObjects(*rowsB)) return std::nullopt;
    if (rowsA->size() < 2 || rowsB->size() < 2) return std::nullopt;
    std::string anchors[2];
    // A reordered or replaced track list ends here as not comparable, instead of being reported as
    // a changed selection.
    for (std::size_t i = 0; i < 2; ++i) {
        auto refA = text((*rowsA)[i], "track_ref");
        auto refB = text((*rowsB)[i], "track_ref");
        if (!refA || refA->empty() || !refB || refB->empty() || !canonicallyEquivalent(*refA, *refB)) return std::nullopt;
        anchors[i] = *refA;
    }
    auto firstSelected = boolean((*rowsA)[0], "isSelected");
    if (!firstSelected) return std::nullopt;
    // The anchor is the first track when `a` has it selected, otherwise the second. Only `a` is
    // tested against it, so the order of the arguments matters.
    const std::string& anchor = *firstSelected ? anchors[0] : anchors[1];
    auto selectedA = QualificationTransport::selectedTrackRefs(*rowsA);
    auto selectedB = QualificationTransport::selectedTrackRefs(*rowsB);
    if (!selectedA || !selectedB) return std::nullopt;
    if (!std::any_of(selectedA->begin(), selectedA->end(), [&](const auto& ref) { return canonicallyEquivalent(ref, anchor); }))
        return std::nullopt;
    return Reading::sameTexts(*selectedA, *selectedB);
}

// `asNumber` picks the reader, and a member of the other type then counts as absent. A flag stored
// as 1 is therefore not comparable with true.
std::optional<bool> stateMember(const json& a, const json& b, std::string_view key, bool asNumber) {
    auto stateA = QualificationTransport::dataState(a);
    auto stateB = QualificationTransport::dataState(b);
    if (!stateA || !stateB) return std::nullopt;
    if (asNumber) return equalWhenBoth(number(*stateA, key), number(*stateB, key));
    return equalWhenBoth(boolean(*stateA, key), boolean(*stateB, key));
}

// A decimal integer with an optional sign, the whole text; nothing on overflow.
std::optional<std::int64_t> decimalInteger(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    bool negative = false;
    // The sign is taken off by hand because `from_chars` does not accept a leading plus.
    if (piece.front() == '+' || piece.front() == '-') {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // The digit test also refuses a second sign: "+-5" leaves "-5" here, which `from_chars` alone
    // would accept.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    // The value is at most the largest int64, so negating it cannot overflow. The cost is that the
    // smallest int64 is refused, as its digits do not fit before the sign is applied.
    return negative ? -value : value;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> splitAtDots(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t dot; (dot = text.find('.', start)) != std::string_view::npos; start = dot + 1)
        pieces.push_back(text.substr(start, dot - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// `cycle` stays optional because an unreported cycle must not be taken for one that is off;
// `transportMotion` depends on the difference.
struct MotionSample {
    std::string position;
    double tempo = 0;
    std::optional<bool> cycle;
};

// Takes one raw reading as evidence only if it is live, playing, has a tempo and carries a
// position backed by its own readback. Whatever is missing makes the whole sample unusable.
std::optional<MotionSample> motionSample(const json& sample) {
    if (!sample.is_object()) return std::nullopt;
    if (text(sample, "source") != std::optional<std::string>("ax_live")) return std::nullopt;
    if (boolean(sample, "unverified") == true || boolean(sample, "ax_occluded") == true) return std::nullopt;
    auto state = QualificationTransport::dataState(sample);
    if (!state || boolean(*state, "isPlaying") != true) return std::nullopt;
    auto tempo = number(sample, "observed_tempo");
    auto position = text(*state, "position");
    const json* readback = object(*state, "positionReadback");
    if (!tempo || !position || position->empty() || !readback) return std::nullopt;
    // The displayed position and the readback value must be the same text byte for byte, which is
    // stricter than the canonical comparison used between samples.
    if (text(*readback, "value") != position) return std::nullopt;
    // The readback must list "bar" and then "beat" as its first two observed components; further
    // components may follow and are not examined.
    const json* components = Reading::array(*readback, "observedComponents");
    if (!components || components->size() < 2 || (*components)[0] != "bar" || (*components)[1] != "beat")
        return std::nullopt;
    return MotionSample{*position, *tempo, boolean(*state, "observedCycleEnabled")};
}

} // namespace

// Readers.

std::optional<std::vector<std::string>> QualificationTransport::trackRefs(const json& payload) {
    // One row without a text `track_ref` voids the whole list, so a caller never gets a shortened
    // one. Row order is kept and empty refs are let through, unlike in `selectedTrackRefs`.
    const json* rows = Reading::array(payload, "data");
    if (!rows || !Reading::allObjects(*rows)) return std::nullopt;
    std::vector<std::string> refs;
    for (const auto& row : *rows) {
        auto ref = text(row, "track_ref");
        if (!ref) return std::nullopt;
        refs.push_back(std::move(*ref));
    }
    return refs;
}

std::optional<json> QualificationTransport::dataRow(const json& payload, std::int64_t index) {
    const json* rows = Reading::array(payload, "data");
    // Every row must be an object even though one is wanted. An index of -1, or one equal to the
    // row count, gives nothing.
    if (!rows || !Reading::allObjects(*rows)) return std::nullopt;
    if (index < 0 || std::uint64_t(index) >= rows->size()) return std::nullopt;
    return (*rows)[std::size_t(index)];
}

// An empty list is a real answer meaning that no row is selected. A row without a readable
// `isSelected` counts as unselected, but a selected row without a usable ref voids the result. The
// list is sorted so that selections compare regardless of row order.
std::optional<std::vector<std::string>> QualificationTransport::selectedTrackRefs(const json& rows) {
    if (!rows.is_array()) return std::nullopt;
    std::vector<std::string> selected;
    for (const auto& row : rows) {
        if (!row.is_object() || boolean(row, "isSelected") != true) continue;
        auto ref = text(row, "track_ref");
        if (!ref || ref->empty()) return std::nullopt;
        selected.push_back(std::move(*ref));
    }
    Reading::sortTexts(selected);
    return selected;
}

// Returns a copy, so the state remains usable after the payload is gone.
std::optional<json> QualificationTransport::dataState(const json& payload) {
    const json* data = object(payload, "data");
    if (!data) return std::nullopt;
    const json* state = object(*data, "state");
    if (!state) return std::nullopt;
    return *state;
}

std::optional<std::int64_t> QualificationTransport::barNumber(const json& payload) {
    auto state = dataState(payload);
    if (!state) return std::nullopt;
    auto position = text(*state, "position");
    if (!position) return std::nullopt;
    for (auto piece : splitAtDots(*position))
        if (!piece.empty()) return decimalInteger(piece); // the first non-empty piece
    return std::nullopt;
}

// The names are sorted, so marker order does not affect a comparison, while repeated names stay in
// the list. A single row without a text name voids it.
std::optional<std::vector<std::string>> QualificationTransport::markerNames(const json& payload) {
    const json* rows = Reading::array(payload, "data");
    if (!rows || !Reading::allObjects(*rows)) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& row : *rows) {
        auto name = text(row, "name");
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
    }
    Reading::sortTexts(names);
    return names;
}

// The comparison.

std::optional<bool> QualificationTransport::observedStatesMatch(OperationID operation, const json& a, const json& b) {
    // True and false are verdicts; nothing means the payloads cannot be compared. Each branch
    // looks only at what its operation family is judged by, so unrelated differences do not count,
    // and an operation that no branch claims gets nothing.
    if (!a.is_object() || !b.is_object()) return std::nullopt;
    if (auto key = stripValueRecipeKeys().value(operation)) {
        auto rows = sameFirstTrack(a, b);
        if (!rows) return std::nullopt;
        return equalWhenBoth(number(rows->first, *key), number(rows->second, *key));
    }
    if (auto key = trackFlagRecipeKeys().value(operation)) {
        auto rows = sameFirstTrack(a, b);
        if (!rows) return std::nullopt;
        return equalWhenBoth(boolean(rows->first, *key), boolean(rows->second, *key));
    }
    // Rename and the history operations are both judged by the name of the first track.
    if (operation == OperationID::tracksRename || historyRecipeDirections().contains(operation)) {
        auto rows = sameFirstTrack(a, b);
        if (!rows) return std::nullopt;
        return equalWhenBoth(text(rows->first, "name"), text(rows->second, "name"));
    }
    if (operation == OperationID::tracksSelect) return tracksSelectMatch(a, b);
    if (motionRecipeFlags().contains(operation)) {
        // A payload that reports playing needs the attached motion samples to be readable here. A
        // plain state reading is comparable only if it reports stopped.
        auto motionA = transportMotion(a.dump());
        auto motionB = transportMotion(b.dump());
        if (!motionA || !motionB) return std::nullopt;
        return *motionA == *motionB;
    }
    if (auto key = toggleRecipeKeys().value(operation)) return stateMember(a, b, *key, false);
    if (operation == OperationID::transportSetTempo) return stateMember(a, b, "tempo", true);
    // Seeks compare full positions, and only on a transport that `stoppedPosition` accepts, so a
    // playing one is not comparable.
    if (seekRecipeDirections().contains(operation)) return equalWhenBoth(stoppedPosition(a), stoppedPosition(b));
    if (barRecipeOperations().contains(operation) || operation == OperationID::navigateGotoMarker) {
        auto barA = barNumber(a);
        auto barB = barNumber(b);
        if (!barA || !barB) return std::nullopt;
        return *barA == *barB;
    }
    if (operation == OperationID::navigateCreateMarker || markerStagedRecipeModes().contains(operation)) {
        auto namesA = markerNames(a);
        auto namesB = markerNames(b);
        if (!namesA || !namesB) return std::nullopt;
        return Reading::sameTexts(*namesA, *namesB);
    }
    return std::nullopt;
}

// Transport readings.

std::optional<QualificationTransport::TransportMotion> QualificationTransport::transportMotion(std::string_view body) {
    // A reported stop is accepted on the flag alone. A playing report is only a claim: the
    // attached samples decide between moving and paused, and any gap in that evidence gives
    // nothing.
    auto payload = Reading::parseObject(body);
    if (!payload) return std::nullopt;
    auto state = dataState(*payload);
    if (!state) return std::nullopt;
    auto playing = boolean(*state, "isPlaying");
    if (!playing) return std::nullopt;
    if (!*playing) return TransportMotion::stopped;

    const json* samples = Reading::array(*payload, "qualification_motion_samples");
    auto gapMs = number(*payload, "qualification_motion_gap_ms");
    if (!samples || samples->size() != 2 || !gapMs) return std::nullopt;
    auto first = motionSample((*samples)[0]);
    auto second = motionSample((*samples)[1]);
    // The required wait is derived from the tempo, so a tempo that changed between the samples
    // leaves no single gap to check against.
    if (!first || !second || first->tempo != second->tempo) return std::nullopt;
    // The enclosing payload must agree with the second sample on tempo and position, which ties
    // the evidence to the state it is attached to.
    if (number(*payload, "observed_tempo") != std::optional<double>(second->tempo)) return std::nullopt;
    auto ownPosition = text(*state, "position");
    if (!ownPosition || !canonicallyEquivalent(*ownPosition, second->position)) return std::nullopt;

    // The minimum wait is worked out again from the sampled tempo, not taken on the payload's
    // word. Dividing by 1e6 exactly as `sampleTransportMotion` does lets a gap of just the minimum
    // length pass without a rounding difference.
    auto gap = TransportDispatcher::stillnessGap(first->tempo);
    if (!gap || *gapMs < double(*gap) / 1e6) return std::nullopt;
    // Any difference counts as moving, in either direction.
    if (!canonicallyEquivalent(first->position, second->position)) return TransportMotion::moving;
    // An unchanged position means paused only if both samples report the cycle as off. A running
    // cycle can bring the playhead back to the same place, so an active or unreported cycle leaves
    // the motion undecided.
    if (first->cycle == false && second->cycle == false) return TransportMotion::paused;
    return std::nullopt;
}

// Gives a position only for a transport at rest, with its readback decoded and completed by the
// dispatcher.
std::optional<std::string> QualificationTransport::stoppedPosition(const json& payload) {
    auto state = dataState(payload);
    if (!state) return std::nullopt;
    // All three flags must be reported as false. A missing flag differs from false and is refused
    // as well.
    if (boolean(*state, "isPlaying") != false || boolean(*state, "isRecording") != false ||
        boolean(*state, "observedCycleEnabled") != false)
        return std::nullopt;
    const json* readbackObject = object(*state, "positionReadback");
    if (!readbackObject) return std::nullopt;
    std::optional<TransportPositionReadback> readback;
    // Decoding can fail by result or by exception. Both leave `readback` empty, so the caller sees
    // nothing instead of a throw.
    try {
        auto decoded = decodeRecord<TransportPositionReadback>(*readbackObject);
        if (decoded) readback = std::move(*decoded);
    } catch (const std::exception&) {
    }
    if (!readback) return std::nullopt;
    // The holder carries only the readback, so completion has no other position in the state to
    // draw on.
    TransportState holder;
    holder.positionReadback = readback;
    auto complete = TransportDispatcher::completePositionReadback(holder);
    // A value containing a colon is refused before the general validity test, leaving only
    // positions written without one.
    if (!complete || complete->value.find(':') != std::string::npos) return std::nullopt;
    if (!TransportDispatcher::isValidPositionText(complete->value)) return std::nullopt;
    return complete->value;
}

std::optional<std::string> QualificationTransport::shiftedBarPosition(const std::string& position, std::int64_t bars) {
    auto pieces = splitAtDots(position);
    if (pieces.size() != 4 || pieces[1] != "1" || pieces[2] != "1" || pieces[3] != "1") return std::nullopt;
    auto bar = decimalInteger(pieces[0]);
    if (!bar) return std::nullopt;
    std::int64_t sum = 0;
    // The builtin reports overflow through its return value, where a plain signed addition would
    // be undefined behaviour.
    if (__builtin_add_overflow(*bar, bars, &sum)) return std::nullopt;
    std::string shifted = std::to_string(sum) + ".1.1.1";
    // A negative shift can leave the valid range, so the result has to pass the dispatcher's own
    // position test.
    if (!TransportDispatcher::isValidPositionText(shifted)) return std::nullopt;
    return shifted;
}

// An unreadable body counts as unsafe, since nothing can be ruled out from it. Otherwise one
// listed warning is enough, and a readable body that carries none of them gives false.
bool QualificationTransport::responseIsUnsafe(std::string_view body) {
    auto payload = Reading::parseObject(body);
    if (!payload) return true;
    if (boolean(*payload, "fallback_unsafe") == true) return true;
    if (boolean(*payload, "write_attempted_indeterminate") == true) return true;
    if (text(*payload, "dialog_input_target") == std::optional<std::string>("unknown")) return true;
    // Withholding verification is not unsafe in itself; only the reasons in the shared list make
    // it so.
    if (auto withheld = text(*payload, "verification_withheld")) {
        const auto& reasons = unsafeWithheldReasons();
        if (std::find(reasons.begin(), reasons.end(), *withheld) != reasons.end()) return true;
    }
    return false;
}

bool QualificationTransport::responseIsVerified(std::string_view body) {
    auto payload = Reading::parseObject(body);
    if (!payload) return false;
    // The warnings outrank the claim: a reply with state "A" and `verified` true is still refused
    // if `responseIsUnsafe` finds a warning in it.
    return text(*payload, "state") == std::optional<std::string>("A") && boolean(*payload, "verified") == true &&
           !responseIsUnsafe(body);
}

// Read-only verdicts.

std::optional<bool> QualificationTransport::semanticVerdict(std::string_view operationID, std::string_view response,
                                                            std::string_view readback) {
    // Nothing means that no judgement is possible, which is distinct from false. An unknown
    // operation and one without an oracle both end that way.
    auto operation = operationIDFromRawValue(operationID);
    if (!operation) return std::nullopt;
    // Health has its own typed comparison and returns before the oracle lookup.
    if (*operation == OperationID::systemHealth) return healthReadbackMatches(response, readback);
    const OperationOracle* oracle = OperationOracle::find(operationID);
    if (!oracle) return std::nullopt;
    std::optional<bool> verdict;
    // An oracle that throws on these texts yields no verdict instead of a mismatch.
    try {
        verdict = oracle->evaluate(response, readback);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!verdict) return std::nullopt;
    // A readback the oracle does not count as independent proves nothing, but a mismatch still stands.
    if (*verdict && oracle->independentReadbackDeferral) return std::nullopt;
    return verdict;
}

// Compares decoded values, so key order and spacing in the two texts do not matter. If either text
// fails to decode the answer is false, even when both fail, and `semanticVerdict` passes that on
// as a mismatch.
bool QualificationTransport::healthReadbackMatches(std::string_view response, std::string_view readback) {
    auto first = decodeTyped<QualificationReplies::HealthResult>(std::string(response), "health");
    auto second = decodeTyped<QualificationReplies::HealthResult>(std::string(readback), "health");
    return first && second && *first == *second;
}

// An unknown operation, a missing oracle and an oracle without a deferral all give nothing, so a
// caller cannot tell them apart from this result.
std::optional<QualificationDeferral> QualificationTransport::readbackDeferral(std::string_view operationID) {
    if (!operationIDFromRawValue(operationID)) return std::nullopt;
    const OperationOracle* oracle = OperationOracle::find(operationID);
    if (!oracle) return std::nullopt;
    return oracle->independentReadbackDeferral;
}

std::string QualificationTransport::readOnlyRefusalReason(const std::optional<std::string>& error,
                                                          const std::optional<std::string>& hint) {
    // Text made only of whitespace counts as absent, so the message never quotes an empty code or
    // ends in an empty hint.
    auto trimmed = [](const std::optional<std::string>& value) -> std::optional<std::string> {
        if (!value) return std::nullopt;
        auto cut = trimWhitespaceAndNewlines(*value);
        if (cut.empty()) return std::nullopt;
        return std::string(cut);
    };
    const auto code = trimmed(error);
    const auto named = trimmed(hint);
    // The four endings cover each mix of code and hint. An error of " busy " with a blank hint
    // takes the second one and reads "refused with `busy` and named no precondition".
    if (code && named) return "read-only operation refused with `" + *code + "`: " + *named;
    if (code) return "read-only operation refused with `" + *code + "` and named no precondition";
    if (named) return "read-only operation did not return a successful typed response: " + *named;
    return "read-only operation did not return a successful typed response and named neither an error code nor a "
           "precondition";
}

} // namespace corvane
