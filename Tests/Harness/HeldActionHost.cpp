/*
 * Wraps a simulated host so that one chosen accessibility call blocks until a release file exists
 * or a time bound runs out. parseHeldAction reads the choice from text, and holdingHost returns a
 * host that passes its other services through but hands out a wrapping accessibility object. That
 * object compares single reads, value writes and actions with the choice, waits at the first match
 * and then forwards the call as usual.
 */
#include "HeldActionHost.hpp"

#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"

#include <atomic>
#include <pthread.h>
#include <string_view>
#include <thread>

namespace corvane::harness {

namespace {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;

// Forwards every call to the simulated element tree; the held action first waits for its release.
class HoldingAccessibility final : public platform::Accessibility {
  public:
    // tree_ is taken from host_, not from the parameter, which has already been moved from. This
    // relies on host_ being declared before tree_.
    HoldingAccessibility(std::shared_ptr<simlogic::SimulatedHost> host, HeldAction held)
        : host_(std::move(host)), tree_(host_->tree()), held_(std::move(held)) {}

    AXElement createApplication(std::int32_t pid) override { return tree_->createApplication(pid); }
    AXElement createSystemWide() override { return tree_->createSystemWide(); }
    AXError setMessagingTimeout(const AXElement& element, float seconds) override {
        return tree_->setMessagingTimeout(element, seconds);
    }
    std::expected<AXValue, AXError> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
        // The poller test comes before the exchange, so a poller read cannot use up the single
        // hold. The exchange lets one thread win when two matching calls arrive together.
        if (holds("read:", attribute, element) && !onPollerThread() && !done_.exchange(true)) awaitRelease();
        return tree_->copyAttributeValue(element, attribute);
    }
    std::expected<std::vector<std::string>, AXError> copyAttributeNames(const AXElement& element) override {
        return tree_->copyAttributeNames(element);
    }
    std::expected<bool, AXError> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
        return tree_->isAttributeSettable(element, attribute);
    }
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
        // Unlike reads, writes are held on whichever thread makes them.
        if (holds("set:", attribute, element) && !done_.exchange(true)) awaitRelease();
        return tree_->setAttributeValue(element, attribute, value);
    }
    AXError performAction(const AXElement& element, std::string_view action) override {
        // Actions carry no prefix in the text, so the whole string must match, as in "AXPress".
        // The plain load skips the key lookup once the hold is used, and the exchange then settles
        // races.
        if (action == held_.action && !done_.load() && isHeld(element) && !done_.exchange(true)) awaitRelease();
        return tree_->performAction(element, action);
    }
    std::expected<std::int64_t, AXError> attributeValueCount(const AXElement& element,
                                                            std::string_view attribute) override {
        return tree_->attributeValueCount(element, attribute);
    }
    std::expected<std::vector<std::string>, AXError> copyActionNames(const AXElement& element) override {
        return tree_->copyActionNames(element);
    }
    std::expected<std::vector<AXValue>, AXError> copyMultipleAttributeValues(const AXElement& element,
                                                                             std::span<const std::string> attributes,
                                                                             platform::AXCopyMultipleOptions options) override {
        // Forwarded without a check: "read:" applies to copyAttributeValue alone.
        return tree_->copyMultipleAttributeValues(element, attributes, options);
    }
    std::expected<AXElement, AXError> copyElementAtPosition(const AXElement& application, float x, float y) override {
        return tree_->copyElementAtPosition(application, x, y);
    }
    std::expected<std::int32_t, AXError> pid(const AXElement& element) override { return tree_->pid(element); }
    bool isProcessTrusted(bool prompt) override { return tree_->isProcessTrusted(prompt); }

  private:
    // "read:ATTRIBUTE" and "set:ATTRIBUTE" hold a read or a value write of that attribute.
    bool holds(std::string_view kind, std::string_view attribute, const AXElement& element) const {
        // Equal length plus matching start and end means an exact match without joining strings:
        // "read:AXValue" has 12 characters, 5 for the kind and 7 for the attribute. Without the
        // length test, an attribute that is merely the tail of the wanted one would match too.
        return held_.action.size() == kind.size() + attribute.size() && held_.action.starts_with(kind) &&
               held_.action.ends_with(attribute) && !done_.load() && isHeld(element);
    }
    // The poller reads the same elements on its own loop: only a request's read is held.
    static bool onPollerThread() {
        // If the name cannot be read, the thread counts as a request and may be held.
        char name[32] = {};
        return ::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 && std::string_view(name) == "corvane.poller";
    }
    // Covers the keyed element and everything below it. The added slash makes "a/b" match "a/b/c"
    // but not "a/bc". An element without a key is not held.
    bool isHeld(const AXElement& element) const {
        auto key = host_->logic()->keyOf(element);
        return key && (*key == held_.key || key->starts_with(held_.key + "/"));
    }
    // Outside every lock of the tree and the application: only the calling request waits.
    void awaitRelease() const {
        // Written before the wait begins, so whoever watches standard error knows the call has
        // arrived and the release file can be created.
        writeToStandardError("corvane-harness: " + held_.action + " on " + held_.key + " held until " +
                             held_.release.string() + " exists\n");
        // When the bound passes without a release, the wait simply ends and the call goes ahead.
        const auto until = std::chrono::steady_clock::now() + held_.bound;
        std::error_code error;
        // A release file that already exists ends the wait at once. A failed check counts as
        // absent instead of throwing.
        while (!std::filesystem::exists(held_.release, error) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::shared_ptr<simlogic::SimulatedHost> host_;
    std::shared_ptr<platform::AXElementTree> tree_;
    HeldAction held_;
    // Set when the hold starts, not when it ends, so further matching calls pass straight through
    // while the first one waits. Atomic because calls come from several threads.
    std::atomic<bool> done_{false};
};

class HoldingHost final : public platform::PlatformHost {
  public:
    HoldingHost(std::shared_ptr<simlogic::SimulatedHost> host, HeldAction held)
        : host_(std::move(host)), accessibility_(std::make_shared<HoldingAccessibility>(host_, std::move(held))) {}

    std::shared_ptr<platform::Accessibility> accessibility() override { return accessibility_; }
    std::shared_ptr<platform::EventSystem> events() override { return host_->events(); }
    std::shared_ptr<platform::WindowList> windowList() override { return host_->windowList(); }
    std::shared_ptr<platform::Workspace> workspace() override { return host_->workspace(); }
    std::shared_ptr<platform::InputSources> inputSources() override { return host_->inputSources(); }
    std::shared_ptr<platform::MIDIServices> midi() override { return host_->midi(); }
    std::shared_ptr<platform::ScriptInterpreter> scriptInterpreter() override { return host_->scriptInterpreter(); }
    const platform::UserDirectories& directories() override { return host_->directories(); }
    void setInterfaceLabelTranslator(platform::InterfaceLabelTranslator translator) override {
        host_->setInterfaceLabelTranslator(std::move(translator));
    }

  private:
    // Must stay declared before accessibility_, whose initializer copies it.
    std::shared_ptr<simlogic::SimulatedHost> host_;
    std::shared_ptr<platform::Accessibility> accessibility_;
};

} // namespace

std::expected<HeldAction, std::string> parseHeldAction(const std::string& text) {
    const auto first = text.find('|');
    // The guard is needed because npos + 1 wraps to 0 and would restart the search at the
    // beginning.
    const auto second = first == std::string::npos ? std::string::npos : text.find('|', first + 1);
    // Exactly two bars are accepted, so none of the three parts can contain one.
    if (second == std::string::npos || text.find('|', second + 1) != std::string::npos)
        return std::unexpected("CORVANE_HARNESS_HOLD: KEY|ACTION|RELEASE expected");
    // For "a/b|AXPress|/tmp/go" the bars are at 3 and 11, so the action is the 7 characters from
    // position 4. The text does not set the time bound.
    HeldAction held{text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
    if (held.key.empty() || held.action.empty() || held.release.empty())
        return std::unexpected("CORVANE_HARNESS_HOLD: KEY, ACTION and RELEASE must not be empty");
    return held;
}

std::shared_ptr<platform::PlatformHost> holdingHost(std::shared_ptr<simlogic::SimulatedHost> host, HeldAction held) {
    return std::make_shared<HoldingHost>(std::move(host), std::move(held));
}

} // namespace corvane::harness
