#pragma once

// Every read and press of Logic Pro's interface goes through AXHelpers: a record of
// closures over the Accessibility calls (filled from the platform in production, from
// fixtures in tests), typed readers with and without status, the AXHelp guard and
// memo, bounded tree walks and batched multi-attribute reads.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"

namespace corvane::platform {
class Accessibility;
}

namespace corvane::AXHelpers {

struct AXStatusError {
    enum class Source { axStatus, malformedChildren, malformedAttribute };

    std::int32_t raw = 0;
    Source source = Source::axStatus;

    static constexpr std::int32_t malformedChildrenRaw = -2147483647 - 1;
    static constexpr std::int32_t malformedAttributeRaw = -2147483647;

    static AXStatusError status(std::int32_t raw) { return {raw, Source::axStatus}; }
    static AXStatusError malformedChildren() { return {malformedChildrenRaw, Source::malformedChildren}; }
    static AXStatusError malformedAttribute() { return {malformedAttributeRaw, Source::malformedAttribute}; }

    // "-25212", "malformed_children" or "malformed_attribute".
    std::string code() const;
    // -25212 and -25205: the element simply lacks the attribute.
    bool isNothingThere() const;
    bool operator==(const AXStatusError&) const = default;
};

inline constexpr std::int32_t kNoValue = -25212;
inline constexpr std::int32_t kAttributeUnsupported = -25205;
inline constexpr std::int32_t kCannotComplete = -25204;
inline constexpr std::int32_t kIllegalArgument = -25201;

// An action's failure: a platform status, or only "it failed" (statusUnavailable).
struct AXActionError {
    std::optional<AXStatusError> status;
    static AXActionError statusUnavailable() { return {}; }
    static AXActionError withStatus(AXStatusError e) { return {e}; }
    bool isStatusUnavailable() const { return !status.has_value(); }
    bool operator==(const AXActionError&) const = default;
};

template <class T>
using Result = std::expected<T, AXStatusError>;
using ValueResult = Result<std::optional<AXValue>>;

// The record of Accessibility calls. The optional closures may be empty; readers fall
// back as documented beside each.
struct Runtime {
    std::function<AXElement(std::int32_t pid)> axApp;
    std::function<std::optional<AXValue>(const AXElement&, std::string_view)> attributeValue;
    std::function<std::optional<bool>(const AXElement&, std::string_view)> attributeIsSettable;
    std::function<bool(const AXElement&, std::string_view, const AXValue&)> setAttributeValue;
    std::function<std::vector<AXElement>(const AXElement&)> children;
    std::function<bool(const AXElement&, std::string_view)> performAction;
    std::function<std::optional<std::int64_t>(const AXElement&)> childCount;
    std::function<std::vector<std::string>(const AXElement&)> actionNames;
    // Optional.
    std::function<Result<std::vector<std::string>>(const AXElement&)> actionNamesResult;
    std::function<Result<std::vector<AXElement>>(const AXElement&)> childrenResult;
    std::function<ValueResult(const AXElement&, std::string_view)> attributeValueResult;
    std::function<Result<void>(const AXElement&, std::string_view)> performActionResult;
    std::function<Result<std::optional<AXElement>>(const AXElement&, double x, double y)> elementAtPosition;
    std::function<Result<std::vector<AXValue>>(const AXElement&, const std::vector<std::string>&)>
        attributeValuesResult;
    bool helpReadsAreGuarded = false;

    // The production record over a platform Accessibility backend: application elements
    // get the 2.5-second messaging timeout.
    static Runtime live(std::shared_ptr<platform::Accessibility> platform);
    // The same, over a backend fetched at the record's first call.
    static Runtime live(std::function<std::shared_ptr<platform::Accessibility>()> resolve);
};

// Can refuse AXHelp reads once the owning operation must stop; `refused` latches.
class HelpReadGuard {
public:
    HelpReadGuard(std::function<bool()> stop, bool allowHelpReads)
        : stop_(std::move(stop)), allowHelpReads_(allowHelpReads) {}
    bool admitHelpRead(bool helpReadsAreGuarded);
    bool refused() const;
    bool allowsHelpReads() const { return allowHelpReads_; }
    // Asks the stop test now; a stop latches `refused`.
    bool stopRequested();

    // One read of one proof, on this thread: the guard bound when the scope opens asks its stop test at
    // the first help read inside it and, when that answers "go on", not again for the rest of the read
    // (the proof re-proves its custody itself around the read). A refusal latches as always and refuses
    // every later help read, inside the scope or not. A guard that allows no help reads, and a scope
    // opened without a bound guard, are not affected.
    class SingleQuestionScope {
    public:
        SingleQuestionScope();
        ~SingleQuestionScope();
        SingleQuestionScope(const SingleQuestionScope&) = delete;
        SingleQuestionScope& operator=(const SingleQuestionScope&) = delete;

    private:
        friend class HelpReadGuard;
        const HelpReadGuard* guard_;
        bool answered_ = false;
        SingleQuestionScope* previous_;
    };

private:
    std::function<bool()> stop_;
    const bool allowHelpReads_;
    mutable std::mutex lock_;
    bool refused_ = false;
};

// Reads each element's AXHelp at most once while bound. The memo serves reads that may run outside
// every gate-holding request (the poller's Mixer pass, the gate-less Mixer state read), so it refuses
// while the read is cancelled, and only then; a refusal is not memoised.
class StripHelpSamples {
public:
    ValueResult sampleHelp(const AXElement& element, const Runtime& runtime);

private:
    std::mutex lock_;
    std::vector<std::pair<AXElement, ValueResult>> values_;
};

// Per-thread bindings of the two AXHelp slots, restored when the scope ends.
class HelpReadGuardBinding {
public:
    explicit HelpReadGuardBinding(std::shared_ptr<HelpReadGuard> guard);
    ~HelpReadGuardBinding();
    HelpReadGuardBinding(const HelpReadGuardBinding&) = delete;
    HelpReadGuardBinding& operator=(const HelpReadGuardBinding&) = delete;

private:
    std::shared_ptr<HelpReadGuard> previous_;
};

class StripHelpSamplesBinding {
public:
    explicit StripHelpSamplesBinding(std::shared_ptr<StripHelpSamples> samples);
    ~StripHelpSamplesBinding();
    StripHelpSamplesBinding(const StripHelpSamplesBinding&) = delete;
    StripHelpSamplesBinding& operator=(const StripHelpSamplesBinding&) = delete;

private:
    std::shared_ptr<StripHelpSamples> previous_;
};

/// Every call the live records have made into the platform so far, on all threads.
std::uint64_t liveInterfaceCallCount();

std::shared_ptr<HelpReadGuard> currentHelpReadGuard();
std::shared_ptr<StripHelpSamples> currentStripHelpSamples();

// Typed readers with status: success with the typed value (absent for a value of another
// type) or failure.
ValueResult readAttributeResult(const AXElement& element, std::string_view attribute, const Runtime& runtime);
Result<std::optional<std::string>> readStringAttributeResult(const AXElement& element, std::string_view attribute,
                                                             const Runtime& runtime);
Result<std::optional<AXElement>> readElementAttributeResult(const AXElement& element, std::string_view attribute,
                                                            const Runtime& runtime);
Result<std::optional<std::vector<AXElement>>> readElementsAttributeResult(const AXElement& element,
                                                                          std::string_view attribute,
                                                                          const Runtime& runtime);
Result<std::optional<bool>> readBoolAttributeResult(const AXElement& element, std::string_view attribute,
                                                    const Runtime& runtime);
Result<std::optional<double>> readNumberAttributeResult(const AXElement& element, std::string_view attribute,
                                                        const Runtime& runtime);
Result<std::optional<platform::AXURL>> readURLAttributeResult(const AXElement& element, std::string_view attribute,
                                                              const Runtime& runtime);

// Plain readers: the typed value, or absent for every failure and refusal.
std::optional<AXValue> readAttribute(const AXElement& element, std::string_view attribute, const Runtime& runtime);
std::optional<std::string> readStringAttribute(const AXElement& element, std::string_view attribute,
                                               const Runtime& runtime);
std::optional<AXElement> readElementAttribute(const AXElement& element, std::string_view attribute,
                                              const Runtime& runtime);
std::optional<std::vector<AXElement>> readElementsAttribute(const AXElement& element, std::string_view attribute,
                                                            const Runtime& runtime);
std::optional<bool> readBoolAttribute(const AXElement& element, std::string_view attribute, const Runtime& runtime);
std::optional<double> readDoubleAttribute(const AXElement& element, std::string_view attribute,
                                          const Runtime& runtime);
std::optional<double> readNumberAttribute(const AXElement& element, std::string_view attribute,
                                          const Runtime& runtime);

// Children, arrays and actions.
std::vector<AXElement> elementsFromArray(const AXValue& value);
Result<std::vector<AXElement>> validatedElementArray(std::int32_t status, const std::optional<AXValue>& value);
Result<std::vector<AXElement>> readChildrenResult(const AXElement& element, const Runtime& runtime);

struct ElementArrayRead {
    enum class Kind { elements, noValue, notAnArray };
    Kind kind = Kind::noValue;
    std::vector<AXValue> items; // the array's items in order, not type-checked
};
Result<ElementArrayRead> readElementArrayAttributeResult(const AXElement& element, std::string_view attribute,
                                                         const Runtime& runtime);
std::expected<void, AXActionError> performActionResult(const AXElement& element, std::string_view action,
                                                       const Runtime& runtime);

// Geometry.
std::optional<AXPoint> readPosition(const AXElement& element, const Runtime& runtime);
std::optional<AXSize> readSize(const AXElement& element, const Runtime& runtime);

// Errors.
std::string_view axErrorName(std::int32_t code);
std::vector<ValueResult> failedReadResults(const AXStatusError& error, const std::vector<std::string>& attributes);

// ---- Bounded tree walks ----

using RoleObserver = std::function<void(const AXElement&, const std::optional<std::string>&)>;
using ChildrenObserver = std::function<void(const AXElement&, const std::vector<AXElement>&)>;
using ContinuePredicate = std::function<bool()>;

struct DescendantSearchResult {
    std::optional<AXElement> uniqueMatch;
    int matchCount = 0;
    std::vector<AXElement> matches;
};

struct WalkFilter {
    std::optional<std::string> role{};
    std::optional<std::string> title{};
    std::optional<std::string> identifier{};
};

std::optional<AXElement> findFirstDescendant(const AXElement& start, const WalkFilter& filter, int maxDepth,
                                             const Runtime& runtime, const RoleObserver& roleObserved = {},
                                             const ChildrenObserver& childrenObserved = {});
void collectDescendants(const AXElement& start, const WalkFilter& filter, int maxDepth, const Runtime& runtime,
                        std::vector<AXElement>& results);
Result<void> collectDescendantsWithStatus(const AXElement& start, const WalkFilter& filter, int maxDepth,
                                          const Runtime& runtime, bool strict, const ContinuePredicate& shouldContinue,
                                          const RoleObserver& roleObserved, const ChildrenObserver& childrenObserved,
                                          std::vector<AXElement>& results);
Result<DescendantSearchResult> walkDescendantsBatched(const AXElement& start, const WalkFilter& filter, int maxDepth,
                                                      const Runtime& runtime, bool strict, bool batched,
                                                      const ContinuePredicate& shouldContinue = {},
                                                      const RoleObserver& roleObserved = {},
                                                      const ChildrenObserver& childrenObserved = {});
Result<void> readChildLevelBatched(const std::vector<AXElement>& siblings, int depth, bool strict,
                                   const Runtime& runtime, const ContinuePredicate& shouldContinue,
                                   const RoleObserver& roleObserved, const std::optional<std::string>& role,
                                   std::vector<AXElement>& results, const ChildrenObserver& childrenObserved);
void collectDescendantsByRole(const AXElement& start, const std::optional<std::string>& role, int maxDepth,
                              const Runtime& runtime, bool batched,
                              const std::optional<std::vector<AXElement>>& prefetchedChildren,
                              const RoleObserver& roleObserved, const ChildrenObserver& childrenObserved,
                              std::vector<AXElement>& results);
// The first element, in the order collectDescendantsByRole (batched where the runtime offers the
// multi-attribute read) would list it, that passes `passes`; the walk reads nothing past it.
std::optional<AXElement> firstDescendantByRoleWhere(const AXElement& start, const std::string& role, int maxDepth,
                                                    const Runtime& runtime,
                                                    const std::function<bool(const AXElement&)>& passes);
std::string describeElement(const AXElement& element, const Runtime& runtime);
std::vector<std::string> describeElements(const std::vector<AXElement>& elements, const Runtime& runtime);

// ---- Multi-attribute reads ----

using AcquisitionError = SessionPopulationObservation::AcquisitionError;
using FirstErrorSlot = std::optional<AcquisitionError>;
using StopCheck = std::function<std::optional<AcquisitionError>()>;

std::vector<ValueResult> readAttributeValues(const AXElement& element, const std::vector<std::string>& attributes,
                                             const Runtime& runtime, FirstErrorSlot& firstError);
std::vector<ValueResult> readAttributeValuesCancellable(const AXElement& element,
                                                        const std::vector<std::string>& attributes,
                                                        const Runtime& runtime, FirstErrorSlot& firstError);
std::vector<ValueResult> readAttributeValuesCheckingCancellation(const AXElement& element,
                                                                 const std::vector<std::string>& attributes,
                                                                 const Runtime& runtime, FirstErrorSlot& firstError);
std::vector<ValueResult> readAttributeValuesWithCheckpoint(const AXElement& element,
                                                           const std::vector<std::string>& attributes,
                                                           const Runtime& runtime, FirstErrorSlot& firstError);
std::vector<ValueResult> readStripLayoutAttributes(const AXElement& element, const std::vector<std::string>& attributes,
                                                   const Runtime& runtime, FirstErrorSlot& firstError,
                                                   const std::function<bool()>& isTextEditing);
std::vector<ValueResult> readAttributeValuesWhile(const AXElement& element, const std::vector<std::string>& attributes,
                                                  const Runtime& runtime, const ContinuePredicate& shouldContinue);
std::vector<ValueResult> mergeAttributeValues(const std::vector<std::string>& attributes,
                                              const std::vector<AXValue>& values, const AXStatusError& fallback,
                                              const AXElement& element, const Runtime& runtime,
                                              FirstErrorSlot& firstError, const StopCheck& stopCheck);
ValueResult resolveBatchedAttributeValue(const std::string& attribute, const AXValue& value,
                                         const AXStatusError& fallback, const AXElement& element,
                                         const Runtime& runtime, const ContinuePredicate& shouldContinue);

} // namespace corvane::AXHelpers
