/*
 * Simulates the accessibility interface over nodes held in memory, answering reads, writes,
 * actions and hit tests without a live application. Elements are handles with a serial; a query
 * finds the node under one mutex, lets the trust and process checks and then a forced status
 * answer first, and otherwise serves stored data or a handler. Handlers and simulated waits run
 * with that mutex released, so a handler can call back into the tree. Building methods change
 * nodes directly and leave no call record. A process must be marked running before queries on its
 * elements succeed.
 */
#include "Platform/AX/AXElementTree.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <pthread.h>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

namespace corvane::platform {

std::string_view axCallName(AXCall call) {
    switch (call) {
    case AXCall::createApplication: return "createApplication";
    case AXCall::setMessagingTimeout: return "setMessagingTimeout";
    case AXCall::copyAttributeValue: return "copyAttributeValue";
    case AXCall::copyAttributeNames: return "copyAttributeNames";
    case AXCall::isAttributeSettable: return "isAttributeSettable";
    case AXCall::setAttributeValue: return "setAttributeValue";
    case AXCall::performAction: return "performAction";
    case AXCall::attributeValueCount: return "attributeValueCount";
    case AXCall::copyActionNames: return "copyActionNames";
    case AXCall::copyMultipleAttributeValues: return "copyMultipleAttributeValues";
    case AXCall::copyElementAtPosition: return "copyElementAtPosition";
    case AXCall::pid: return "pid";
    case AXCall::isProcessTrusted: return "isProcessTrusted";
    }
    // Reached only by a value that matches no case; with no default label, the compiler can still
    // warn when a new enumerator is left out.
    return "";
}

namespace {
constexpr double kDefaultMessagingTimeout = 6.0; // the platform's global default
// Gives the system-wide element an identity that belongs to no process; the gate skips the running
// check for that node.
constexpr std::int32_t kSystemWidePid = -1;

// The calling thread's name, read once per thread (the name a thread gives itself first thing).
const std::string& callingThreadName() {
    // Because the value is fixed at a thread's first recorded call, a thread renamed later keeps
    // being counted under its earlier name. A failed lookup gives the empty name.
    thread_local const std::string name = [] {
        char buffer[32] = {};
        if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return std::string();
        return std::string(buffer);
    }();
    return name;
}

// Charges the per-call answer cost when a call ends, once its lock is released, so that other
// callers are not held behind the wait.
class ChargedCall {
public:
    // The delay is read once at the start, so changing it during a call affects later calls but
    // not this one.
    explicit ChargedCall(const std::atomic<double>& delay) : delay_(delay.load(std::memory_order_relaxed)) {}
    ~ChargedCall() {
        if (delay_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay_));
    }
    // A copy would sleep a second time for the same call.
    ChargedCall(const ChargedCall&) = delete;
    ChargedCall& operator=(const ChargedCall&) = delete;

private:
    double delay_;
};
} // namespace

// What the tree knows about one element. A read handler takes precedence over a stored attribute
// of the same name, and a write handler over the settable flag. The transparent comparators let
// the maps be searched with a string_view without building a string.
struct AXElementTree::Node {
    AXElement self;
    bool application = false;
    bool systemWide = false;
    // A stored null value means the attribute exists but has no value, which differs from a
    // missing entry: reads answer noValue for the first and attributeUnsupported for the second.
    std::map<std::string, AXValue, std::less<>> attributes;
    std::set<std::string, std::less<>> settable;
    std::map<std::string, ReadHandler, std::less<>> readers;
    std::map<std::string, WriteHandler, std::less<>> writers;
    std::vector<std::string> actions;
    // A handler is reached only while its name is also in the actions list.
    std::map<std::string, ActionHandler, std::less<>> actionHandlers;
    // The upward link is kept separately from the parent's children list, so code that moves a
    // node has to maintain both.
    AXElement parent;
    std::vector<AXElement> children;
    // Empty means that the timeout is inherited from the application, then from the system-wide
    // element.
    std::optional<double> timeout;
};

// Shared state behind all the methods. The tree's mutex guards it, except for the atomic call
// delay and the first-query hook, which has its own mutex. The helpers here take no lock
// themselves, so their callers must already hold it.
struct AXElementTree::State {
    mutable std::mutex mutex;
    // Starts at 1 so that 0 stays free to stand for a null element in the exact counts.
    std::uint64_t nextSerial = 1;
    std::unordered_map<std::uint64_t, Node> nodes;
    // Holds one application element per process, so repeated creation for a pid hands back the
    // same element.
    std::map<std::int32_t, AXElement> applications;
    std::set<std::int32_t> running;
    AXElement systemWide;
    // Searched from the front, so of two entries that match the same call the one added earlier
    // answers.
    std::vector<AXForcedStatus> forced;
    // Each record holds its element alive, so the detailed log is kept only while a test asks for it;
    // the per-kind totals are always exact.
    TestRecord<AXCallRecord> calls{"Accessibility calls", 100000, false};
    // Kept beside the bounded log while it is on, and never trimmed: the actions performed (few, and
    // a test counts them whatever the number of reads around them) and the exact count per call kind,
    // element and name.
    TestRecord<AXCallRecord> actions{"performed actions", std::numeric_limits<std::size_t>::max(), false};
    // Ordered by call, then serial, then name. The count over all names of an element relies on
    // this order to walk one contiguous range.
    std::map<std::tuple<AXCall, std::uint64_t, std::string>, std::size_t, std::less<>> exactCounts;
    // The answer cost charged per call (seconds, real time), after the call, outside the lock.
    std::atomic<double> callDelay{0.0};
    bool trusted = true;
    TestRecord<bool> prompts{"trust prompts", 256, true};
    std::map<std::int32_t, double> latency;
    Sleeper sleeper;
    // Guarded by its own mutex: the hook runs without the tree's lock held.
    std::mutex beforeFirstQueryMutex;
    std::function<void()> beforeFirstQuery;
    std::atomic<bool> beforeFirstQueryPending{false};

    // Takes the next serial, and serials are not reused, so a handle to a removed element cannot
    // come to mean a newer one.
    AXElement makeIdentity(std::int32_t pid, const void* backend) {
        auto identity = std::make_shared<AXElementIdentity>();
        identity->serial = nextSerial++;
        identity->pid = pid;
        identity->backend = backend;
        return AXElement(std::move(identity));
    }

    // Serials start at 1 in every tree, so a serial match alone could accept another tree's
    // element; the stored handle must compare equal as well. Null, removed and replaced elements
    // give nullptr.
    Node* find(const AXElement& e) {
        if (e.isNull()) return nullptr;
        auto it = nodes.find(e.serial());
        if (it == nodes.end() || !(it->second.self == e)) return nullptr;
        return &it->second;
    }
    const Node* find(const AXElement& e) const { return const_cast<State*>(this)->find(e); }

    // The status a call on `e` answers before doing its work, or success.
    AXError gate(const AXElement& e) const {
        // The order decides the answer when several conditions hold: a null element in an
        // untrusted process gets apiDisabled, not illegalArgument.
        if (!trusted) return AXError::apiDisabled;
        if (e.isNull()) return AXError::illegalArgument;
        const Node* n = find(e);
        if (!n) return AXError::invalidUIElement;
        // Stopping a process leaves its nodes in place, yet calls on them answer as if the
        // elements were gone. The system-wide element belongs to no process and is exempt.
        if (!n->systemWide && !running.contains(e.pid())) return AXError::invalidUIElement;
        return AXError::success;
    }

    // Finds the first forced status that fits the call. A null element or an empty name in the
    // entry matches anything. Asking also uses the entry up: with times at 2, the first match
    // leaves 1, the second reaches 0 and erases it, and the third call gets its normal answer.
    // Without times the entry stays until cleared.
    std::optional<AXError> takeForced(AXCall call, const AXElement& e, std::string_view name) {
        for (auto it = forced.begin(); it != forced.end(); ++it) {
            if (it->call != call) continue;
            if (!it->element.isNull() && !(it->element == e)) continue;
            if (!it->name.empty() && it->name != name) continue;
            // Copied before the erase below, which destroys the entry and invalidates the
            // iterator.
            AXError status = it->status;
            if (it->times) {
                if (--*it->times <= 0) forced.erase(it);
            }
            return status;
        }
        return std::nullopt;
    }

    // Looks for a timeout from the narrowest scope to the widest: the element, its application,
    // the system-wide element, then the default. With nothing set on a button and 2 seconds on its
    // application, the button gets 2.
    double timeoutFor(const AXElement& e) const {
        if (const Node* n = find(e); n && n->timeout) return *n->timeout;
        if (auto app = applications.find(e.pid()); app != applications.end()) {
            if (const Node* a = find(app->second); a && a->timeout) return *a->timeout;
        }
        if (const Node* s = find(systemWide); s && s->timeout) return *s->timeout;
        return kDefaultMessagingTimeout;
    }

    // These three tallies grow whether or not detailed recording is on, since they hold no
    // elements alive.
    std::map<AXCall, std::size_t> totals;
    std::map<std::string, std::size_t, std::less<>> threadTotals;
    std::size_t total = 0;

    // Counts a call under its kind and the calling thread, then adds the detailed entries if
    // recording is on. The tree's lock must be held.
    void record(AXCall call, const AXElement& e, std::string name, AXError status) {
        ++totals[call];
        ++total;
        const std::string& thread = callingThreadName();
        if (auto it = threadTotals.find(thread); it != threadTotals.end()) ++it->second;
        else threadTotals.emplace(thread, 1);
        if (!calls.enabled()) return;
        ++exactCounts[std::make_tuple(call, e.isNull() ? 0 : e.serial(), name)];
        if (call == AXCall::performAction) actions.append(AXCallRecord{call, e, name, status});
        // The name is moved here, so this has to remain the last use of it.
        calls.append(AXCallRecord{call, e, std::move(name), status});
    }

    // Climbs the parent links starting at the node itself, so a window answers with itself. A null
    // or removed parent ends the climb with no result.
    std::optional<AXElement> windowOf(const Node& n) const {
        const Node* cur = &n;
        while (cur) {
            auto role = cur->attributes.find("AXRole");
            if (role != cur->attributes.end() && role->second.string() == "AXWindow") return cur->self;
            cur = find(cur->parent);
        }
        return std::nullopt;
    }

    // Rewrites a value that refers to one element so that it refers to another, descending into
    // nested arrays. An array is edited as a copy and stored back only if an item really changed.
    void replaceReferences(AXValue& value, const AXElement& from, const AXElement& to) {
        if (auto e = value.element(); e && *e == from) {
            value = AXValue(to);
            return;
        }
        if (auto* items = value.array()) {
            AXValue::Array copy = *items;
            bool changed = false;
            for (auto& item : copy) {
                AXValue before = item;
                replaceReferences(item, from, to);
                changed = changed || !(before == item);
            }
            if (changed) value = AXValue(std::move(copy));
        }
    }

    void removeRecursive(const AXElement& e) {
        Node* n = find(e);
        if (!n) return;
        // Copied because the erase on the next line destroys the node together with its list,
        // while the loop still needs the children.
        auto kids = n->children;
        nodes.erase(e.serial());
        for (const auto& k : kids) {
            Node* child = find(k);
            // A node can be listed here while its parent link names another element, since adding
            // it elsewhere does not take it off this list. Such a child survives the removal.
            if (child && child->parent == e) removeRecursive(k);
        }
    }
};

// The system-wide node exists from the start, so timeout lookups and system-wide calls have
// something to find before anything is built.
AXElementTree::AXElementTree() : state_(std::make_unique<State>()) {
    std::lock_guard lock(state_->mutex);
    state_->systemWide = state_->makeIdentity(kSystemWidePid, this);
    Node node;
    node.self = state_->systemWide;
    node.systemWide = true;
    node.attributes["AXRole"] = AXValue("AXSystemWide");
    state_->nodes.emplace(state_->systemWide.serial(), std::move(node));
}

// Defined here because destroying the unique_ptr needs the complete State type, which exists only
// in this source.
AXElementTree::~AXElementTree() = default;

void AXElementTree::setBeforeFirstQuery(std::function<void()> hook) {
    std::lock_guard hookLock(state_->beforeFirstQueryMutex);
    // Installing an empty function clears the flag, which cancels a hook that has not run yet.
    state_->beforeFirstQueryPending.store(static_cast<bool>(hook), std::memory_order_release);
    state_->beforeFirstQuery = std::move(hook);
}

// Runs the hook once, ahead of the first query. The flag is checked without a lock for speed and
// again under the hook's lock, because another thread may have finished the hook in between. The
// hook must keep to methods that do not come through here: the flag is still set while it runs,
// and they would lock the same mutex again.
void AXElementTree::runBeforeFirstQuery() {
    if (!state_->beforeFirstQueryPending.load(std::memory_order_acquire)) return;
    // Its own lock, not the tree's: the hook builds the tree. Later first callers wait for it here.
    std::lock_guard hookLock(state_->beforeFirstQueryMutex);
    if (!state_->beforeFirstQueryPending.load(std::memory_order_relaxed)) return;
    auto hook = std::exchange(state_->beforeFirstQuery, nullptr);
    hook();
    // Cleared only after the hook returns. Cleared earlier, another thread would pass the quick
    // check and query a half-built tree; the release order pairs with the acquire load above to
    // make the finished tree visible.
    state_->beforeFirstQueryPending.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Calls

AXElement AXElementTree::createApplication(std::int32_t pid) {
    // Declared before the lock guard so that it is destroyed after it: locals die in reverse
    // order, which puts the sleep after the unlock. Swapping the two lines would make every other
    // caller wait too. The other calls depend on the same order.
    const ChargedCall charge(state_->callDelay);
    std::lock_guard lock(state_->mutex);
    auto it = state_->applications.find(pid);
    AXElement app;
    if (it != state_->applications.end()) {
        app = it->second;
    } else {
        // The element is created even for a pid that is not marked running; gated calls on it
        // answer invalidUIElement until it is.
        app = state_->makeIdentity(pid, this);
        Node node;
        node.self = app;
        node.application = true;
        node.attributes["AXRole"] = AXValue("AXApplication");
        state_->nodes.emplace(app.serial(), std::move(node));
        state_->applications.emplace(pid, app);
    }
    state_->record(AXCall::createApplication, app, {}, AXError::success);
    return app;
}

AXElement AXElementTree::createSystemWide() {
    std::lock_guard lock(state_->mutex);
    // Hands out the element made by the constructor, with no record and no charged delay.
    return state_->systemWide;
}

// Bypasses the gate, so a timeout can be set while the process is untrusted or stopped. Argument
// errors come before forced statuses and do not use one up; a forced status in turn comes before
// the check that the element exists.
AXError AXElementTree::setMessagingTimeout(const AXElement& element, float seconds) {
    const ChargedCall charge(state_->callDelay);
    std::lock_guard lock(state_->mutex);
    AXError status = AXError::success;
    if (element.isNull() || seconds < 0) {
        status = AXError::illegalArgument;
    } else if (auto forced = state_->takeForced(AXCall::setMessagingTimeout, element, {})) {
        status = *forced;
    } else if (Node* n = state_->find(element)) {
        // Zero restores the global default, as on the platform.
        n->timeout = seconds == 0 ? std::nullopt : std::optional<double>(seconds);
    } else {
        status = AXError::invalidUIElement;
    }
    state_->record(AXCall::setMessagingTimeout, element, {}, status);
    return status;
}

namespace {
// The simulated wait of one read: how long to sleep, and whether the answer is a timeout instead
// of a value.
struct Latency {
    double delay = 0;
    bool timedOut = false;
};
} // namespace

// Works in stages: under the lock it settles the status, the wait and the source of the value;
// unlocked, it sleeps and runs a read handler if there is one; then it locks again to record what
// the handler answered. Reads without a handler are recorded in the first stage.
std::expected<AXValue, AXError> AXElementTree::copyAttributeValue(const AXElement& element,
                                                                  std::string_view attribute) {
    const ChargedCall charge(state_->callDelay);
    // Must come before the tree's lock is taken, because the hook builds the tree through methods
    // that take that lock.
    runBeforeFirstQuery();
    ReadHandler handler;
    std::expected<AXValue, AXError> answer = std::unexpected(AXError::failure);
    Latency latency;
    Sleeper sleeper;
    {
        std::lock_guard lock(state_->mutex);
        AXError gate = state_->gate(element);
        std::optional<AXError> forced;
        // Asked only once the gate has passed, so a call rejected for another reason does not use
        // up a limited forced status.
        if (gate == AXError::success) forced = state_->takeForced(AXCall::copyAttributeValue, element, attribute);
        if (gate != AXError::success || forced) {
            AXError status = gate != AXError::success ? gate : *forced;
            state_->record(AXCall::copyAttributeValue, element, std::string(attribute), status);
            return std::unexpected(status);
        }
        double lat = state_->latency.contains(element.pid()) ? state_->latency[element.pid()] : 0.0;
        double timeout = state_->timeoutFor(element);
        // The wait is capped at the timeout. With a 6 second timeout, a latency of 8 sleeps 6 and
        // times out, while a latency of 2 sleeps 2 and answers. A latency equal to the timeout
        // still answers.
        latency = Latency{std::min(lat, timeout), lat > timeout};
        // Copied so that it can be called after the lock is released, even if another thread
        // replaces it meanwhile.
        sleeper = state_->sleeper;
        if (latency.timedOut) {
            state_->record(AXCall::copyAttributeValue, element, std::string(attribute), AXError::cannotComplete);
        } else {
            // The gate found this node under the same lock, so the lookup cannot give nullptr
            // here.
            Node& n = *state_->find(element);
            // The sources are tried in order: handler, stored attribute, then the structural names
            // worked out from the tree. A stored AXChildren or AXParent therefore hides the real
            // links.
            if (auto r = n.readers.find(attribute); r != n.readers.end()) {
                // A copy, since the node may be changed or removed by the time the handler runs
                // unlocked.
                handler = r->second;
            } else if (auto a = n.attributes.find(attribute); a != n.attributes.end()) {
                answer = a->second.isNull() ? std::expected<AXValue, AXError>(std::unexpected(AXError::noValue))
                                            : std::expected<AXValue, AXError>(a->second);
            } else if (attribute == "AXChildren") {
                answer = AXValue::elements(n.children);
            } else if (attribute == "AXParent" && !n.application && !n.systemWide) {
                if (n.parent.isNull()) answer = std::unexpected(AXError::noValue);
                else answer = AXValue(n.parent);
            } else if ((attribute == "AXWindow" || attribute == "AXTopLevelUIElement") && !n.application &&
                       !n.systemWide) {
                auto w = state_->windowOf(n);
                if (w) answer = AXValue(*w);
                else answer = std::unexpected(AXError::noValue);
            } else {
                answer = std::unexpected(AXError::attributeUnsupported);
            }
            // With a handler the status is not known yet, so that call is recorded after the
            // handler returns.
            if (!handler) {
                state_->record(AXCall::copyAttributeValue, element, std::string(attribute),
                               answer ? AXError::success : answer.error());
            }
        }
    }
    // Without a sleeper no time passes, but a latency above the timeout still answers
    // cannotComplete.
    if (sleeper && latency.delay > 0) sleeper(latency.delay);
    if (latency.timedOut) return std::unexpected(AXError::cannotComplete);
    if (handler) {
        // Runs without the lock because the handler may use the tree, and the mutex is not
        // recursive. Calls it makes itself are recorded ahead of this one.
        answer = handler();
        // A null from a handler gets the same answer as a stored null.
        if (answer && answer->isNull()) answer = std::unexpected(AXError::noValue);
        std::lock_guard lock(state_->mutex);
        state_->record(AXCall::copyAttributeValue, element, std::string(attribute),
                       answer ? AXError::success : answer.error());
    }
    return answer;
}

std::expected<std::vector<std::string>, AXError> AXElementTree::copyAttributeNames(const AXElement& element) {
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    std::lock_guard lock(state_->mutex);
    AXError status = state_->gate(element);
    if (status == AXError::success) {
        if (auto forced = state_->takeForced(AXCall::copyAttributeNames, element, {})) status = *forced;
    }
    state_->record(AXCall::copyAttributeNames, element, {}, status);
    if (status != AXError::success) return std::unexpected(status);
    const Node& n = *state_->find(element);
    // The set merges stored and computed names, drops duplicates and returns them sorted. Names
    // whose stored value is null are included, while names that have just a write handler are not.
    std::set<std::string, std::less<>> names;
    for (const auto& [k, v] : n.attributes) names.insert(k);
    for (const auto& [k, v] : n.readers) names.insert(k);
    names.insert("AXChildren");
    if (!n.application && !n.systemWide) names.insert("AXParent");
    return std::vector<std::string>(names.begin(), names.end());
}

std::expected<bool, AXError> AXElementTree::isAttributeSettable(const AXElement& element,
                                                                std::string_view attribute) {
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    std::lock_guard lock(state_->mutex);
    AXError status = state_->gate(element);
    if (status == AXError::success) {
        if (auto forced = state_->takeForced(AXCall::isAttributeSettable, element, attribute)) status = *forced;
    }
    bool settable = false;
    if (status == AXError::success) {
        const Node& n = *state_->find(element);
        // A write handler alone makes an attribute known and settable. For an unknown name the
        // answer is an error, not false.
        bool known = n.attributes.contains(attribute) || n.readers.contains(attribute) ||
                     n.writers.contains(attribute) || attribute == "AXChildren" || attribute == "AXParent";
        if (!known) status = AXError::attributeUnsupported;
        else settable = n.settable.contains(attribute) || n.writers.contains(attribute);
    }
    state_->record(AXCall::isAttributeSettable, element, std::string(attribute), status);
    if (status != AXError::success) return std::unexpected(status);
    return settable;
}

// Picks the target under the lock: a write handler if there is one, otherwise the stored value if
// it is marked settable. Simulated latency does not apply to writes, though the charged call delay
// does.
AXError AXElementTree::setAttributeValue(const AXElement& element, std::string_view attribute,
                                         const AXValue& value) {
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    WriteHandler handler;
    AXError status = AXError::success;
    {
        std::lock_guard lock(state_->mutex);
        status = state_->gate(element);
        if (status == AXError::success) {
            if (auto forced = state_->takeForced(AXCall::setAttributeValue, element, attribute)) status = *forced;
        }
        if (status == AXError::success) {
            Node& n = *state_->find(element);
            if (auto w = n.writers.find(attribute); w != n.writers.end()) {
                handler = w->second;
            } else if (n.settable.contains(attribute)) {
                // Creates the entry if the name was marked settable before it had a value. A read
                // handler for the same name still decides what reads return.
                n.attributes[std::string(attribute)] = value;
            } else {
                status = AXError::attributeUnsupported;
            }
        }
        // Everything that needs no handler ends here, failures included, with one record.
        if (!handler) {
            state_->record(AXCall::setAttributeValue, element, std::string(attribute), status);
            return status;
        }
    }
    // The handler replaces the store: the value is not kept in the node unless the handler puts it
    // there. Its status becomes the call's status.
    status = handler(value);
    std::lock_guard lock(state_->mutex);
    state_->record(AXCall::setAttributeValue, element, std::string(attribute), status);
    return status;
}

AXError AXElementTree::performAction(const AXElement& element, std::string_view action) {
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    ActionHandler handler;
    AXError status = AXError::success;
    {
        std::lock_guard lock(state_->mutex);
        status = state_->gate(element);
        if (status == AXError::success) {
            if (auto forced = state_->takeForced(AXCall::performAction, element, action)) status = *forced;
        }
        if (status == AXError::success) {
            Node& n = *state_->find(element);
            // The list decides what is supported. A listed action with no handler, or with an
            // empty one, succeeds and changes nothing.
            if (std::find(n.actions.begin(), n.actions.end(), action) == n.actions.end()) {
                status = AXError::actionUnsupported;
            } else if (auto h = n.actionHandlers.find(action); h != n.actionHandlers.end()) {
                handler = h->second;
            }
        }
        if (!handler) {
            state_->record(AXCall::performAction, element, std::string(action), status);
            return status;
        }
    }
    // Unlocked, so the action can rebuild parts of the tree, even the element it was performed on;
    // the node is not touched afterwards.
    status = handler();
    std::lock_guard lock(state_->mutex);
    state_->record(AXCall::performAction, element, std::string(action), status);
    return status;
}

// Counts without copying where it can: the node's own children or a stored array. Only an
// attribute with a read handler has to be read in full.
std::expected<std::int64_t, AXError> AXElementTree::attributeValueCount(const AXElement& element,
                                                                       std::string_view attribute) {
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    {
        std::lock_guard lock(state_->mutex);
        AXError status = state_->gate(element);
        if (status == AXError::success) {
            if (auto forced = state_->takeForced(AXCall::attributeValueCount, element, attribute)) status = *forced;
        }
        if (status != AXError::success) {
            state_->record(AXCall::attributeValueCount, element, std::string(attribute), status);
            return std::unexpected(status);
        }
        const Node& n = *state_->find(element);
        if (attribute == "AXChildren" && !n.attributes.contains(attribute) && !n.readers.contains(attribute)) {
            state_->record(AXCall::attributeValueCount, element, std::string(attribute), AXError::success);
            return static_cast<std::int64_t>(n.children.size());
        }
        if (auto a = n.attributes.find(attribute); a != n.attributes.end() && !n.readers.contains(attribute)) {
            // Only arrays can be counted: a stored null answers noValue, and a single value such
            // as a string answers illegalArgument.
            AXError s = a->second.array() ? AXError::success
                                          : (a->second.isNull() ? AXError::noValue : AXError::illegalArgument);
            state_->record(AXCall::attributeValueCount, element, std::string(attribute), s);
            if (s != AXError::success) return std::unexpected(s);
            return static_cast<std::int64_t>(a->second.array()->size());
        }
        // The remaining structural names, such as AXWindow, end up here as well and are not
        // counted.
        if (!n.readers.contains(attribute)) {
            state_->record(AXCall::attributeValueCount, element, std::string(attribute),
                           AXError::attributeUnsupported);
            return std::unexpected(AXError::attributeUnsupported);
        }
    }
    // A computed attribute: read it (this records its own call) and count.
    auto value = copyAttributeValue(element, attribute);
    // Since the count went through an ordinary read, simulated latency and statuses forced on that
    // read apply too, the call delay is charged twice, and the log shows copyAttributeValue, not
    // attributeValueCount.
    if (!value) return std::unexpected(value.error());
    if (!value->array()) return std::unexpected(AXError::illegalArgument);
    return static_cast<std::int64_t>(value->array()->size());
}

std::expected<std::vector<std::string>, AXError> AXElementTree::copyActionNames(const AXElement& element) {
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    std::lock_guard lock(state_->mutex);
    AXError status = state_->gate(element);
    if (status == AXError::success) {
        if (auto forced = state_->takeForced(AXCall::copyActionNames, element, {})) status = *forced;
    }
    state_->record(AXCall::copyActionNames, element, {}, status);
    if (status != AXError::success) return std::unexpected(status);
    // The names come in the order they were set or added.
    return state_->find(element)->actions;
}

std::expected<std::vector<AXValue>, AXError>
AXElementTree::copyMultipleAttributeValues(const AXElement& element, std::span<const std::string> attributes,
                                           AXCopyMultipleOptions options) {
    // The batch pays the call delay and the simulated latency once, however many attributes it
    // asks for.
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    // The whole batch is one record whose name is the joined list, for example AXRole,AXTitle.
    // Counting such a call by name needs that same text in the same order.
    std::string joined;
    for (const auto& a : attributes) {
        if (!joined.empty()) joined += ',';
        joined += a;
    }
    // What the locked stage decided for one attribute. The loop sets exactly one of the three
    // fields, and the last stage relies on that when it reads the value without a test.
    struct Pending {
        ReadHandler handler;
        std::optional<AXValue> value;
        std::optional<AXError> error;
    };
    std::vector<Pending> pending(attributes.size());
    Latency latency;
    Sleeper sleeper;
    {
        std::lock_guard lock(state_->mutex);
        AXError status = state_->gate(element);
        if (status == AXError::success) {
            if (auto forced = state_->takeForced(AXCall::copyMultipleAttributeValues, element, {})) status = *forced;
        }
        if (status == AXError::success) {
            double lat = state_->latency.contains(element.pid()) ? state_->latency[element.pid()] : 0.0;
            double timeout = state_->timeoutFor(element);
            latency = Latency{std::min(lat, timeout), lat > timeout};
            sleeper = state_->sleeper;
            if (latency.timedOut) status = AXError::cannotComplete;
        }
        state_->record(AXCall::copyMultipleAttributeValues, element, joined, status);
        // A timed-out answer still takes its time: it is returned after the sleep below.
        if (status != AXError::success && !latency.timedOut) return std::unexpected(status);
        if (!latency.timedOut) {
            Node& n = *state_->find(element);
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                const std::string& name = attributes[i];
                // Statuses forced on single reads also reach into a batch and are used up here,
                // for every requested name in order, before it is known whether an earlier error
                // will end the batch.
                if (auto forced = state_->takeForced(AXCall::copyAttributeValue, element, name)) {
                    pending[i].error = *forced;
                } else if (auto r = n.readers.find(name); r != n.readers.end()) {
                    pending[i].handler = r->second;
                } else if (auto a = n.attributes.find(name); a != n.attributes.end()) {
                    pending[i].value = a->second; // null stays null: "no value"
                } else if (name == "AXChildren") {
                    pending[i].value = AXValue::elements(n.children);
                } else if (name == "AXParent" && !n.application && !n.systemWide) {
                    pending[i].value = n.parent.isNull() ? AXValue() : AXValue(n.parent);
                } else if ((name == "AXWindow" || name == "AXTopLevelUIElement") && !n.application &&
                           !n.systemWide) {
                    auto w = state_->windowOf(n);
                    pending[i].value = w ? AXValue(*w) : AXValue();
                } else {
                    pending[i].error = AXError::attributeUnsupported;
                }
            }
        }
    }
    if (sleeper && latency.delay > 0) sleeper(latency.delay);
    if (latency.timedOut) return std::unexpected(AXError::cannotComplete);
    std::vector<AXValue> out;
    out.reserve(attributes.size());
    for (auto& p : pending) {
        // Handlers run unlocked and in request order. When the batch stops at an error, the
        // handlers of later attributes are not run.
        if (p.handler) {
            auto v = p.handler();
            if (v) p.value = *v;
            else if (v.error() == AXError::noValue) p.value = AXValue();
            else p.error = v.error();
        }
        if (p.error) {
            // A missing value is not an error here: it becomes a null entry and does not stop the
            // batch, even with stopOnError.
            if (*p.error == AXError::noValue) {
                out.emplace_back();
                continue;
            }
            if (options == AXCopyMultipleOptions::stopOnError) return std::unexpected(*p.error);
            // The error takes the attribute's place, so results keep the same positions as the
            // requested names.
            out.emplace_back(AXErrorValue{*p.error});
        } else {
            out.push_back(*p.value);
        }
    }
    return out;
}

// Finds the front window whose frame contains the point, then descends to the deepest element
// there. The application itself is not returned: a point outside its windows answers noValue.
std::expected<AXElement, AXError> AXElementTree::copyElementAtPosition(const AXElement& application, float x,
                                                                       float y) {
    const ChargedCall charge(state_->callDelay);
    runBeforeFirstQuery();
    std::lock_guard lock(state_->mutex);
    AXError status = state_->gate(application);
    if (status == AXError::success) {
        if (auto forced = state_->takeForced(AXCall::copyElementAtPosition, application, {})) status = *forced;
    }
    std::optional<AXElement> hit;
    if (status == AXError::success) {
        // Uses AXFrame when it holds a rectangle and otherwise combines AXPosition with AXSize.
        // Only stored attributes count; read handlers are not run, so an element whose geometry
        // comes from a handler has no frame here.
        auto frameOf = [](const Node& n) -> std::optional<AXRect> {
            if (auto f = n.attributes.find("AXFrame"); f != n.attributes.end() && f->second.rect()) {
                return f->second.rect();
            }
            auto p = n.attributes.find("AXPosition");
            auto s = n.attributes.find("AXSize");
            if (p == n.attributes.end() || s == n.attributes.end()) return std::nullopt;
            auto pt = p->second.point();
            auto sz = s->second.size();
            if (!pt || !sz) return std::nullopt;
            return AXRect{*pt, *sz};
        };
        // Deepest element containing the point; children later in the list lie above earlier ones.
        std::function<std::optional<AXElement>(const Node&)> deepest = [&](const Node& n) -> std::optional<AXElement> {
            // Backwards, so that of two overlapping siblings the later one wins: with A then B
            // both covering the point, B is the hit.
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
                const Node* c = state_->find(*it);
                if (!c) continue;
                // A hidden element is skipped with its whole subtree, and whatever lies beneath it
                // can be hit.
                if (auto h = c->attributes.find("AXHidden"); h != c->attributes.end() && h->second.boolean() == true)
                    continue;
                auto frame = frameOf(*c);
                // A framed child that misses the point is not searched further, so descendants
                // reaching outside its frame are not found through it.
                if (frame && frame->contains(x, y)) {
                    auto inner = deepest(*c);
                    return inner ? inner : std::optional<AXElement>(c->self);
                }
                if (!frame) {
                    // Frameless containers (application-level groups) pass the test on to their children.
                    if (auto inner = deepest(*c)) return inner;
                }
            }
            return std::nullopt;
        };
        const Node& root = *state_->find(application);
        // Windows are listed front first: search them in that order.
        for (const auto& w : root.children) {
            const Node* win = state_->find(w);
            if (!win) continue;
            auto frame = frameOf(*win);
            // The first match ends the search, even if a window further back has a deeper element
            // at that point. A window without a frame is passed over.
            if (frame && frame->contains(x, y)) {
                auto inner = deepest(*win);
                hit = inner ? inner : std::optional<AXElement>(win->self);
                break;
            }
        }
        if (!hit) status = AXError::noValue;
    }
    state_->record(AXCall::copyElementAtPosition, application, {}, status);
    if (status != AXError::success) return std::unexpected(status);
    return *hit;
}

// Skips the trust and running checks, so the pid of a stopped process's element can still be
// asked. Only a null or unknown element, or a forced status, makes it fail.
std::expected<std::int32_t, AXError> AXElementTree::pid(const AXElement& element) {
    const ChargedCall charge(state_->callDelay);
    std::lock_guard lock(state_->mutex);
    AXError status = AXError::success;
    if (element.isNull()) status = AXError::illegalArgument;
    else if (!state_->find(element)) status = AXError::invalidUIElement;
    else if (auto forced = state_->takeForced(AXCall::pid, element, {})) status = *forced;
    state_->record(AXCall::pid, element, {}, status);
    if (status != AXError::success) return std::unexpected(status);
    return element.pid();
}

bool AXElementTree::isProcessTrusted(bool prompt) {
    const ChargedCall charge(state_->callDelay);
    std::lock_guard lock(state_->mutex);
    // Keeps whether the caller asked for a prompt, so a test can check that; no prompt is shown.
    state_->prompts.append(prompt);
    state_->record(AXCall::isProcessTrusted, {}, {}, AXError::success);
    return state_->trusted;
}

// ---------------------------------------------------------------------------------------------
// Building

void AXElementTree::setProcessRunning(std::int32_t pid, bool running) {
    std::lock_guard lock(state_->mutex);
    if (running) state_->running.insert(pid);
    else state_->running.erase(pid);
}

bool AXElementTree::processRunning(std::int32_t pid) const {
    std::lock_guard lock(state_->mutex);
    return state_->running.contains(pid);
}

// The new element has no parent and appears in no children list until it is attached. An empty
// role leaves AXRole out altogether, so reading it answers attributeUnsupported.
AXElement AXElementTree::createElement(std::int32_t pid, std::string_view role) {
    std::lock_guard lock(state_->mutex);
    AXElement e = state_->makeIdentity(pid, this);
    Node node;
    node.self = e;
    if (!role.empty()) node.attributes["AXRole"] = AXValue(std::string(role));
    state_->nodes.emplace(e.serial(), std::move(node));
    return e;
}

void AXElementTree::setAttribute(const AXElement& element, std::string_view attribute, AXValue value, bool settable) {
    std::lock_guard lock(state_->mutex);
    Node* n = state_->find(element);
    if (!n) return;
    n->attributes[std::string(attribute)] = std::move(value);
    // The flag is set anew each time: updating a value without asking for settable makes the
    // attribute read-only again, unless it has a write handler.
    if (settable) n->settable.insert(std::string(attribute));
    else n->settable.erase(std::string(attribute));
}

void AXElementTree::setSettable(const AXElement& element, std::string_view attribute, bool settable) {
    std::lock_guard lock(state_->mutex);
    Node* n = state_->find(element);
    if (!n) return;
    // Needs no existing attribute; a name marked settable in advance gets its entry on the first
    // write.
    if (settable) n->settable.insert(std::string(attribute));
    else n->settable.erase(std::string(attribute));
}

// Drops the stored value, the read handler and the settable flag together. A write handler stays,
// so the attribute can still be written.
void AXElementTree::removeAttribute(const AXElement& element, std::string_view attribute) {
    std::lock_guard lock(state_->mutex);
    Node* n = state_->find(element);
    if (!n) return;
    if (auto it = n->attributes.find(attribute); it != n->attributes.end()) n->attributes.erase(it);
    if (auto it = n->readers.find(attribute); it != n->readers.end()) n->readers.erase(it);
    if (auto it = n->settable.find(attribute); it != n->settable.end()) n->settable.erase(it);
}

void AXElementTree::replaceAttributes(const AXElement& element, std::map<std::string, AXValue, std::less<>> attributes,
                                      std::vector<std::string> settable) {
    std::lock_guard lock(state_->mutex);
    Node* n = state_->find(element);
    if (!n) return;
    // Replaces the stored map completely, so a new map without AXRole leaves the element without a
    // role. Handlers, actions and children are untouched.
    n->attributes = std::move(attributes);
    n->settable.clear();
    for (auto& s : settable) n->settable.insert(std::move(s));
}

void AXElementTree::setReadHandler(const AXElement& element, std::string_view attribute, ReadHandler handler) {
    std::lock_guard lock(state_->mutex);
    if (Node* n = state_->find(element)) {
        // An empty handler removes the current one, which brings any stored value back into view.
        if (handler) n->readers[std::string(attribute)] = std::move(handler);
        else if (auto it = n->readers.find(attribute); it != n->readers.end()) n->readers.erase(it);
    }
}

void AXElementTree::setWriteHandler(const AXElement& element, std::string_view attribute, WriteHandler handler) {
    std::lock_guard lock(state_->mutex);
    if (Node* n = state_->find(element)) {
        // As with read handlers, an empty function removes the entry, and writes depend on the
        // settable flag again.
        if (handler) n->writers[std::string(attribute)] = std::move(handler);
        else if (auto it = n->writers.find(attribute); it != n->writers.end()) n->writers.erase(it);
    }
}

void AXElementTree::setChildren(const AXElement& parent, const std::vector<AXElement>& children) {
    std::lock_guard lock(state_->mutex);
    Node* p = state_->find(parent);
    if (!p) return;
    for (const auto& old : p->children) {
        // Old children are detached first, so those that are also in the new list get their link
        // back below. One that has since been given another parent keeps that link.
        if (Node* c = state_->find(old); c && c->parent == parent) c->parent = AXElement();
    }
    p->children.clear();
    for (const auto& c : children) {
        // Handles with no node in this tree are left out, so the list can end up shorter than the
        // one passed in.
        if (Node* cn = state_->find(c)) {
            cn->parent = parent;
            p->children.push_back(c);
        }
    }
}

void AXElementTree::appendChild(const AXElement& parent, const AXElement& child) {
    std::lock_guard lock(state_->mutex);
    Node* p = state_->find(parent);
    Node* c = state_->find(child);
    if (!p || !c) return;
    // Added at the end, which puts the child in front of its siblings for hit tests inside a
    // window, but behind the other windows when the parent is the application.
    p->children.push_back(child);
    c->parent = parent;
}

// Reads the structure directly: there is no gate and no record, and a stored AXChildren attribute
// is ignored.
std::vector<AXElement> AXElementTree::childrenOf(const AXElement& element) const {
    std::lock_guard lock(state_->mutex);
    const Node* n = state_->find(element);
    return n ? n->children : std::vector<AXElement>{};
}

void AXElementTree::setActions(const AXElement& element, std::vector<std::string> names) {
    std::lock_guard lock(state_->mutex);
    // Handlers of names missing from the new list are kept but cannot be reached until the name is
    // listed again.
    if (Node* n = state_->find(element)) n->actions = std::move(names);
}

void AXElementTree::setActionHandler(const AXElement& element, std::string_view action, ActionHandler handler) {
    std::lock_guard lock(state_->mutex);
    if (Node* n = state_->find(element)) {
        // Adds the name if needed so that the handler is reachable. A later setActions call
        // without this name makes the action unsupported.
        if (std::find(n->actions.begin(), n->actions.end(), action) == n->actions.end()) {
            n->actions.emplace_back(action);
        }
        n->actionHandlers[std::string(action)] = std::move(handler);
    }
}

// ---------------------------------------------------------------------------------------------
// Test hooks

AXElement AXElementTree::replaceElement(const AXElement& element) {
    // Gives the node a new identity with the same content, as when an application rebuilds part of
    // its interface. The old handle becomes invalid, and the links that name it are moved to the
    // new one.
    std::lock_guard lock(state_->mutex);
    Node* n = state_->find(element);
    if (!n) return {};
    AXElement fresh = state_->makeIdentity(element.pid(), this);
    // Moved out before the erase, which destroys the original and leaves the pointer dangling.
    Node moved = std::move(*n);
    state_->nodes.erase(element.serial());
    moved.self = fresh;
    for (const auto& c : moved.children) {
        if (Node* cn = state_->find(c); cn && cn->parent == element) cn->parent = fresh;
    }
    if (Node* p = state_->find(moved.parent)) {
        std::replace(p->children.begin(), p->children.end(), element, fresh);
    }
    // Without this, createApplication would keep returning the old handle for the pid.
    if (moved.application) state_->applications[element.pid()] = fresh;
    state_->nodes.emplace(fresh.serial(), std::move(moved));
    // The moved node is back in the map by now, so references it holds to itself are updated too.
    // Elements captured inside handlers or named in forced statuses are not.
    for (auto& [serial, node] : state_->nodes) {
        for (auto& [name, value] : node.attributes) state_->replaceReferences(value, element, fresh);
    }
    return fresh;
}

void AXElementTree::removeElement(const AXElement& element) {
    std::lock_guard lock(state_->mutex);
    Node* n = state_->find(element);
    if (!n) return;
    // Taken off the parent's list first, while the node and its parent link still exist.
    if (Node* p = state_->find(n->parent)) std::erase(p->children, element);
    // Forgetting the entry lets a later createApplication for the pid start with a fresh element.
    if (n->application) state_->applications.erase(element.pid());
    // Attribute values elsewhere that refer to the removed elements are kept; calls on those
    // handles answer invalidUIElement.
    state_->removeRecursive(element);
}

bool AXElementTree::isValid(const AXElement& element) const {
    std::lock_guard lock(state_->mutex);
    // Tells whether the node exists, whatever the trust setting and whether or not its process is
    // running.
    return state_->find(element) != nullptr;
}

void AXElementTree::forceStatus(AXForcedStatus forced) {
    std::lock_guard lock(state_->mutex);
    // An entry with a count of 0 would still answer once, because the count is lowered before it
    // is tested, so it is dropped here.
    if (forced.times && *forced.times <= 0) return;
    state_->forced.push_back(std::move(forced));
}

void AXElementTree::clearForcedStatuses() {
    std::lock_guard lock(state_->mutex);
    state_->forced.clear();
}

void AXElementTree::setTrusted(bool trusted) {
    std::lock_guard lock(state_->mutex);
    // Affects the calls that pass the gate; creating an application, setting a timeout and asking
    // for a pid work either way.
    state_->trusted = trusted;
}

std::vector<bool> AXElementTree::trustPrompts() const {
    std::lock_guard lock(state_->mutex);
    return state_->prompts.snapshot();
}

void AXElementTree::setLatency(std::int32_t pid, double seconds) {
    std::lock_guard lock(state_->mutex);
    // Applies to attribute reads, single or batched, on elements of this process, and is weighed
    // against the messaging timeout at each read.
    state_->latency[pid] = seconds;
}

void AXElementTree::setSleeper(Sleeper sleeper) {
    std::lock_guard lock(state_->mutex);
    state_->sleeper = std::move(sleeper);
}

double AXElementTree::messagingTimeout(const AXElement& element) const {
    std::lock_guard lock(state_->mutex);
    // Returns the timeout in effect, inherited values included, without recording a call.
    return state_->timeoutFor(element);
}

void AXElementTree::setCallDelay(double seconds) {
    // Negative values and NaN become 0, since neither compares greater than 0. Unlike the latency,
    // this delay is slept in real time and does not go through the sleeper.
    state_->callDelay.store(seconds > 0 ? seconds : 0.0, std::memory_order_relaxed);
}

void AXElementTree::setCallRecording(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->calls.setEnabled(on);
    state_->actions.setEnabled(on);
    // Exact counts belong to one recording period, so the next period starts from zero. The totals
    // per kind and per thread carry on.
    if (!on) state_->exactCounts.clear();
}

std::vector<AXCallRecord> AXElementTree::performedActions() const {
    std::lock_guard lock(state_->mutex);
    return state_->actions.snapshot();
}

std::map<std::string, std::size_t, std::less<>> AXElementTree::callsByThread() const {
    std::lock_guard lock(state_->mutex);
    // Threads that share a name are added together, and those without one appear under the empty
    // name.
    return state_->threadTotals;
}

std::vector<AXCallRecord> AXElementTree::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls.snapshot();
}

std::size_t AXElementTree::callCount(AXCall call) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->totals.find(call);
    // Comes from the running totals, so it works with recording off.
    return it == state_->totals.end() ? 0 : it->second;
}

// Counts the calls of one kind on one element, for one name or, with an empty name, for all of
// them. A null element selects calls made with a null element, not calls on every element.
std::size_t AXElementTree::callCount(AXCall call, const AXElement& element, std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    (void)state_->calls.entries(); // throws while recording is off
    const std::uint64_t serial = element.isNull() ? 0 : element.serial();
    if (!name.empty()) {
        auto it = state_->exactCounts.find(std::make_tuple(call, serial, std::string(name)));
        return it == state_->exactCounts.end() ? 0 : it->second;
    }
    std::size_t count = 0;
    // The empty string sorts first, so this starts at the element's first key and stops when the
    // kind or serial changes. With AXRole read 3 times and AXTitle twice, the sum is 5.
    for (auto it = state_->exactCounts.lower_bound(std::make_tuple(call, serial, std::string()));
         it != state_->exactCounts.end() && std::get<0>(it->first) == call && std::get<1>(it->first) == serial; ++it)
        count += it->second;
    return count;
}

std::size_t AXElementTree::totalCalls() const {
    std::lock_guard lock(state_->mutex);
    return state_->total;
}

// Clears the log, the performed actions and every tally together, so they keep agreeing with each
// other. Trust prompts and forced statuses are left alone.
void AXElementTree::resetCalls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
    state_->actions.clear();
    state_->exactCounts.clear();
    state_->threadTotals.clear();
    state_->totals.clear();
    state_->total = 0;
}

// Looks at stored data without the gate, a record or any delay, and does not run read handlers. A
// stored null comes back as a null value, while an empty optional means there is no such element
// or attribute.
std::optional<AXValue> AXElementTree::peek(const AXElement& element, std::string_view attribute) const {
    std::lock_guard lock(state_->mutex);
    const Node* n = state_->find(element);
    if (!n) return std::nullopt;
    if (auto a = n->attributes.find(attribute); a != n->attributes.end()) return a->second;
    if (attribute == "AXChildren") return AXValue::elements(n->children);
    return std::nullopt;
}

} // namespace corvane::platform
