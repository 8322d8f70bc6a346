/*
 * Implements a record of closures over the platform's accessibility calls and the readers that sit
 * on top of it. A typed reader goes through an attribute reader, which first lets the AXHelp route
 * answer or refuse and otherwise calls the closures in the record; a conversion then picks out the
 * wanted type. The AXHelp route depends on per-thread slots, so a memo or guard has to be bound on
 * the reading thread before the read and unbound there afterwards, in reverse order. The closures
 * of a live record share one lazily fetched backend and check the current request's state before
 * they read or write. Readers with status keep failure apart from absence, while plain readers
 * fold both into an empty optional.
 */
#include "Corvane/Accessibility/AXHelpers.hpp"

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Platform/AX/Accessibility.hpp"

#include <atomic>
#include <mutex>

namespace corvane::AXHelpers {

namespace {

// These slots belong to one thread: a thread started while a guard or memo is bound begins with
// empty slots and reads AXHelp unguarded until it binds its own.
thread_local std::shared_ptr<HelpReadGuard> boundGuard;
thread_local std::shared_ptr<StripHelpSamples> boundSamples;
// Head of a chain of scopes living on this thread's stack, linked through previous_. It owns
// nothing, so each scope has to take itself off before it is destroyed.
thread_local HelpReadGuard::SingleQuestionScope* openQuestionScope = nullptr;

// The only attribute name that the guard and the memo apply to.
constexpr std::string_view kHelp = "AXHelp";

// Folds a platform null into an empty optional, so that callers have one form of "no value" to
// test for.
std::optional<AXValue> present(std::optional<AXValue> v) {
    if (v && v->isNull()) return std::nullopt;
    return v;
}

// Prefers the closure that reports a status. When only attributeValue is set, a failed read cannot
// be told from a missing value, so both come back as success with nothing; the same holds when
// neither closure is set.
ValueResult runtimeReadWithStatus(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    if (runtime.attributeValueResult) {
        auto r = runtime.attributeValueResult(element, attribute);
        // A failure is passed on untouched; only a successful value goes through the null check.
        if (!r) return r;
        return present(std::move(*r));
    }
    if (!runtime.attributeValue) return std::optional<AXValue>{};
    return present(runtime.attributeValue(element, attribute));
}

// Uses attributeValue alone: a record that fills only attributeValueResult reads as absent here.
// It also does not consult the AXHelp route, which is the business of its callers.
std::optional<AXValue> runtimeReadPlain(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    if (!runtime.attributeValue) return std::nullopt;
    return present(runtime.attributeValue(element, attribute));
}

// The AXHelp route shared by both reader families: the memo answers when bound,
// otherwise the guard may refuse. Nothing means "go to the runtime".
std::optional<ValueResult> routeHelp(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    // The outer optional says whether the route decided at all, the inner result what it decided.
    // Attributes other than AXHelp leave at once and pay for no slot lookup.
    if (attribute != kHelp) return std::nullopt;
    // The memo comes before the guard because sampleHelp checks the guard's latch itself and, on a
    // miss, reads again with the memo unbound, which then reaches the guard below. The local copy
    // holds a reference while that nested read empties the slot.
    if (auto samples = boundSamples) return samples->sampleHelp(element, runtime);
    if (auto guard = boundGuard) {
        // A refusal is reported as kCannotComplete, not as a missing value, so isNothingThere is
        // false for it and a status reader's caller does not take it for an element without help
        // text.
        if (!guard->admitHelpRead(runtime.helpReadsAreGuarded))
            return ValueResult(std::unexpected(AXStatusError::status(kCannotComplete)));
    }
    return std::nullopt;
}

// Three outcomes leave here: a failure with its error, success with nothing when the attribute has
// no value, and whatever the conversion gives. A value the conversion cannot turn into T is
// therefore a success with nothing, not a failure.
template <class T, class Convert>
Result<std::optional<T>> typedWithStatus(const AXElement& element, std::string_view attribute, const Runtime& runtime,
                                         Convert convert) {
    auto r = readAttributeResult(element, attribute, runtime);
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::optional<T>{};
    return convert(**r);
}

// Same steps as typedWithStatus, but a failure, a refusal, a missing value and a value of another
// type all end as an empty optional.
template <class T, class Convert>
std::optional<T> typedPlain(const AXElement& element, std::string_view attribute, const Runtime& runtime,
                            Convert convert) {
    auto v = readAttribute(element, attribute, runtime);
    if (!v) return std::nullopt;
    return convert(*v);
}

} // namespace

// The source decides the text, not the number: the malformed kinds have fixed words, and a
// platform status is printed in decimal, so raw -25205 gives "-25205".
std::string AXStatusError::code() const {
    switch (source) {
    case Source::malformedChildren: return "malformed_children";
    case Source::malformedAttribute: return "malformed_attribute";
    case Source::axStatus: break;
    }
    return std::to_string(raw);
}

// The source is tested as well as the number, so only a real platform status can count as absence.
// A cancelled read carries kCannotComplete and so gives false.
bool AXStatusError::isNothingThere() const {
    return source == Source::axStatus && (raw == kNoValue || raw == kAttributeUnsupported);
}

// Wraps a backend that already exists in a resolver that just returns it, so both overloads share
// one construction path.
Runtime Runtime::live(std::shared_ptr<platform::Accessibility> platform) {
    return live([platform] { return platform; });
}

namespace {
// One counter for the whole process, shared by all live records.
std::atomic<std::uint64_t> liveCalls{0};

// The backend is fetched at the first call, once: building the record must not make the host (for the
// simulated Logic Pro that renders the whole scene), which a server start does before it answers.
class DeferredAccessibility {
public:
    // Only stores the resolver; nothing is fetched until the first get().
    explicit DeferredAccessibility(std::function<std::shared_ptr<platform::Accessibility>()> resolve)
        : resolve_(std::move(resolve)) {}
    platform::Accessibility& get() {
        // Relaxed order is enough because the number is only a tally and no other data is
        // published through it. It counts fetches of the backend: axApp making an element and
        // setting its timeout adds 1, not 2.
        liveCalls.fetch_add(1, std::memory_order_relaxed);
        // Threads that arrive together wait here until one of them has stored value_, so the read
        // below sees it. If the resolver throws, the flag stays unset and the next call tries
        // again.
        std::call_once(once_, [this] { value_ = resolve_(); });
        return *value_;
    }

private:
    std::once_flag once_;
    std::function<std::shared_ptr<platform::Accessibility>()> resolve_;
    std::shared_ptr<platform::Accessibility> value_;
};
} // namespace

// A request stopped (cancelled, past its deadline) before its first write to Logic Pro writes nothing
// from then on, and reads nothing either: nothing it opened needs closing, so its walk ends at its next
// call instead of paying the host for reads no answer will carry. After its first write every call
// goes through, so that the request can finish what it started and report it.
static bool liveRequestAdmitsWrite() { return OperationTraceContext::admitWriteOnCurrentRequest(); }
static bool liveRequestStoppedBeforeWrite() { return OperationTraceContext::currentRequestStoppedBeforeWrite(); }

// The closures capture shared pointers, so copies of the returned record use the same backend and
// the same held application element, and both live as long as the last copy.
Runtime Runtime::live(std::function<std::shared_ptr<platform::Accessibility>()> resolve) {
    auto source = std::make_shared<DeferredAccessibility>(std::move(resolve));
    Runtime r;
    // The application element of a process is made, and its messaging timeout set, once per process:
    // every lookup starts from it, and making it afresh each time doubled the cost of a short read.
    struct HeldApplication {
        std::mutex lock;
        // Empty until the first lookup, and an empty optional equals no pid, so the
        // default-constructed element is not handed out.
        std::optional<std::int32_t> pid;
        AXElement element;
    };
    auto held = std::make_shared<HeldApplication>();
    r.axApp = [source, held](std::int32_t pid) {
        // Held across creation, so two threads asking for the same pid at once do not both make an
        // element.
        std::lock_guard guard(held->lock);
        // Only the latest pid is remembered: asking for 10, 10 and then 20 creates two elements,
        // and going back to 10 creates a third.
        if (held->pid == pid) return held->element;
        auto& platform = source->get();
        AXElement app = platform.createApplication(pid);
        platform.setMessagingTimeout(app, 2.5f);
        // Stored only after the timeout call, so an element served from here has already been
        // through it.
        held->pid = pid;
        held->element = app;
        return app;
    };
    // The plain form drops the status: a stopped request, a platform error and a null value all
    // read as absent.
    r.attributeValue = [source](const AXElement& e, std::string_view a) -> std::optional<AXValue> {
        if (liveRequestStoppedBeforeWrite()) return std::nullopt;
        auto& platform = source->get();
        auto v = platform.copyAttributeValue(e, a);
        if (!v) return std::nullopt;
        return present(std::move(*v));
    };
    // Empty means "not known", because of an error or a stopped request, and differs from false,
    // which is the platform's own answer.
    r.attributeIsSettable = [source](const AXElement& e, std::string_view a) -> std::optional<bool> {
        if (liveRequestStoppedBeforeWrite()) return std::nullopt;
        auto& platform = source->get();
        auto v = platform.isAttributeSettable(e, a);
        if (!v) return std::nullopt;
        return *v;
    };
    r.setAttributeValue = [source](const AXElement& e, std::string_view a, const AXValue& v) {
        // Asked before the backend is touched, so a refused write makes no platform call. The
        // caller sees the same false as for a write the platform rejected.
        if (!liveRequestAdmitsWrite()) return false;
        auto& platform = source->get();
        return platform.setAttributeValue(e, a, v) == platform::AXError::success;
    };
    // Items are type-checked: an array holding anything but elements is unreadable, so
    // it gives no children rather than a forged element.
    r.children = [source](const AXElement& e) -> std::vector<AXElement> {
        if (liveRequestStoppedBeforeWrite()) return {};
        auto& platform = source->get();
        auto v = platform.copyAttributeValue(e, "AXChildren");
        if (!v) return {};
        return v->elementArray().value_or(std::vector<AXElement>{});
    };
    r.performAction = [source](const AXElement& e, std::string_view a) {
        if (!liveRequestAdmitsWrite()) return false;
        auto& platform = source->get();
        return platform.performAction(e, a) == platform::AXError::success;
    };
    // Counts children without copying the array. An empty result is a failure or a stopped
    // request, whereas zero is a real count.
    r.childCount = [source](const AXElement& e) -> std::optional<std::int64_t> {
        if (liveRequestStoppedBeforeWrite()) return std::nullopt;
        auto& platform = source->get();
        auto v = platform.attributeValueCount(e, "AXChildren");
        if (!v) return std::nullopt;
        return *v;
    };
    r.actionNames = [source](const AXElement& e) -> std::vector<std::string> {
        if (liveRequestStoppedBeforeWrite()) return {};
        auto& platform = source->get();
        auto v = platform.copyActionNames(e);
        if (!v) return {};
        return *v;
    };
    // Separates what actionNames merges: there an empty list may mean failure, here a failure
    // carries its status and an empty list means the element reports no actions.
    r.actionNamesResult = [source](const AXElement& e) -> Result<std::vector<std::string>> {
        if (liveRequestStoppedBeforeWrite()) return std::unexpected(AXStatusError::status(kCannotComplete));
        auto& platform = source->get();
        auto v = platform.copyActionNames(e);
        if (!v) return std::unexpected(AXStatusError::status(platform::rawValue(v.error())));
        return *v;
    };
    r.attributeValueResult = [source](const AXElement& e, std::string_view a) -> ValueResult {
        // A stopped request gives kCannotComplete, so status readers can tell an abandoned read
        // from an attribute that is not there.
        if (liveRequestStoppedBeforeWrite()) return std::unexpected(AXStatusError::status(kCannotComplete));
        auto& platform = source->get();
        auto v = platform.copyAttributeValue(e, a);
        if (!v) return std::unexpected(AXStatusError::status(platform::rawValue(v.error())));
        return present(std::move(*v));
    };
    r.performActionResult = [source](const AXElement& e, std::string_view a) -> Result<void> {
        // Uses the admission for writes, not the check for reads, because an action changes the
        // host's state.
        if (!liveRequestAdmitsWrite()) return std::unexpected(AXStatusError::status(kCannotComplete));
        auto& platform = source->get();
        auto s = platform.performAction(e, a);
        if (s != platform::AXError::success) return std::unexpected(AXStatusError::status(platform::rawValue(s)));
        return {};
    };
    r.elementAtPosition = [source](const AXElement& app, double x, double y) -> Result<std::optional<AXElement>> {
        if (liveRequestStoppedBeforeWrite()) return std::unexpected(AXStatusError::status(kCannotComplete));
        auto& platform = source->get();
        // The coordinates are narrowed to the single precision passed to the platform.
        auto v = platform.copyElementAtPosition(app, static_cast<float>(x), static_cast<float>(y));
        if (!v) return std::unexpected(AXStatusError::status(platform::rawValue(v.error())));
        // A null element is a successful hit test that found nothing, and is kept apart from a
        // failed one.
        if (v->isNull()) return std::optional<AXElement>{};
        return std::optional<AXElement>{*v};
    };
    // An error here is for the batch as a whole. On success the values are returned as the
    // platform gave them, without the null folding of the single reads, so the receiver has to
    // examine each entry.
    r.attributeValuesResult = [source](const AXElement& e,
                                         const std::vector<std::string>& names) -> Result<std::vector<AXValue>> {
        if (liveRequestStoppedBeforeWrite()) return std::unexpected(AXStatusError::status(kCannotComplete));
        auto& platform = source->get();
        auto v = platform.copyMultipleAttributeValues(e, names, platform::AXCopyMultipleOptions::none);
        if (!v) return std::unexpected(AXStatusError::status(platform::rawValue(v.error())));
        return *v;
    };
    // Tells the guard that this record does no checking of its own around help reads, so
    // admitHelpRead goes on to its stop test. childrenResult is left empty above, which sends
    // readChildrenResult through attributeValueResult.
    r.helpReadsAreGuarded = false;
    return r;
}

// Decides in a fixed order: the latch, a record that is guarded elsewhere, an open scope that
// already has its answer, and last the stop test. The latch comes first so that a refusal holds
// whatever the later steps would say.
bool HelpReadGuard::admitHelpRead(bool helpReadsAreGuarded) {
    {
        // Released before stop_ runs, so the test may take its time or call refused() without
        // deadlocking on this mutex.
        std::lock_guard lock(lock_);
        if (refused_) return false;
    }
    if (helpReadsAreGuarded && allowHelpReads_) return true;
    // The innermost open scope of this guard: its read already asked and was told to go on. A guard
    // that refuses every help text still asks at each one, so that it latches at the first stop.
    SingleQuestionScope* scope = openQuestionScope;
    // Only the innermost scope is looked at, and only if it was opened under this guard. With an
    // outer scope for one guard and an inner one for another, a read under the outer guard asks
    // its stop test again.
    if (scope && (scope->guard_ != this || !allowHelpReads_)) scope = nullptr;
    if (scope && scope->answered_) return true;
    if (stop_ && stop_()) {
        std::lock_guard lock(lock_);
        refused_ = true;
        return false;
    }
    // Recorded only after the test said go on, so the first help read in the scope pays for the
    // test and the later ones return above.
    if (scope) scope->answered_ = true;
    // A guard that allows no help reads returns false here without setting refused_, so refused()
    // still means that a stop was seen.
    return allowHelpReads_;
}

// Keeps a bare pointer to the guard bound at this moment, or null, which matches no guard. The
// scope does not keep the guard alive, and binding another guard later does not change which one
// it belongs to.
HelpReadGuard::SingleQuestionScope::SingleQuestionScope()
    : guard_(boundGuard.get()), previous_(openQuestionScope) {
    openQuestionScope = this;
}

// Puts back the enclosing scope, so scopes have to close on the thread that opened them, innermost
// first.
HelpReadGuard::SingleQuestionScope::~SingleQuestionScope() { openQuestionScope = previous_; }

// Asks the test every time, ignoring both an open scope and an earlier latch, and returns the
// answer given now. Without a stop test it is false.
bool HelpReadGuard::stopRequested() {
    if (!stop_ || !stop_()) return false;
    std::lock_guard lock(lock_);
    refused_ = true;
    return true;
}

bool HelpReadGuard::refused() const {
    std::lock_guard lock(lock_);
    return refused_;
}

ValueResult StripHelpSamples::sampleHelp(const AXElement& element, const Runtime& runtime) {
    // Both refusals stand before the lookup, so a stored help text is not served either once the
    // read is cancelled or the guard has latched, and neither refusal is stored.
    if (SessionPopulationObservation::checkPopulationAcquisitionCancellation())
        return std::unexpected(AXStatusError::status(kCannotComplete));
    if (auto guard = boundGuard; guard && guard->refused())
        return std::unexpected(AXStatusError::status(kCannotComplete));
    // Held through the platform read, so a second thread wanting the same element waits and then
    // finds the stored result. The price is that reads of different elements through one memo run
    // one after another.
    std::lock_guard lock(lock_);
    // A linear search by element equality; its cost grows with the number of elements sampled
    // while the memo lives.
    for (const auto& [e, result] : values_)
        if (e == element) return result;
    ValueResult result;
    {
        // Unbind the memo for the read itself so it passes the guard and reaches the runtime.
        StripHelpSamplesBinding none(nullptr);
        result = readAttributeResult(element, kHelp, runtime);
    }
    // An absent value is stored like a help text, so an element without one is not asked for it
    // again.
    values_.emplace_back(element, result);
    return result;
}

// Moves the old guard into previous_ and installs the new one. Passing null unbinds the guard for
// the length of the scope.
HelpReadGuardBinding::HelpReadGuardBinding(std::shared_ptr<HelpReadGuard> guard) : previous_(std::move(boundGuard)) {
    boundGuard = std::move(guard);
}
// Restores the outer binding, so bindings have to be destroyed on their own thread in reverse
// order of creation.
HelpReadGuardBinding::~HelpReadGuardBinding() { boundGuard = std::move(previous_); }

// Works like the guard binding, on the memo slot; sampleHelp uses it with null to let its own read
// through.
StripHelpSamplesBinding::StripHelpSamplesBinding(std::shared_ptr<StripHelpSamples> samples)
    : previous_(std::move(boundSamples)) {
    boundSamples = std::move(samples);
}
StripHelpSamplesBinding::~StripHelpSamplesBinding() { boundSamples = std::move(previous_); }

// Returns a shared reference, or null when nothing is bound, so a caller can carry the guard to
// another thread and bind it there.
std::shared_ptr<HelpReadGuard> currentHelpReadGuard() { return boundGuard; }
std::shared_ptr<StripHelpSamples> currentStripHelpSamples() { return boundSamples; }

std::uint64_t liveInterfaceCallCount() { return liveCalls.load(std::memory_order_relaxed); }

// The status form of the common entry: what the route decided is returned as it is, and only an
// undecided read goes to the runtime.
ValueResult readAttributeResult(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    if (auto routed = routeHelp(element, attribute, runtime)) return *routed;
    return runtimeReadWithStatus(element, attribute, runtime);
}

std::optional<AXValue> readAttribute(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    if (auto routed = routeHelp(element, attribute, runtime)) {
        // Here the refusal or failure loses its status and becomes plain absence; callers that
        // need the difference use readAttributeResult.
        if (!*routed) return std::nullopt;
        return **routed;
    }
    return runtimeReadPlain(element, attribute, runtime);
}

// This and the typed readers below differ only in the conversion they pass on. Asking for a string
// where the attribute holds a number gives success with nothing.
Result<std::optional<std::string>> readStringAttributeResult(const AXElement& element, std::string_view attribute,
                                                             const Runtime& runtime) {
    return typedWithStatus<std::string>(element, attribute, runtime, [](const AXValue& v) { return v.string(); });
}
Result<std::optional<AXElement>> readElementAttributeResult(const AXElement& element, std::string_view attribute,
                                                            const Runtime& runtime) {
    return typedWithStatus<AXElement>(element, attribute, runtime, [](const AXValue& v) { return v.element(); });
}
// An array holding something other than elements comes back as success with nothing;
// readElementArrayAttributeResult is the reader that keeps such an array.
Result<std::optional<std::vector<AXElement>>> readElementsAttributeResult(const AXElement& element,
                                                                          std::string_view attribute,
                                                                          const Runtime& runtime) {
    return typedWithStatus<std::vector<AXElement>>(element, attribute, runtime,
                                                   [](const AXValue& v) { return v.elementArray(); });
}
Result<std::optional<bool>> readBoolAttributeResult(const AXElement& element, std::string_view attribute,
                                                    const Runtime& runtime) {
    return typedWithStatus<bool>(element, attribute, runtime, [](const AXValue& v) { return v.boolean(); });
}
Result<std::optional<double>> readNumberAttributeResult(const AXElement& element, std::string_view attribute,
                                                        const Runtime& runtime) {
    return typedWithStatus<double>(element, attribute, runtime, [](const AXValue& v) { return v.number(); });
}
Result<std::optional<platform::AXURL>> readURLAttributeResult(const AXElement& element, std::string_view attribute,
                                                              const Runtime& runtime) {
    return typedWithStatus<platform::AXURL>(element, attribute, runtime, [](const AXValue& v) { return v.url(); });
}

// The plain family mirrors the readers above without status, and still goes through the AXHelp
// route by way of readAttribute.
std::optional<std::string> readStringAttribute(const AXElement& element, std::string_view attribute,
                                               const Runtime& runtime) {
    return typedPlain<std::string>(element, attribute, runtime, [](const AXValue& v) { return v.string(); });
}
std::optional<AXElement> readElementAttribute(const AXElement& element, std::string_view attribute,
                                              const Runtime& runtime) {
    return typedPlain<AXElement>(element, attribute, runtime, [](const AXValue& v) { return v.element(); });
}
std::optional<std::vector<AXElement>> readElementsAttribute(const AXElement& element, std::string_view attribute,
                                                            const Runtime& runtime) {
    return typedPlain<std::vector<AXElement>>(element, attribute, runtime,
                                              [](const AXValue& v) { return v.elementArray(); });
}
std::optional<bool> readBoolAttribute(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    return typedPlain<bool>(element, attribute, runtime, [](const AXValue& v) { return v.boolean(); });
}
std::optional<double> readDoubleAttribute(const AXElement& element, std::string_view attribute,
                                          const Runtime& runtime) {
    return typedPlain<double>(element, attribute, runtime, [](const AXValue& v) { return v.number(); });
}
std::optional<double> readNumberAttribute(const AXElement& element, std::string_view attribute,
                                          const Runtime& runtime) {
    return readDoubleAttribute(element, attribute, runtime);
}

// Suits callers that need no reason: an unusable value and an empty array both give an empty list.
// validatedElementArray tells them apart.
std::vector<AXElement> elementsFromArray(const AXValue& value) {
    // A platform array with anything but elements in it is not a list of elements.
    return value.elementArray().value_or(std::vector<AXElement>{});
}

// The status is judged first, so a value that comes with a failure is ignored. With status 0, a
// missing or null value means no children, while a value that is not a list of elements is
// malformedChildren.
Result<std::vector<AXElement>> validatedElementArray(std::int32_t status, const std::optional<AXValue>& value) {
    if (status != 0) return std::unexpected(AXStatusError::status(status));
    if (!value || value->isNull()) return std::vector<AXElement>{};
    if (auto list = value->elementArray()) return *list;
    return std::unexpected(AXStatusError::malformedChildren());
}

Result<std::vector<AXElement>> readChildrenResult(const AXElement& element, const Runtime& runtime) {
    if (runtime.childrenResult) return runtime.childrenResult(element);
    // Without a children closure the runtime's own status read stands in for the
    // platform call, so a substitute record covers this path too.
    auto r = runtimeReadWithStatus(element, "AXChildren", runtime);
    // A status such as kNoValue is passed on as a failure here, not turned into an empty list;
    // callers that accept it as "no children" can test isNothingThere.
    if (!r) return std::unexpected(r.error());
    // Failures have already left, so 0 stands for success and only the shape of the value is still
    // to be checked.
    return validatedElementArray(0, *r);
}

// Reads the runtime directly, past the guard and the memo, and sorts a successful read into three
// kinds, so that a missing value, a value that is no array and an empty array stay distinct.
Result<ElementArrayRead> readElementArrayAttributeResult(const AXElement& element, std::string_view attribute,
                                                         const Runtime& runtime) {
    auto r = runtimeReadWithStatus(element, attribute, runtime);
    if (!r) return std::unexpected(r.error());
    ElementArrayRead read;
    if (!*r) {
        read.kind = ElementArrayRead::Kind::noValue;
    } else if (const auto* items = (*r)->array()) {
        read.kind = ElementArrayRead::Kind::elements;
        // Copied because the array belongs to the local result, which ends with this call.
        read.items = *items;
    } else {
        read.kind = ElementArrayRead::Kind::notAnArray;
    }
    return read;
}

// Uses one closure or the other, never both: falling back after a failed performActionResult could
// carry out the action twice.
std::expected<void, AXActionError> performActionResult(const AXElement& element, std::string_view action,
                                                       const Runtime& runtime) {
    if (runtime.performActionResult) {
        auto r = runtime.performActionResult(element, action);
        if (!r) return std::unexpected(AXActionError::withStatus(r.error()));
        return {};
    }
    if (runtime.performAction && runtime.performAction(element, action)) return {};
    // Reached when the plain closure returned false and also when the record has none; neither
    // case offers a status to report.
    return std::unexpected(AXActionError::statusUnavailable());
}

// Goes through attributeValue without status, so a failed read and an element without a position
// look the same to the caller.
std::optional<AXPoint> readPosition(const AXElement& element, const Runtime& runtime) {
    auto v = runtimeReadPlain(element, "AXPosition", runtime);
    if (!v) return std::nullopt;
    return v->point();
}

std::optional<AXSize> readSize(const AXElement& element, const Runtime& runtime) {
    auto v = runtimeReadPlain(element, "AXSize", runtime);
    if (!v) return std::nullopt;
    return v->size();
}

std::string_view axErrorName(std::int32_t code) { return platform::axErrorName(code); }

// Gives one copy of the failure per requested attribute, so callers can go on pairing results with
// names by index: three names give three equal failures, no names an empty list.
std::vector<ValueResult> failedReadResults(const AXStatusError& error, const std::vector<std::string>& attributes) {
    return std::vector<ValueResult>(attributes.size(), ValueResult(std::unexpected(error)));
}

} // namespace corvane::AXHelpers
