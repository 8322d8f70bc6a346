#pragma once
// The in-memory Accessibility backend: a tree of element nodes with attributes, settable flags and
// actions, plus the test hooks (forced statuses, call counters, element replacement, trust flag,
// messaging timeouts and slow answers). The simulated Logic Pro renders its view into it; tests may
// also build small trees by hand.
//
// Thread-safe: one mutex guards the tree; read and write handlers and action handlers are called
// without it held, so a handler may change the tree.

#include "Platform/AX/Accessibility.hpp"
#include "Platform/TestRecord.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::platform {

enum class AXCall {
    createApplication,
    setMessagingTimeout,
    copyAttributeValue,
    copyAttributeNames,
    isAttributeSettable,
    setAttributeValue,
    performAction,
    attributeValueCount,
    copyActionNames,
    copyMultipleAttributeValues,
    copyElementAtPosition,
    pid,
    isProcessTrusted,
};
std::string_view axCallName(AXCall call);

struct AXCallRecord {
    AXCall call;
    AXElement element;
    std::string name; // attribute or action name; names joined with "," for multi reads
    AXError status = AXError::success;
};

// A forced answer: calls of `call` on `element` (null: any element) with `name` (empty: any name)
// answer `status` instead of doing their work, for every call or only the first `times` matching
// calls. Forced statuses for copyAttributeValue also apply to the matching entries of multi-attribute
// reads (as error entries).
struct AXForcedStatus {
    AXCall call = AXCall::copyAttributeValue;
    AXElement element;
    std::string name;
    AXError status = AXError::failure;
    std::optional<int> times; // nothing: always
};

class AXElementTree final : public Accessibility {
public:
    using ReadHandler = std::function<std::expected<AXValue, AXError>()>;
    using WriteHandler = std::function<AXError(const AXValue&)>;
    using ActionHandler = std::function<AXError()>;
    // Called with the delay an answer takes (seconds); the default does nothing, so tests never
    // really wait. An answer slower than the element's messaging timeout fails with cannotComplete.
    using Sleeper = std::function<void(double seconds)>;

    AXElementTree();
    ~AXElementTree() override;
    AXElementTree(const AXElementTree&) = delete;
    AXElementTree& operator=(const AXElementTree&) = delete;

    // --- Accessibility -----------------------------------------------------------------------
    AXElement createApplication(std::int32_t pid) override;
    AXElement createSystemWide() override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    std::expected<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    std::expected<std::vector<std::string>, AXError> copyAttributeNames(const AXElement& element) override;
    std::expected<bool, AXError> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    AXError performAction(const AXElement& element, std::string_view action) override;
    std::expected<std::int64_t, AXError> attributeValueCount(const AXElement& element,
                                                            std::string_view attribute) override;
    std::expected<std::vector<std::string>, AXError> copyActionNames(const AXElement& element) override;
    std::expected<std::vector<AXValue>, AXError> copyMultipleAttributeValues(const AXElement& element,
                                                                             std::span<const std::string> attributes,
                                                                             AXCopyMultipleOptions options) override;
    std::expected<AXElement, AXError> copyElementAtPosition(const AXElement& application, float x, float y) override;
    std::expected<std::int32_t, AXError> pid(const AXElement& element) override;
    bool isProcessTrusted(bool prompt = false) override;

    // --- Building the tree -------------------------------------------------------------------
    // Marks a process as running (its application element answers) or not (every call on its
    // elements answers invalidUIElement; createApplication still gives the element).
    void setProcessRunning(std::int32_t pid, bool running);
    bool processRunning(std::int32_t pid) const;
    // A new detached element of a process (no parent until it is placed in a children list).
    AXElement createElement(std::int32_t pid, std::string_view role = {});
    // Sets a stored attribute value; `settable` marks it writable (writes without a write handler
    // store the value).
    void setAttribute(const AXElement& element, std::string_view attribute, AXValue value, bool settable = false);
    void setSettable(const AXElement& element, std::string_view attribute, bool settable);
    void removeAttribute(const AXElement& element, std::string_view attribute);
    // Replaces every stored attribute (children and parent links are kept).
    void replaceAttributes(const AXElement& element, std::map<std::string, AXValue, std::less<>> attributes,
                           std::vector<std::string> settable);
    // A computed attribute; it answers instead of any stored value.
    void setReadHandler(const AXElement& element, std::string_view attribute, ReadHandler handler);
    void setWriteHandler(const AXElement& element, std::string_view attribute, WriteHandler handler);
    // Sets the AXChildren list and the AXParent of each child. Children that were dropped from the
    // list lose their parent but stay valid until removed.
    void setChildren(const AXElement& parent, const std::vector<AXElement>& children);
    void appendChild(const AXElement& parent, const AXElement& child);
    std::vector<AXElement> childrenOf(const AXElement& element) const;
    // Action names (in order) with an optional handler each; an action without handler succeeds
    // and does nothing.
    void setActions(const AXElement& element, std::vector<std::string> names);
    void setActionHandler(const AXElement& element, std::string_view action, ActionHandler handler);

    // --- Test hooks ---------------------------------------------------------------------------
    // Same place, new identity: the parent's children list and every attribute that referred to the
    // old element now hold the new one; the old reference answers invalidUIElement.
    AXElement replaceElement(const AXElement& element);
    // Removes an element and its descendants; their references answer invalidUIElement.
    void removeElement(const AXElement& element);
    bool isValid(const AXElement& element) const;

    void forceStatus(AXForcedStatus forced);
    void clearForcedStatuses();

    void setTrusted(bool trusted);
    std::vector<bool> trustPrompts() const; // the `prompt` argument of the last 256 trust checks

    // Answer latency per process (seconds), compared with the messaging timeout.
    void setLatency(std::int32_t pid, double seconds);
    void setSleeper(Sleeper sleeper);
    // The messaging timeout in force for an element (its own, else its application's, else the
    // system-wide one; 6 seconds unless set).
    double messagingTimeout(const AXElement& element) const;

    // Every call, of any kind, then takes `seconds` more of real time before it answers (0: none),
    // as the real application's round trip does; a benchmark or a served test uses it to feel that
    // cost. The wait is taken without the tree's lock.
    void setCallDelay(double seconds);

    // The per-kind and per-thread totals are always counted. The log of each call (`calls`) is kept
    // only while recording is on, at most the last 100,000 calls; beside it, while recording is on,
    // the actions performed (`performedActions`, every one) and the exact per-element counts
    // (`callCount` with an element). Reading any of them while recording is off throws.
    void setCallRecording(bool on);
    std::vector<AXCallRecord> calls() const;
    std::vector<AXCallRecord> performedActions() const;
    std::size_t callCount(AXCall call) const;
    std::size_t callCount(AXCall call, const AXElement& element, std::string_view name = {}) const;
    std::size_t totalCalls() const;
    // The totals by the name of the calling thread (empty when it has none).
    std::map<std::string, std::size_t, std::less<>> callsByThread() const;
    void resetCalls();

    // Reads a stored value without counting or forcing (for tests and the renderer).
    std::optional<AXValue> peek(const AXElement& element, std::string_view attribute) const;

    // Called once, without the tree's lock, before the first call that reads or acts on an element's
    // contents; callers meanwhile wait for it, later calls skip it. A renderer that fills the tree
    // lazily uses it so that a program pays for the view only once something looks at it. Building
    // calls and peek never call it; the hook builds the tree and must not query it.
    void setBeforeFirstQuery(std::function<void()> hook);

private:
    void runBeforeFirstQuery();

    struct Node;
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvane::platform
