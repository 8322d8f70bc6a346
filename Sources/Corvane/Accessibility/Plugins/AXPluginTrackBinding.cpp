/*
 * Ties a track header, picked by index, to the single Mixer strip whose name field equals the
 * header's name, and gives nothing when a read fails or the match is not one to one. The result is
 * a set of elements that isStillCurrent tests by running bind again from scratch, and awaitCurrent
 * repeats that test until a deadline. windowOf climbs from the stored mixer element to its window,
 * which confirmLogicWindow accepts only if the application lists it. A thread-local slot carries
 * the published binding, set and restored by HeldBindingScope.
 */
#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"

#include <algorithm>
#include <utility>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::AXPluginTrackBinding {

namespace H = AXHelpers;
namespace L = AXLogicProElements;

std::optional<Binding> bind(int trackIndex, const AXElement& mixer, const L::Runtime& runtime,
                            const std::function<void(const std::string&)>& refusal,
                            const std::function<void(int)>& headerIndex) {
    auto refuse = [&](const std::string& code) -> std::optional<Binding> {
        if (refusal) refusal(code);
        return std::nullopt;
    };
    // Used for failures that belong to one header: its index is reported before the code. Both
    // callbacks may be empty.
    auto refuseAt = [&](int index, const std::string& code) {
        if (headerIndex) headerIndex(index);
        return refuse(code);
    };
    if (trackIndex < 0) return refuse("invalid_track_index");
    const auto& ax = runtime.ax;
    auto arrange = L::readArrangeWindowVerified(runtime);
    if (arrange.kind == L::ArrangeWindowVerifiedRead::Kind::unreadable)
        return refuse("arrange_window_unavailable/" + arrange.stage + "/" + arrange.status);
    if (arrange.kind != L::ArrangeWindowVerifiedRead::Kind::found || !arrange.window)
        return refuse("arrange_window_unavailable");
    const AXElement window = *arrange.window;

    const auto title = AXLocalePolicy::lowercased(H::readStringAttribute(window, "AXTitle", ax).value_or(""));
    // A window whose title contains a chooser label must also report a non-empty document, so a
    // project that merely has such a word in its title can still bind.
    for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels()) {
        if (title.find(AXLocalePolicy::lowercased(form)) == std::string::npos) continue;
        auto doc = L::documentText(L::readWindowDocument(window, runtime));
        if (!doc || doc->empty()) return refuse("arrange_headers_unavailable");
        break;
    }
    auto candidates = L::readTrackHeaderCandidates(window, L::kTrackHeaderWalkDepth, ax);
    if (!candidates.complete())
        return refuse("arrange_headers_unavailable/" + candidates.stage + "/" + candidates.status);
    const auto& c = *candidates.candidates;
    auto rows = L::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, ax);
    if (rows.kind == L::TrackHeaderRowsRead::Kind::rowsUnreadable)
        return refuse("arrange_headers_unavailable/track_header_rows/unreadable");
    if (!rows.hasRows()) return refuse("arrange_headers_unavailable");
    // Index 3 needs at least four rows. With the negative check above, this keeps
    // names[trackIndex] and rows.rows[trackIndex] in range.
    if (static_cast<int>(rows.rows.size()) < trackIndex + 1) return refuse("track_index_absent");

    std::vector<std::string> names;
    // Every header is read, not just the requested one, because an unreadable name could be a
    // duplicate of it.
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        auto name = L::readTrackHeaderName(rows.rows[i], ax);
        if (!name) return refuseAt(static_cast<int>(i), "arrange_name_unavailable/" + name.error().code());
        if (!*name) return refuseAt(static_cast<int>(i), "arrange_name_unavailable");
        names.push_back(**name);
    }
    const std::string trackName = names[trackIndex];
    // With names Bass, Keys, Bass, index 0 is refused because Bass counts twice, while index 1
    // goes on.
    if (std::count(names.begin(), names.end(), trackName) != 1) return refuseAt(trackIndex, "arrange_name_ambiguous");

    // The log catches failed reads that the two calls below would not report themselves. A strip
    // lost that way could hide a duplicate name or shift the strip positions, so one failure
    // refuses the binding.
    auto log = std::make_shared<AXPluginInstanceIdentity::FailedReads>();
    auto recording = AXPluginInstanceIdentity::makeRecordingRuntime(log, ax, false);
    auto children = AXPluginInstanceIdentity::readChildren(mixer, recording);
    if (!children) return refuse("mixer_strips_unavailable");
    auto [strips, unreadable] = AXPluginInstanceIdentity::filterLayoutItems(*children, recording);
    if (unreadable > 0 || log->count() > 0) return refuse("mixer_strips_unavailable");

    std::vector<std::pair<int, AXElement>> matches;
    for (std::size_t j = 0; j < strips.size(); ++j) {
        auto name = AXPluginInstanceIdentity::readStripNameField(strips[j], ax);
        if (!name) return refuse("strip_name_unavailable/" + name.error().code());
        // A strip without a certain name refuses the whole binding, even if another strip matches,
        // since it might carry the same name.
        if (!*name) return refuse("strip_name_unavailable");
        if (**name == trackName) matches.emplace_back(static_cast<int>(j), strips[j]);
    }
    if (matches.size() != 1) return refuse("strip_name_not_unique");
    // The strip index is the position among the filtered layout items, not among the Mixer's raw
    // children.
    return Binding{trackIndex, trackName, matches.front().first, rows.rows[trackIndex], mixer, matches.front().second};
}

// A renamed or moved track fails here, because the same index must give the same name, header and
// strip elements. The strip's position is not compared, so it may change.
bool Binding::isStillCurrent(const L::Runtime& runtime) const {
    auto again = bind(trackIndex, mixer, runtime);
    return again && again->trackName == trackName && again->header == header && again->strip == strip;
}

bool Binding::awaitCurrent(const L::Runtime& runtime, int timeoutMs, int pollIntervalMs,
                           const std::function<std::chrono::steady_clock::time_point()>& now,
                           const std::function<bool(std::chrono::milliseconds)>& sleep,
                           const std::function<bool()>& isCancelled) const {
    if (timeoutMs <= 0 || pollIntervalMs <= 0) return false;
    auto cancelled = [&] { return isCancelled && isCancelled(); };
    const auto deadline = now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (cancelled()) return false;
        if (!(now() < deadline)) return false;
        // A cancellation that arrives during the check turns a success into false. The deadline is
        // not tested again, so a check begun in time counts even if it ends late.
        if (isStillCurrent(runtime)) return !cancelled();
        // The sleep is cut to the time left: with 30 ms remaining and a 100 ms interval it lasts
        // 30 ms. Less than a whole millisecond truncates to zero and ends the wait.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        if (remaining.count() <= 0) return false;
        // The sleep answers false when it was ended by cancellation.
        if (!sleep(std::min(remaining, std::chrono::milliseconds(pollIntervalMs)))) return false;
    }
}

std::optional<AXElement> confirmLogicWindow(const AXElement& element, const L::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (H::readStringAttribute(element, "AXRole", ax) != "AXWindow") return std::nullopt;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return std::nullopt;
    auto windows = H::readElementArrayAttributeResult(ax.axApp(*pid), "AXWindows", ax);
    if (!windows || windows->kind != H::ElementArrayRead::Kind::elements) return std::nullopt;
    for (const auto& item : windows->items) {
        auto w = item.element();
        if (!w) return std::nullopt; // a list with a non-element item is not a window list
        if (*w == element) return element;
    }
    return std::nullopt;
}

std::optional<AXElement> windowOf(const Binding& binding, const L::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto direct = H::readAttributeResult(binding.mixer, "AXWindow", ax);
    // Only an absent window attribute leads on to the climb through the parents; a real read
    // failure ends the lookup.
    if (!direct && !direct.error().isNothingThere()) return std::nullopt;
    if (direct && *direct) {
        auto w = (*direct)->element();
        if (!w) return std::nullopt;
        return confirmLogicWindow(*w, runtime);
    }
    // The elements already met expose a parent loop, and the climb stops after 16 steps in any
    // case.
    std::vector<AXElement> met{binding.mixer};
    AXElement current = binding.mixer;
    for (int i = 0; i < 16; ++i) {
        auto parent = H::readElementAttributeResult(current, "AXParent", ax);
        if (!parent || !*parent) return std::nullopt;
        if (std::find(met.begin(), met.end(), **parent) != met.end()) return std::nullopt;
        auto role = H::readStringAttributeResult(**parent, "AXRole", ax);
        if (!role || !*role || (*role)->empty()) return std::nullopt;
        if (**role == "AXWindow") return confirmLogicWindow(**parent, runtime);
        met.push_back(**parent);
        current = **parent;
    }
    return std::nullopt;
}

namespace {
thread_local std::optional<Binding> publishedBinding;
} // namespace

std::optional<Binding> heldBinding() { return publishedBinding; }

// The former value is kept for the destructor, so an inner scope hands the outer scope's binding
// back when it ends. Scopes must therefore end in reverse order, on the thread that created them.
HeldBindingScope::HeldBindingScope(std::optional<Binding> binding)
    : previous_(std::exchange(publishedBinding, std::move(binding))) {}

HeldBindingScope::~HeldBindingScope() { publishedBinding = std::move(previous_); }

} // namespace corvane::AXPluginTrackBinding
