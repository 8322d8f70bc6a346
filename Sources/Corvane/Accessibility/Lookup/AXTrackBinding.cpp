/*
 * Ties a track header to its window and document so that a write can find the row again, and gives
 * no index once the evidence has changed. A Binding shares two pieces of state: an Exposure, the
 * disclosure controls that must stay open for the header to be shown, and a ShapeContinuity, the
 * header set and stack state at binding time. Both are latches: once ended or retired, nothing
 * here revives them. Observers feed tree reads into the Exposure, while stableIndex resolves the
 * row twice around a disclosure read and accepts it when both passes agree.
 */
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::AXTrackBinding {

using LookupSupport::countEqual;

// ---------------------------------------------------------------------------------------------
// Task-local values

namespace {
// Each thread has its own copy, so a value set by a scope is not visible to work handed to another
// thread.
thread_local std::optional<Binding> tBinding;
thread_local std::optional<int> tIndex;
thread_local bool tExpectedName = false;
}  // namespace

std::optional<Binding> currentBinding() { return tBinding; }
std::optional<int> currentIndex() { return tIndex; }
bool ordinaryRename() { return tExpectedName; }

// The initialisers save the old values before the body replaces all three, so an inner scope
// without a binding hides the outer one. Scopes must end in reverse order on the thread that
// opened them, or the destructor restores the wrong values.
TaskLocalScope::TaskLocalScope(std::optional<Binding> binding, std::optional<int> index, bool expectedName)
    : previousBinding_(tBinding), previousIndex_(tIndex), previousExpectedName_(tExpectedName) {
    tBinding = std::move(binding);
    tIndex = index;
    tExpectedName = expectedName;
}
TaskLocalScope::~TaskLocalScope() {
    tBinding = std::move(previousBinding_);
    tIndex = previousIndex_;
    tExpectedName = previousExpectedName_;
}

// ---------------------------------------------------------------------------------------------
// Exposure

Exposure::Exposure(AXElement header, AXElement disclosure, AXLogicProElements::Runtime runtime,
                   std::vector<AXElement> originalHeaders, std::optional<AXElement> hiddenViewWindow)
    : header(std::move(header)),
      disclosure(std::move(disclosure)),
      runtime(std::move(runtime)),
      originalHeaders(std::move(originalHeaders)),
      hiddenViewWindow(std::move(hiddenViewWindow)) {
    // `this->` matters: the parameters of the same names have already been moved from.
    controls_.push_back({this->header, this->disclosure});
}

// With a hidden view window, the exposure's own control is a checkbox proved through that window,
// not a disclosure triangle among the header's children. Checks that look for a triangle under its
// header therefore skip this pair.
bool Exposure::isOwnHiddenPair(const ExposedControl& c) const {
    return hiddenViewWindow.has_value() && c.disclosure == disclosure;
}

// Takes the lock itself, and std::mutex is not recursive, so the observers below close their
// locked block before calling it. Setting observedLoss_ tells a loss apart from a plain end().
void Exposure::markLost() {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    observedLoss_ = true;
}

// Drops pairs whose header is no longer among the rows and adds none. If nothing remains,
// isIntact() answers false without marking a loss.
void Exposure::recordControls(const std::vector<AXElement>& rows) {
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(controls_, [&](const ExposedControl& c) { return countEqual(rows, c.header) == 0; });
}

void Exposure::end() {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
}

bool Exposure::ended() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_;
}

bool Exposure::observedLoss() const {
    std::lock_guard<std::mutex> guard(lock_);
    return observedLoss_;
}

std::vector<ExposedControl> Exposure::controls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return controls_;
}

// The caller must hold lock_. A header or disclosure already recorded is refused, so admitting the
// same pair twice returns false. The own hidden pair is exempt, which lets its header also be
// recorded with a triangle of its own.
bool Exposure::admitControlLocked(const AXElement& h, const AXElement& d) {
    if (ended_) return false;
    for (const auto& c : controls_) {
        if (isOwnHiddenPair(c)) continue;
        if (c.header == h || c.disclosure == d) return false;
    }
    controls_.push_back({h, d});
    return true;
}

bool Exposure::admitControl(const AXElement& h, const AXElement& d) {
    std::lock_guard<std::mutex> guard(lock_);
    return admitControlLocked(h, d);
}

void Exposure::observeRole(const AXElement& element, const std::optional<std::string>& role) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        bool recorded = std::any_of(controls_.begin(), controls_.end(),
                                    [&](const ExposedControl& c) { return c.disclosure == element; });
        if (!recorded) return;
    }
    std::string expected =
        hiddenViewWindow.has_value() && element == disclosure ? "AXCheckBox" : "AXDisclosureTriangle";
    // A role that could not be read counts as a loss, just like a wrong one.
    if (role && *role == expected) return;
    markLost();
}

void Exposure::observeChildren(const AXElement& element, const std::vector<AXElement>& children) {
    std::optional<AXElement> expected;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& c : controls_) {
            if (isOwnHiddenPair(c)) continue;
            if (c.header == element) {
                expected = c.disclosure;
                break;
            }
        }
    }
    if (!expected) return;
    // The disclosure must appear exactly once; both a missing and a duplicated child end the
    // exposure.
    if (countEqual(children, *expected) != 1) markLost();
}

void Exposure::observeHeaderList(const std::vector<AXElement>& headers) {
    // controls() returns a copy, so the lock is free when markLost() needs it. The own hidden pair
    // is checked here too, since its header must still be listed.
    for (const auto& c : controls()) {
        if (countEqual(headers, c.header) != 1) {
            markLost();
            return;
        }
    }
}

void Exposure::observeHeaderDisclosure(const AXElement& h, const std::vector<AXElement>& children,
                                       const std::optional<AXElement>& d) {
    std::optional<AXElement> expected;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& c : controls_) {
            if (isOwnHiddenPair(c)) continue;
            if (c.header == h) {
                expected = c.disclosure;
                break;
            }
        }
    }
    if (!expected) return;
    if (d && *d == *expected && countEqual(children, *d) == 1) return;
    markLost();
}

void Exposure::observeDisclosureState(const AXElement& h, std::optional<bool> hasDisclosure,
                                      std::optional<bool> collapsed) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        bool recorded = std::any_of(controls_.begin(), controls_.end(),
                                    [&](const ExposedControl& c) { return !isOwnHiddenPair(c) && c.header == h; });
        if (!recorded) return;
    }
    // Only definite evidence counts: an unset optional means unknown and leaves the exposure as it
    // is.
    if (collapsed == std::optional<bool>(true) || hasDisclosure == std::optional<bool>(false)) markLost();
}

void Exposure::observeDisclosureValue(const AXElement& h, const AXElement& d, int value, bool readFailed) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        bool recorded = std::any_of(controls_.begin(), controls_.end(),
                                    [&](const ExposedControl& c) { return c.header == h && c.disclosure == d; });
        if (!recorded) return;
    }
    // 1 is the expanded value. Unlike the state check above, a failed read is a loss here,
    // whatever value came with it.
    if (value != 1 || readFailed) markLost();
}

// Applies to the hidden view alone and is strict: a missing element, another control or an unknown
// value all count as a loss.
void Exposure::checkDisclosureExpanded(const std::optional<AXElement>& element, std::optional<bool> value) {
    if (!hiddenViewWindow) return;
    if (element && *element == disclosure && value == std::optional<bool>(true)) return;
    markLost();
}

bool Exposure::isIntact() {
    std::vector<ExposedControl> snapshot;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!ended_) snapshot = controls_;
    }
    if (snapshot.empty()) return false;
    // Runs without the lock, because an observer called during these reads would lock the same
    // mutex again. The exposure may end meanwhile, so a successful probe still returns the current
    // ended_ state.
    bool held = controlsRemainExposed(snapshot, *this);
    std::lock_guard<std::mutex> guard(lock_);
    if (held) return !ended_;
    ended_ = true;
    observedLoss_ = true;
    return false;
}

bool Exposure::controlsRemainExposed(const std::vector<ExposedControl>& controls, const Exposure& exposure) {
    using namespace AXLogicProElements;
    const auto& runtime = exposure.runtime;
    for (const auto& c : controls) {
        // The hidden view is proved from the window down: complete candidates, real rows, and an
        // ancestry whose control is the same checkbox and reads as shown. Any failed step counts
        // as not exposed.
        if (exposure.hiddenViewWindow && c.disclosure == exposure.disclosure) {
            const AXElement& window = *exposure.hiddenViewWindow;
            if (!passesChooserTitleGuard(window, runtime)) return false;
            auto read = readTrackHeaderCandidates(window, kTrackHeaderWalkDepth, runtime.ax);
            if (!read.complete()) return false;
            const auto& k = *read.candidates;
            auto rows = trackHeaderRows(k.lists, k.scrollAreas, k.groups, k.outlinesAndTables, runtime.ax);
            if (!rows.hasRows()) return false;
            auto proof = verifyTrackHeaderAncestry(rows.rows, window, runtime);
            if (!proof || !(proof->control == exposure.disclosure) || !proof->shown) return false;
            continue;
        }
        if (readDisclosureTriangleValue(c.header, c.disclosure, runtime) != std::optional<int>(1)) return false;
    }
    return true;
}

// The lambda shares ownership, so the exposure lives as long as the observer; a null exposure
// gives an empty function.
AXHelpers::RoleObserver roleObserver(const std::shared_ptr<Exposure>& exposure) {
    if (!exposure) return {};
    return [exposure](const AXElement& e, const std::optional<std::string>& role) { exposure->observeRole(e, role); };
}

AXHelpers::ChildrenObserver childrenObserver(const std::shared_ptr<Exposure>& exposure) {
    if (!exposure) return {};
    return [exposure](const AXElement& e, const std::vector<AXElement>& kids) { exposure->observeChildren(e, kids); };
}

// ---------------------------------------------------------------------------------------------
// Binding

bool headerSetsMatch(const std::vector<AXElement>& first, const std::vector<AXElement>& second) {
    // Counted in one pass per list: a population read compares every track's binding with the one
    // stored for it, so a scan per element made the read cubic in the project's tracks.
    std::unordered_map<const platform::AXElementIdentity*, std::pair<std::size_t, std::size_t>> counts;
    counts.reserve(first.size());
    for (const auto& e : first) ++counts[e.identity()].first;
    // Elements found only in the second list are ignored, so {A, B} matches {A, B, C}; that is why
    // each caller here compares the sizes as well. A duplicate in either list fails, and order
    // does not matter.
    for (const auto& e : second)
        if (auto found = counts.find(e.identity()); found != counts.end()) ++found->second.second;
    for (const auto& e : first)
        if (counts[e.identity()] != std::pair<std::size_t, std::size_t>{1, 1}) return false;
    return true;
}

bool Binding::ShapeContinuity::retired() const {
    std::lock_guard<std::mutex> guard(lock_);
    return retired_;
}

void Binding::ShapeContinuity::retire() {
    std::lock_guard<std::mutex> guard(lock_);
    retired_ = true;
}

// An unknown stack state or an empty header list leaves nothing to compare later, so such a shape
// is dead from the start.
bool Binding::ShapeContinuity::isLive() const {
    return stackHeader.has_value() && headers.has_value() && !headers->empty() && !retired();
}

Binding::Binding(AXElement window, AXElement header, std::string document, AXLogicProElements::Runtime runtime,
                 std::shared_ptr<Exposure> exposure, std::shared_ptr<ShapeContinuity> shape)
    : window(std::move(window)),
      header(std::move(header)),
      document(std::move(document)),
      runtime(std::move(runtime)),
      exposure(std::move(exposure)),
      shape(std::move(shape)) {}

Binding Binding::make(AXElement window, AXElement header, std::string document, AXLogicProElements::Runtime runtime,
                      std::vector<AXElement> headers, std::shared_ptr<Exposure> exposure) {
    std::optional<bool> stackHeader;
    // Must run before `header` is moved into the Binding below. If writing may no longer continue,
    // the state stays unset and the binding can give no index.
    if (operationMayContinueWriting()) stackHeader = AXLogicProElements::readDisclosureExpanded(header, runtime.ax).hasDisclosure;
    auto shape = std::make_shared<ShapeContinuity>(stackHeader, std::move(headers));
    return Binding(std::move(window), std::move(header), std::move(document), std::move(runtime), std::move(exposure),
                   std::move(shape));
}

// Exposures compare by pointer, so both bindings must share the same one. Both shapes must be
// live, which means that a binding with a retired shape does not even equal itself.
bool Binding::equals(const Binding& other) const {
    if (!(window == other.window) || !(header == other.header)) return false;
    if (document != other.document) return false;
    if (exposure != other.exposure) return false;
    if (!shape || !other.shape || !shape->isLive() || !other.shape->isLive()) return false;
    if (shape->stackHeader != other.shape->stackHeader) return false;
    return shape->headers->size() == other.shape->headers->size() &&
           headerSetsMatch(*shape->headers, *other.shape->headers);
}

// Ends the shared exposure too, so every other binding that holds it stops resolving as well.
std::optional<int> Binding::fail() const {
    if (exposure) exposure->end();
    return std::nullopt;
}

std::optional<std::string> Binding::documentPath(const Binding& binding) { return fileURLPath(binding.document); }

std::optional<std::string> fileURLPath(const std::string& url) {
    const std::string scheme = "file://";
    if (url.size() < scheme.size()) return std::nullopt;
    // The scheme is case-insensitive; the rest is taken as written.
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    size_t slash = rest.find('/');
    std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    // Cut before decoding, so that an escaped "%3F" or "%23" stays part of the file name.
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path = path.substr(0, cut);
    // Percent-decoding of the path.
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        // Both hex digits must exist, which also means stoi cannot throw; a stray "%" is kept as
        // written. Decoding works byte by byte, so multi-byte UTF-8 characters come back whole.
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    // Standardisation: "." and ".." segments removed.
    std::vector<std::string> segments;
    // The path starts with "/", so scanning begins after it. Empty segments from doubled slashes
    // are dropped, and ".." at the root has nothing to remove.
    size_t start = 1;
    bool trailingSlash = decoded.size() > 1 && decoded.back() == '/';
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        std::string seg = decoded.substr(start, end - start);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        start = end + 1;
    }
    if (segments.empty()) return "/";
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    if (trailingSlash) out += "/";
    return out;
}

// The window must still be the main one, appear exactly once in the application's window list and
// show the same document text. Permission to write is asked again at the end because it may lapse
// during these reads.
bool Binding::revalidateWindow() const {
    if (!operationMayContinueWriting()) return false;
    auto main = AXLogicProElements::findMainWindowWithStatus(runtime);
    auto* found = std::get_if<AXElement>(&main);
    if (!found || !(*found == window)) return false;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return false;
    auto windows = AXHelpers::readElementArrayAttributeResult(runtime.ax.axApp(*pid), "AXWindows", runtime.ax);
    if (!windows || windows->kind != AXHelpers::ElementArrayRead::Kind::elements) return false;
    int matches = 0;
    for (const auto& item : windows->items)
        if (item.element() == std::optional<AXElement>(window)) ++matches;
    if (matches != 1) return false;
    auto doc = AXLogicProElements::readWindowDocument(window, runtime);
    auto text = AXLogicProElements::documentText(doc);
    if (!text || *text != document) return false;
    return operationMayContinueWriting();
}

// Returns the zero-based row of the header. Exposure and window are checked before the rows are
// read and again afterwards, so a change during the read is caught; with a strict association the
// second window check is left out.
std::optional<int> Binding::resolveHeaderIndex(HeaderRowsSource* association, bool strict,
                                               const std::optional<AXElement>& element) const {
    using namespace AXLogicProElements;
    if (!operationMayContinueWriting()) return fail();
    if (!shape || !shape->isLive()) return fail();
    if (exposure && !exposure->isIntact()) return fail();
    if (!documentPath(*this)) return fail();
    if (!revalidateWindow()) return fail();
    std::vector<AXElement> rows;
    if (association) {
        // The callback compares rows reported by the source with the recorded set. A mismatch
        // retires the shape, which the later retired() check catches even if the final rows match
        // again.
        auto read = association->readBindingHeaderRows(*this, strict, element,
                                                       [this](const std::vector<AXElement>& r) { checkShapeContinuity(r); });
        if (!read) return fail();
        rows = *read;
    } else {
        if (!passesChooserTitleGuard(window, runtime)) return fail();
        auto candidates = readTrackHeaderCandidates(window, kTrackHeaderWalkDepth, runtime.ax);
        if (!candidates.complete()) return fail();
        const auto& c = *candidates.candidates;
        auto read = trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
        if (!read.hasRows()) return fail();
        rows = read.rows;
    }
    if (!operationMayContinueWriting()) return fail();
    if (rows.size() != shape->headers->size() || !headerSetsMatch(*shape->headers, rows)) {
        // Tracks were added, removed or replaced. Retiring the shared shape makes this permanent,
        // even if the old set returns.
        shape->retire();
        return fail();
    }
    if (shape->retired()) return fail();
    if (exposure && !exposure->isIntact()) return fail();
    if (!(association && strict) && !revalidateWindow()) return fail();
    if (!operationMayContinueWriting()) return fail();
    std::optional<int> index;
    int hits = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == header) {
            ++hits;
            index = static_cast<int>(i);
        }
    }
    // Unlike the exits through fail(), this one leaves the exposure open.
    if (hits != 1) return std::nullopt;
    return index;
}

std::optional<int> Binding::stableIndex(HeaderRowsSource* association, bool strict,
                                        const std::optional<AXElement>& element) const {
    // The first pass is never strict; the caller's `strict` applies to the second.
    auto first = resolveHeaderIndex(association, false, element);
    if (!first) return std::nullopt;
    if (!operationMayContinueWriting()) return std::nullopt;
    auto disclosure = AXLogicProElements::readDisclosureExpanded(header, runtime.ax);
    if (!disclosure.hasDisclosure) return std::nullopt;
    if (!shape->stackHeader) return std::nullopt;
    // The header gained or lost its disclosure, so it changed between plain track and stack. An
    // unreadable state above merely gives no index, without retiring the shape.
    if (*disclosure.hasDisclosure != *shape->stackHeader) {
        shape->retire();
        return std::nullopt;
    }
    if (shape->retired()) return std::nullopt;
    auto second = resolveHeaderIndex(association, strict, element);
    // Catches reordering, which the set comparison allows: if {A, B, C} becomes {B, A, C} between
    // the passes, A moves from 0 to 1 and no index is returned.
    if (!second || *second != *first) return std::nullopt;
    return first;
}

std::optional<int> Binding::stableHeaderIndex() const { return stableIndex(nullptr, false, std::nullopt); }

std::optional<int> Binding::stableHeaderIndexMatching(HeaderRowsSource& association, bool strict,
                                                      const std::optional<AXElement>& element) const {
    return stableIndex(&association, strict, element);
}

// Retires this binding's shape when a newer binding to the same window, header, document and
// exposure recorded something different. A fresh shape that is not live proves nothing and is
// ignored; a live one has both values set, so the dereferences below hold.
void Binding::retireDivergedShape(const Binding& fresh) const {
    if (!(window == fresh.window) || !(header == fresh.header) || document != fresh.document ||
        exposure != fresh.exposure)
        return;
    if (!fresh.shape || !fresh.shape->isLive() || !shape) return;
    if (shape->stackHeader && *shape->stackHeader != *fresh.shape->stackHeader) shape->retire();
    if (!shape->headers || shape->headers->size() != fresh.shape->headers->size() ||
        !headerSetsMatch(*shape->headers, *fresh.shape->headers))
        shape->retire();
}

// Reports a mismatch only by retiring the shape, so callers must look at retired() afterwards.
void Binding::checkShapeContinuity(const std::vector<AXElement>& rows) const {
    if (!shape) return;
    if (!shape->headers || shape->headers->size() != rows.size() || !headerSetsMatch(*shape->headers, rows))
        shape->retire();
}

}  // namespace corvane::AXTrackBinding
