// Batched reads of several attributes of one element, one status-carrying result per
// requested name, with the stop checks the census walks need.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane::AXHelpers {

namespace {

// Marks a read that has no usable status of its own. The two resolving functions below compare
// errors with it and put the caller's status in its place, so a single re-read that itself ends in
// kCannotComplete is replaced as well.
const AXStatusError kFallback = AXStatusError::status(kCannotComplete);

// An exact, case-sensitive match. One such name anywhere in the list refuses the whole request,
// before a stop check runs or the element is read.
bool containsHelp(const std::vector<std::string>& attributes) {
    return std::find(attributes.begin(), attributes.end(), "AXHelp") != attributes.end();
}

ValueResult fallback() { return std::unexpected(kFallback); }

// Turns one batch entry into a result: a null is read again singly, an error value
// carries its code, anything else is the value.
ValueResult resolveEntry(const std::string& attribute, const AXValue& value, const AXElement& element,
                         const Runtime& runtime) {
    // A null entry does not say why the value is absent, so the single read supplies the real
    // value or status. This costs one more live read per null entry.
    if (value.isNull()) return readAttributeResult(element, attribute, runtime);
    if (value.isError()) {
        auto code = value.error();
        // Code 0 means success in the Accessibility API, so passing it on would produce a failure
        // that claims success. It is treated like an error value that has no code.
        if (!code || platform::rawValue(*code) == 0) return fallback();
        return std::unexpected(AXStatusError::status(platform::rawValue(*code)));
    }
    return std::optional<AXValue>{value};
}

// Runs the stop check while the slot is empty; a thrown stop lands in the slot.
bool stopNow(FirstErrorSlot& slot, const StopCheck& stopCheck) {
    // A filled slot ends the matter without running the check again, so the first error is never
    // overwritten.
    if (slot) return true;
    if (!stopCheck) return false;
    if (auto error = stopCheck()) {
        slot = *error;
        return true;
    }
    return false;
}

// Shared body of the slot-based readers, which differ only in the stop check they pass in. It uses
// the batch call when the runtime has one and falls back to one read per name otherwise.
std::vector<ValueResult> slotProtocol(const AXElement& element, const std::vector<std::string>& attributes,
                                      const Runtime& runtime, FirstErrorSlot& firstError, const StopCheck& stopCheck) {
    const std::size_t n = attributes.size();
    // Tested ahead of the slot, so this request reports an illegal argument even after an earlier
    // stop, and leaves the slot as it was.
    if (containsHelp(attributes)) return failedReadResults(AXStatusError::status(kIllegalArgument), attributes);
    if (firstError) return failedReadResults(kFallback, attributes);
    if (stopNow(firstError, stopCheck)) return failedReadResults(kFallback, attributes);
    if (runtime.attributeValuesResult) {
        auto r = runtime.attributeValuesResult(element, attributes);
        if (!r) return failedReadResults(r.error(), attributes);
        // A stop noticed once the batch returns discards the values already received. A batch that
        // failed has returned its own status above, without this check running.
        if (stopNow(firstError, stopCheck)) return failedReadResults(kFallback, attributes);
        // Values belong to names by index alone, so a short or long answer cannot be matched up:
        // two values for three names make all three results fail.
        if (r->size() != n) return failedReadResults(kFallback, attributes);
        return mergeAttributeValues(attributes, *r, kFallback, element, runtime, firstError, stopCheck);
    }
    std::vector<ValueResult> out;
    out.reserve(n);
    for (const auto& name : attributes) {
        // Names after a stop still get an entry, which keeps results aligned with names. A stop
        // before the third of four names leaves two real results followed by two fallbacks.
        if (stopNow(firstError, stopCheck)) {
            out.push_back(fallback());
            continue;
        }
        out.push_back(readAttributeResult(element, name, runtime));
    }
    return out;
}

} // namespace

// Pairs names and values by index up to the shorter list, so unequal lengths give a shorter
// result. Callers that index the result by name position must compare sizes first.
std::vector<ValueResult> mergeAttributeValues(const std::vector<std::string>& attributes,
                                              const std::vector<AXValue>& values, const AXStatusError& fallbackStatus,
                                              const AXElement& element, const Runtime& runtime,
                                              FirstErrorSlot& firstError, const StopCheck& stopCheck) {
    const std::size_t n = std::min(attributes.size(), values.size());
    std::vector<ValueResult> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Asked before each entry because resolving a null entry reads the element again.
        if (stopNow(firstError, stopCheck)) {
            out.push_back(std::unexpected(fallbackStatus));
            continue;
        }
        auto r = resolveEntry(attributes[i], values[i], element, runtime);
        if (!r && r.error() == kFallback) r = std::unexpected(fallbackStatus);
        out.push_back(std::move(r));
    }
    return out;
}

// Resolves one entry of a batch under a predicate instead of a slot, so the caller learns that the
// read did not complete but not why.
ValueResult resolveBatchedAttributeValue(const std::string& attribute, const AXValue& value,
                                         const AXStatusError& fallbackStatus, const AXElement& element,
                                         const Runtime& runtime, const ContinuePredicate& shouldContinue) {
    if (shouldContinue && !shouldContinue()) return std::unexpected(fallbackStatus);
    auto r = resolveEntry(attribute, value, element, runtime);
    if (!r && r.error() == kFallback) return std::unexpected(fallbackStatus);
    return r;
}

std::vector<ValueResult> readAttributeValues(const AXElement& element, const std::vector<std::string>& attributes,
                                             const Runtime& runtime, FirstErrorSlot& firstError) {
    // Never writes the slot: only an earlier read can have filled it.
    FirstErrorSlot local = firstError;
    // With no stop check, stopNow looks only at the copied slot: a filled one fails the whole
    // request, an empty one lets the read run to its end.
    return slotProtocol(element, attributes, runtime, local, {});
}

std::vector<ValueResult> readAttributeValuesCancellable(const AXElement& element,
                                                        const std::vector<std::string>& attributes,
                                                        const Runtime& runtime, FirstErrorSlot& firstError) {
    // Polled before the batch, after it and before each entry. The first hit is stored as
    // cancelled, so later slot-based reads sharing this slot stop without touching the element.
    return slotProtocol(element, attributes, runtime, firstError, []() -> std::optional<AcquisitionError> {
        if (SessionPopulationObservation::isCurrentTaskCancelled()) return AcquisitionError::cancelled;
        return std::nullopt;
    });
}

std::vector<ValueResult> readAttributeValuesCheckingCancellation(const AXElement& element,
                                                                 const std::vector<std::string>& attributes,
                                                                 const Runtime& runtime, FirstErrorSlot& firstError) {
    // The error returned by the check goes into the slot unchanged, rather than being fixed to
    // cancelled.
    return slotProtocol(element, attributes, runtime, firstError,
                        [] { return SessionPopulationObservation::checkPopulationAcquisitionCancellation(); });
}

std::vector<ValueResult> readAttributeValuesWithCheckpoint(const AXElement& element,
                                                           const std::vector<std::string>& attributes,
                                                           const Runtime& runtime, FirstErrorSlot& firstError) {
    return slotProtocol(element, attributes, runtime, firstError,
                        [] { return SessionPopulationObservation::checkAcquisitionCheckpoint(); });
}

std::vector<ValueResult> readStripLayoutAttributes(const AXElement& element, const std::vector<std::string>& attributes,
                                                   const Runtime& runtime, FirstErrorSlot& firstError,
                                                   const std::function<bool()>& isTextEditing) {
    // Capturing by reference is sound here because slotProtocol calls the check only while this
    // function is still running.
    return slotProtocol(element, attributes, runtime, firstError, [&]() -> std::optional<AcquisitionError> {
        // The checkpoint goes first, so its error wins when text editing is also under way.
        if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint()) return e;
        if (isTextEditing && isTextEditing()) return AcquisitionError::textEditing;
        return std::nullopt;
    });
}

// Follows the same steps as slotProtocol but records no reason for stopping: a stopped read shows
// up as kCannotComplete.
std::vector<ValueResult> readAttributeValuesWhile(const AXElement& element, const std::vector<std::string>& attributes,
                                                  const Runtime& runtime, const ContinuePredicate& shouldContinue) {
    auto go = [&] { return !shouldContinue || shouldContinue(); };
    if (containsHelp(attributes)) return failedReadResults(AXStatusError::status(kIllegalArgument), attributes);
    if (!go()) return failedReadResults(kFallback, attributes);
    if (runtime.attributeValuesResult) {
        auto r = runtime.attributeValuesResult(element, attributes);
        if (!r) return failedReadResults(r.error(), attributes);
        // The size test must precede the loop, which indexes the answer by name position.
        if (!go() || r->size() != attributes.size()) return failedReadResults(kFallback, attributes);
        std::vector<ValueResult> out;
        out.reserve(attributes.size());
        for (std::size_t i = 0; i < attributes.size(); ++i)
            out.push_back(resolveBatchedAttributeValue(attributes[i], (*r)[i], kFallback, element, runtime, go));
        return out;
    }
    std::vector<ValueResult> out;
    out.reserve(attributes.size());
    // A false answer is not remembered. The predicate is asked again for each name, so one that
    // turns true again lets later names be read after a skipped one.
    for (const auto& name : attributes)
        out.push_back(go() ? readAttributeResult(element, name, runtime) : fallback());
    return out;
}

} // namespace corvane::AXHelpers
