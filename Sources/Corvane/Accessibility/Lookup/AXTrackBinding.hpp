#pragma once
// The verified track-header binding and the track-stack exposure. A binding is the proof that an
// element is a given header of a given arrange window showing a given document; it is re-proved
// before every use and retires for good once the header list it was made among has changed. An
// exposure records the stacks (or the hidden-track view) a request holds open and notices, at the
// first walk that sees it, that one of them closed or changed.
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::AXTrackBinding {

struct ExposedControl {
    AXElement header;
    AXElement disclosure;
};

class Exposure final {
public:
    Exposure(AXElement header, AXElement disclosure, AXLogicProElements::Runtime runtime,
             std::vector<AXElement> originalHeaders, std::optional<AXElement> hiddenViewWindow = std::nullopt);
    Exposure(const Exposure&) = delete;
    Exposure& operator=(const Exposure&) = delete;

    // The owner takes this lock around admitControlLocked.
    std::mutex& lock() const { return lock_; }
    bool admitControlLocked(const AXElement& header, const AXElement& disclosure);
    bool admitControl(const AXElement& header, const AXElement& disclosure);

    void observeRole(const AXElement& element, const std::optional<std::string>& role);
    void observeChildren(const AXElement& element, const std::vector<AXElement>& children);
    void observeHeaderList(const std::vector<AXElement>& headers);
    void observeHeaderDisclosure(const AXElement& header, const std::vector<AXElement>& children,
                                 const std::optional<AXElement>& disclosure);
    void observeDisclosureState(const AXElement& header, std::optional<bool> hasDisclosure,
                                std::optional<bool> collapsed);
    void observeDisclosureValue(const AXElement& header, const AXElement& disclosure, int value, bool readFailed);
    void checkDisclosureExpanded(const std::optional<AXElement>& element, std::optional<bool> value);

    bool isIntact();
    static bool controlsRemainExposed(const std::vector<ExposedControl>& controls, const Exposure& exposure);

    // Keeps only the controls whose header is one of the rows.
    void recordControls(const std::vector<AXElement>& rows);
    // Marks the exposure ended (a binding's re-proof failed); not a loss.
    void end();
    bool ended() const;
    bool observedLoss() const;
    std::vector<ExposedControl> controls() const;

    const AXElement header;
    const AXElement disclosure;
    const AXLogicProElements::Runtime runtime;
    const std::vector<AXElement> originalHeaders;
    const std::optional<AXElement> hiddenViewWindow;

private:
    bool isOwnHiddenPair(const ExposedControl& c) const;
    void markLost();

    mutable std::mutex lock_;
    bool ended_ = false;
    bool observedLoss_ = false;
    std::vector<ExposedControl> controls_;
};

// Visitors that report a walk to an exposure (nothing when absent).
AXHelpers::RoleObserver roleObserver(const std::shared_ptr<Exposure>& exposure);
AXHelpers::ChildrenObserver childrenObserver(const std::shared_ptr<Exposure>& exposure);

bool headerSetsMatch(const std::vector<AXElement>& first, const std::vector<AXElement>& second);

// The path of a "file://" URL naming a file on this host (no host, or "localhost"), percent-decoded and
// with "." and ".." removed; nothing for any other URL.
std::optional<std::string> fileURLPath(const std::string& url);

class Binding;

// A held track-to-strip association that can read a binding's header rows itself.
class HeaderRowsSource {
public:
    virtual ~HeaderRowsSource() = default;
    virtual std::optional<std::vector<AXElement>> readBindingHeaderRows(
        const Binding& binding, bool strict, const std::optional<AXElement>& element,
        const std::function<void(const std::vector<AXElement>&)>& rowsCallback) = 0;
};

class Binding {
public:
    class ShapeContinuity final {
    public:
        ShapeContinuity(std::optional<bool> stackHeader, std::optional<std::vector<AXElement>> headers)
            : stackHeader(stackHeader), headers(std::move(headers)) {}
        ShapeContinuity(const ShapeContinuity&) = delete;
        ShapeContinuity& operator=(const ShapeContinuity&) = delete;
        bool isLive() const;
        bool retired() const;
        void retire();

        const std::optional<bool> stackHeader;
        const std::optional<std::vector<AXElement>> headers;

    private:
        mutable std::mutex lock_;
        bool retired_ = false;
    };

    // A new binding of `header`, found among `headers` of `window`; its shape notes whether the
    // header shows a disclosure triangle now.
    static Binding make(AXElement window, AXElement header, std::string document, AXLogicProElements::Runtime runtime,
                        std::vector<AXElement> headers, std::shared_ptr<Exposure> exposure = nullptr);
    // Builds from parts (for callers that carry their own shape record).
    Binding(AXElement window, AXElement header, std::string document, AXLogicProElements::Runtime runtime,
            std::shared_ptr<Exposure> exposure, std::shared_ptr<ShapeContinuity> shape);

    bool equals(const Binding& other) const;
    std::optional<int> stableHeaderIndex() const;
    std::optional<int> stableHeaderIndexMatching(HeaderRowsSource& association, bool strict,
                                                 const std::optional<AXElement>& element) const;
    std::optional<int> resolveHeaderIndex(HeaderRowsSource* association, bool strict,
                                          const std::optional<AXElement>& element) const;
    bool revalidateWindow() const;
    static std::optional<std::string> documentPath(const Binding& binding);
    void retireDivergedShape(const Binding& fresh) const;
    void checkShapeContinuity(const std::vector<AXElement>& rows) const;

    // Copies share the shape and the exposure.
    AXElement window;
    AXElement header;
    std::string document;
    AXLogicProElements::Runtime runtime;
    std::shared_ptr<Exposure> exposure;
    std::shared_ptr<ShapeContinuity> shape;

private:
    std::optional<int> stableIndex(HeaderRowsSource* association, bool strict,
                                   const std::optional<AXElement>& element) const;
    std::optional<int> fail() const;
};

// Bound by the track request layer for one request.
std::optional<Binding> currentBinding();
std::optional<int> currentIndex();
// An ordinary rename: a held binding, and the tool request named no "expected_name" itself.
bool ordinaryRename();
class TaskLocalScope {
public:
    TaskLocalScope(std::optional<Binding> binding, std::optional<int> index, bool expectedName);
    ~TaskLocalScope();
    TaskLocalScope(const TaskLocalScope&) = delete;
    TaskLocalScope& operator=(const TaskLocalScope&) = delete;

private:
    std::optional<Binding> previousBinding_;
    std::optional<int> previousIndex_;
    bool previousExpectedName_;
};

}  // namespace corvane::AXTrackBinding
