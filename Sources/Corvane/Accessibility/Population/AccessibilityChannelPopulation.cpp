// The population reads: one surface read of the main window, the single-page and
// selected-track proofs, the window-bound locale and host read, and the snapshot that
// confirms a held read with a fresh one. Nothing here presses anything; a proof that
// does not hold gives no result, and an unreadable piece stays absent.

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"

namespace corvane {

namespace {

using Error = SessionPopulationObservation::AcquisitionError;
using Scope = SessionPopulationObservation::Scope;
using Domain = SessionPopulationObservation::Domain;
namespace H = AXHelpers;

// A check: the acquisition checkpoint, then the text-editing probe.
std::optional<Error> check(const AccessibilityChannel::Probe& probe) {
    // The checkpoint goes first, so an acquisition that must stop is reported as such even while
    // text is being edited. An unset probe is skipped.
    if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint()) return e;
    if (probe && probe()) return Error::textEditing;
    return std::nullopt;
}

// Leaves the enclosing function with the error, so it can stand only in functions that return a
// Checked result, not in the small lambdas below. The loop that runs once makes it behave as a
// single statement after an if.
#define CHECK_OR_THROW(probe)                                                                                          \
    do {                                                                                                               \
        if (auto e_ = check(probe)) return std::unexpected(*e_);                                                       \
    } while (0)

bool contains(const std::vector<Domain>& domains, Domain d) {
    return std::find(domains.begin(), domains.end(), d) != domains.end();
}

// Touching edges count as inside: in an outer rect from 0 to 100, an inner one from 80 to 100
// passes and one from 81 to 101 does not.
bool rectContains(const AXRect& outer, const AXRect& inner) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

std::optional<double> readNumber(const AXElement& e, const char* attribute, const H::Runtime& ax) {
    return H::readNumberAttribute(e, attribute, ax);
}

} // namespace

// Position and size are asked for in one request. Each must have been read, be present and have
// the right type; a frame with a NaN, an infinity or a zero or negative side is treated as
// unreadable, so callers can compute with the result unchecked.
std::optional<AXRect> AccessibilityChannel::readCheckpointedFrame(const AXElement& element, const H::Runtime& ax) {
    H::FirstErrorSlot slot;
    auto entries = H::readAttributeValuesWithCheckpoint(element, {"AXPosition", "AXSize"}, ax, slot);
    if (entries.size() != 2 || !entries[0] || !entries[1] || !*entries[0] || !*entries[1]) return std::nullopt;
    auto p = (*entries[0])->point();
    auto s = (*entries[1])->size();
    if (!p || !s) return std::nullopt;
    if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(s->width) || !std::isfinite(s->height))
        return std::nullopt;
    if (!(s->width > 0) || !(s->height > 0)) return std::nullopt;
    return AXRect{*p, *s};
}

// Proves that the given headers are all the tracks the project shows, because they fit on one page
// with nothing to scroll. It first finds the rail, the workspace beside it and its vertical scroll
// bar, then measures the headers, and finally reads everything again to see that it held. An empty
// result means the proof does not hold; an error means the whole acquisition must stop.
AccessibilityChannel::Checked<std::optional<SinglePageEnd>>
AccessibilityChannel::readSinglePageEnd(const std::optional<std::vector<AXElement>>& headers,
                                        const std::optional<std::vector<TrackState>>& tracks,
                                        const std::optional<AXElement>& hiddenControl, bool hiddenTracksShown,
                                        const AXElement& window, Scope scope, const H::Runtime& ax,
                                        const Probe& walking) {
    const std::optional<SinglePageEnd> none;
    // The proof is about the whole project, so hidden tracks must be shown and at least one header
    // must exist to start the climb from.
    if (scope != Scope::wholeProject || !hiddenControl || !headers || !hiddenTracksShown || headers->empty())
        return none;
    // Tracks and headers are paired by index, which equal counts make possible.
    if (!tracks || tracks->size() != headers->size()) return none;
    for (const auto& t : *tracks) {
        // A collapsed stack hides its member tracks, so the headers would not be the full list. An
        // unknown stack state, or a stack whose disclosure is unknown, is refused for the same
        // reason.
        if (!t.isStackHeader) return none;
        if (*t.isStackHeader && (!t.stackCollapsed || *t.stackCollapsed)) return none;
    }
    // The climb goes from the first header to the rail, its scroll area and the split group. Only
    // the first header's parent is read; that the others sit in the same rail follows later, when
    // the rail's children must equal the headers.
    auto rail = H::readElementAttribute(headers->front(), "AXParent", ax);
    if (!rail) return none;
    auto headerScroll = H::readElementAttribute(*rail, "AXParent", ax);
    if (!headerScroll || H::readStringAttribute(*headerScroll, "AXRole", ax) != "AXScrollArea") return none;
    auto split = H::readElementAttribute(*headerScroll, "AXParent", ax);
    if (!split || H::readStringAttribute(*split, "AXRole", ax) != "AXSplitGroup") return none;
    auto splitChildren = H::readChildrenResult(*split, ax);
    if (!splitChildren) return none;
    // The upward link is confirmed from above: the split group must list this scroll area exactly
    // once.
    if (std::count(splitChildren->begin(), splitChildren->end(), *headerScroll) != 1) return none;

    struct Candidate {
        AXElement workspace, content;
        std::vector<AXElement> children;
    };
    std::vector<Candidate> candidates;
    for (const auto& child : *splitChildren) {
        if (child == *headerScroll) continue;
        CHECK_OR_THROW(walking);
        auto role = H::readStringAttribute(child, "AXRole", ax);
        // An unreadable role refuses the proof instead of being skipped, since that child might be
        // a second workspace.
        if (!role) return none;
        if (*role != "AXScrollArea") continue;
        auto children = H::readChildrenResult(child, ax);
        if (!children) return none;
        std::vector<AXElement> contentGroups;
        for (const auto& c : *children) {
            auto r = H::readStringAttribute(c, "AXRole", ax);
            if (!r) return none;
            if (*r == "AXGroup" &&
                AXLocalePolicy::trackContentGroupLabel().matchesCollapsingWhitespace(
                    H::readStringAttribute(c, "AXDescription", ax)))
                contentGroups.push_back(c);
        }
        // A scroll area qualifies as the workspace only with exactly one track content group. Its
        // full child list is kept for the comparison at the end.
        if (contentGroups.size() == 1) candidates.push_back({child, contentGroups.front(), *children});
    }
    // With two candidates there is no telling which scroll bar governs the tracks.
    if (candidates.size() != 1) return none;
    const auto& ws = candidates.front();
    // The area the headers are visible in; each header frame has to lie inside it.
    auto viewport = readCheckpointedFrame(*headerScroll, ax);
    if (!viewport) return none;
    std::vector<AXElement> bars;
    for (const auto& c : ws.children) {
        if (H::readStringAttribute(c, "AXRole", ax) != "AXScrollBar") continue;
        auto orientation = H::readStringAttribute(c, "AXOrientation", ax);
        if (!orientation) return none;
        if (*orientation == "AXVerticalOrientation") bars.push_back(c);
    }
    // Exactly one vertical bar is needed, as its state stands for whether the track list can
    // scroll.
    if (bars.size() != 1) return none;
    const AXElement scrollbar = bars.front();

    std::vector<AXRect> frames;
    for (const auto& header : *headers) {
        CHECK_OR_THROW(walking);
        auto frame = readCheckpointedFrame(header, ax);
        if (!frame || !rectContains(*viewport, *frame)) return none;
        // Headers must run downward without overlap. After headers at 100 and 160, each 60 high,
        // the next may start at 220 but not at 200. The frames are kept for the second
        // measurement.
        if (!frames.empty() && frame->origin.y < frames.back().origin.y + frames.back().size.height) return none;
        frames.push_back(*frame);
    }

    // Reads the children anew and compares the size first, because the pairwise comparison looks
    // only at the common length.
    auto sameChildren = [&](const AXElement& parent, const std::vector<AXElement>& expected) {
        auto now = H::readChildrenResult(parent, ax);
        return now && now->size() == expected.size() && elementListsEqualPairwise(*now, expected);
    };
    auto barStillPlaced = [&] {
        return H::readElementAttribute(scrollbar, "AXWindow", ax) == window &&
               H::readElementAttribute(scrollbar, "AXParent", ax) == ws.workspace;
    };
    // A disabled vertical bar means there is nothing to scroll. An unreadable attribute does not
    // equal zero, so it counts as not disabled and the proof fails.
    auto barDisabled = [&] { return readNumber(scrollbar, "AXEnabled", ax) == 0.0; };
    if (!sameChildren(*rail, *headers) || !sameChildren(ws.workspace, ws.children) || !barStillPlaced() ||
        !barDisabled())
        return none;
    auto value = readNumber(scrollbar, "AXValue", ax);
    // A bar with nothing to scroll is accepted at either end of its range; any value between, such
    // as 0.5, would be a scrolled position.
    if (!value || (*value != 0.0 && *value != 1.0)) return none;
    if (H::readStringAttribute(scrollbar, "AXRole", ax) != "AXScrollBar" ||
        H::readStringAttribute(scrollbar, "AXOrientation", ax) != "AXVerticalOrientation" || !barStillPlaced())
        return none;
    // The frames are measured a second time and must be identical. A frame that has become
    // unreadable differs from the stored one and fails too.
    if (readCheckpointedFrame(*headerScroll, ax) != viewport) return none;
    for (std::size_t i = 0; i < headers->size(); ++i)
        if (readCheckpointedFrame((*headers)[i], ax) != frames[i]) return none;
    // The bar and both child lists are read once more after the frames, so a track added or a bar
    // enabled during the measuring is still noticed.
    if (!barDisabled() || !sameChildren(*rail, *headers) || !sameChildren(ws.workspace, ws.children)) return none;
    return SinglePageEnd{*rail, *headerScroll, ws.workspace, ws.content, scrollbar, *viewport, frames};
}

// Proves which tracks are selected by having three sources agree for each header: the rail's list
// of selected children, the header's own selected attribute and the readback in its track state.
// Any disagreement or unreadable piece gives no result.
AccessibilityChannel::Checked<std::optional<SelectedTrackRead>>
AccessibilityChannel::readSelectedTracks(const std::optional<std::vector<AXElement>>& headers,
                                         const std::optional<std::vector<TrackState>>& tracks, const AXElement& window,
                                         Scope scope, const AccessibilityChannel& channel,
                                         const AXLogicProElements::Runtime& runtime, const ExposurePtr& exposure,
                                         const Probe& probe) {
    const std::optional<SelectedTrackRead> none;
    // Needs the selection scope, while readSinglePageEnd needs the whole project, so one request
    // never gets both proofs.
    if (scope != Scope::selection || !headers || !tracks || tracks->size() != headers->size()) return none;
    const auto& readers = channel.runtime().population;
    const auto& ax = runtime.ax;
    auto rail = readers.collectTrackHeaders ? readers.collectTrackHeaders(window, runtime, exposure) : std::nullopt;
    if (!rail) return none;
    CHECK_OR_THROW(probe);
    auto selected = H::readElementsAttributeResult(*rail, "AXSelectedChildren", ax);
    // An empty list passes here: no selected track is a valid selection, while an unread or absent
    // list is not.
    if (!selected || !*selected) return none;
    auto children = H::readChildrenResult(*rail, ax);
    if (!children) return none;
    if (exposure) exposure->observeHeaderList(*children);
    std::vector<AXElement> accepted, selectedHeaders;
    for (std::size_t i = 0; i < headers->size(); ++i) {
        const auto& h = (*headers)[i];
        CHECK_OR_THROW(probe);
        // A header listed twice would be counted twice below, so it is refused. Each header must
        // also appear exactly once among the rail's children and name the rail as its parent.
        if (std::count(accepted.begin(), accepted.end(), h)) return none;
        if (std::count(children->begin(), children->end(), h) != 1) return none;
        if (H::readElementAttribute(h, "AXParent", ax) != rail) return none;
        auto isSelected = H::readBoolAttributeResult(h, "AXSelected", ax);
        if (!isSelected || !*isSelected) return none;
        if ((*tracks)[i].selectionReadback != **isSelected) return none;
        auto times = std::count((*selected)->begin(), (*selected)->end(), h);
        // A selected header must be in the rail's list once, an unselected one not at all.
        if (times != (**isSelected ? 1 : 0)) return none;
        accepted.push_back(h);
        if (**isSelected) selectedHeaders.push_back(h);
    }
    // Catches a selected child that is none of the headers: three entries in the rail's list with
    // only two headers found selected are refused.
    if (selectedHeaders.size() != (*selected)->size()) return none;
    // The lambda limits the fresh reading to this one request. Without it a memoizing runtime
    // could hand back the first answer, and the comparison would prove nothing.
    auto again = [&] {
        AXHelpers::FreshReads fresh;
        return H::readElementsAttributeResult(*rail, "AXSelectedChildren", ax);
    }();
    if (!again || !*again || (*again)->size() != selectedHeaders.size() || !elementListsEqualPairwise(**again, **selected))
        return none;
    CHECK_OR_THROW(probe);
    return SelectedTrackRead{*rail, selectedHeaders};
}

// Reads locale and host between two identical checks of the process and its main window, so that
// both values belong to the given window. If either check fails, both values stay absent.
AccessibilityChannel::Checked<std::pair<std::optional<std::string>, std::optional<ProcessUtils::LogicHostObservation>>>
AccessibilityChannel::readWindowBoundLocaleAndHost(const AXElement& window, const AccessibilityChannel& channel,
                                                   const Probe& probe) {
    using Pair = std::pair<std::optional<std::string>, std::optional<ProcessUtils::LogicHostObservation>>;
    const Pair none;
    CHECK_OR_THROW(probe);
    const auto& logic = channel.runtime().logicRuntime;
    if (!logic || !logic->logicProPID || !logic->ax.axApp) return none;
    auto pid = logic->logicProPID();
    if (!pid) return none;
    // The process ID is asked for again to build the application element; the checks after the
    // reads make sure that neither has changed in the meantime.
    auto pidForApp = logic->logicProPID();
    if (!pidForApp) return none;
    const AXElement app = logic->ax.axApp(*pidForApp);
    if (H::readElementAttribute(app, "AXMainWindow", logic->ax) != window) return none;
    CHECK_OR_THROW(probe);
    auto locale = AXLogicProElements::readInterfaceLocale(*logic);
    const auto& observeHost = channel.runtime().population.observeHost;
    auto host = observeHost ? observeHost(*pid) : std::nullopt;
    CHECK_OR_THROW(probe);
    // A restart during the reads shows up as another process ID or application element, and a
    // switch of project as another main window.
    if (logic->logicProPID() != pid) return none;
    auto pidAgain = logic->logicProPID();
    if (!pidAgain || !(logic->ax.axApp(*pidAgain) == app)) return none;
    if (H::readElementAttribute(app, "AXMainWindow", logic->ax) != window) return none;
    CHECK_OR_THROW(probe);
    std::optional<std::string> uiLocale;
    // An unreadable locale stays absent without taking the host observation with it.
    if (locale.kind == AXLogicProElements::LogicUILocaleRead::Kind::locale) uiLocale = locale.locale;
    return Pair{uiLocale, host};
}

// Reads the window in a set order: title and document, tracks, the Mixer with its strips,
// transport, locale and host, and last the proofs that build on the headers and tracks read
// before. A piece that cannot be read stays absent, while a failed check or an error from a reader
// ends the whole read. It is used for both the held and the fresh side of a comparison.
AccessibilityChannel::Checked<AccessibilityChannel::Read>
AccessibilityChannel::readPopulationSurface(const AXElement& window, const Probe& isTextEditing,
                                            const AccessibilityChannel& channel,
                                            const AXLogicProElements::Runtime& interface, bool readTracks,
                                            const ExposurePtr& exposure, const Probe& walking, bool readMixer,
                                            Scope scope, const std::vector<Domain>& domains) {
    const auto& readers = channel.runtime().population;
    // One consistent look: every reader below sees what the first of them read of an element.
    AXHelpers::MemoizedReads look(interface.ax, AXHelpers::MemoizedReads::Reach::controls);
    // The readers get a copy of the runtime that reads through the memo, so the memo must live as
    // long as this copy.
    AXLogicProElements::Runtime runtime = interface;
    runtime.ax = look.runtime();
    const auto& ax = runtime.ax;
    Read read;
    CHECK_OR_THROW(isTextEditing);
    read.title = H::readStringAttribute(window, "AXTitle", ax);
    auto document = AXLogicProElements::readWindowDocument(window, runtime);
    // Kept apart from the text, because a readable window without a document is different from one
    // whose document could not be read.
    read.documentReadable = document.has_value();
    read.document = AXLogicProElements::documentText(document);
    CHECK_OR_THROW(isTextEditing);

    if (readTracks) {
        // The chooser test below reads title and document anew instead of taking the memoized
        // answers from above.
        std::optional<AXHelpers::FreshReads> again;
        again.emplace();
        const std::string lowerTitle = AXLocalePolicy::lowercased(H::readStringAttribute(window, "AXTitle", ax).value_or(""));
        bool chooser = false;
        for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels())
            if (AXLocalePolicy::LabelSet{form, {}, "", std::nullopt, {}}.matches(lowerTitle,
                                                                                  AXLocalePolicy::MatchMode::contains)) {
                chooser = true;
                break;
            }
        bool skip = false;
        if (chooser) {
            auto document = AXLogicProElements::readWindowDocument(window, runtime);
            auto text = AXLogicProElements::documentText(document);
            // A chooser title alone is not enough, as a project's name may contain the same words.
            // The tracks are skipped only if the window also has no readable, non-empty document.
            skip = !document || !text || text->empty();
        }
        // Ends the fresh reading before the row readers start, so that they share the memo again.
        again.reset();
        if (!skip) {
            auto rows = readers.trackHeaderRows ? readers.trackHeaderRows(window, runtime, exposure) : std::nullopt;
            // An empty row list leaves the headers absent, so later steps see no headers rather
            // than an empty list.
            if (rows && !rows->empty()) {
                read.headers = *rows;
                if (exposure) exposure->observeHeaderList(*rows);
                if (readers.headerTrackStates) {
                    auto states = readers.headerTrackStates(*rows, window, runtime, exposure, isTextEditing);
                    if (!states) return std::unexpected(states.error());
                    read.tracks = *states;
                }
            }
        }
    }
    CHECK_OR_THROW(isTextEditing);
    CHECK_OR_THROW(walking);

    PopulationReaders::StripLayout layout;
    if (readers.stripLayout) {
        auto walked = readers.stripLayout(window, runtime, exposure, walking);
        if (!walked) return std::unexpected(walked.error());
        layout = std::move(*walked);
    } else {
        layout.cutShort = true; // no walker: the Mixer was not looked for, so its absence is not known
    }
    const MixerAreaCandidate* chosen = AXLogicProElements::chosenMixerAreaCandidate(layout.candidates);
    // Visibility has three outcomes: true when a Mixer was found, false only after a complete walk
    // without one, and absent when the walk was cut short.
    if (chosen) {
        read.mixer = chosen->element;
        read.mixerBinding = MixerAreaBinding{chosen->element, chosen->owners, chosen->path};
        read.mixerOwners = chosen->owners;
        read.mixerVisible = true;
    } else if (!layout.cutShort) {
        read.mixerVisible = false;
    }

    if (readMixer) {
        CHECK_OR_THROW(isTextEditing);
        if (read.mixerBinding) {
            if (readers.mixerPresentation) {
                auto p = readers.mixerPresentation(*read.mixerBinding, runtime, walking);
                if (!p) return std::unexpected(p.error());
                read.presentation = *p;
            }
            CHECK_OR_THROW(isTextEditing);
            auto children = H::readChildrenResult(*read.mixer, ax);
            if (children) {
                std::vector<AXElement> strips;
                bool unreadable = false;
                for (const auto& c : *children) {
                    auto role = H::readStringAttribute(c, "AXRole", ax);
                    // One child with an unreadable role drops the whole strip list, since that
                    // child might be a strip and the remaining ones would take wrong places in the
                    // order.
                    if (!role) unreadable = true;
                    else if (*role == "AXLayoutItem") strips.push_back(c);
                }
                if (!unreadable) {
                    read.stripElements = strips;
                    if (readers.mixerStripStates) {
                        // Asking for strips includes routing. A request for routing alone gives
                        // inserts false and routing true; with neither domain both are false, and
                        // the strip states are still read.
                        const bool inserts = contains(domains, Domain::strips);
                        const bool routing = inserts || contains(domains, Domain::routing);
                        auto states = readers.mixerStripStates(strips, runtime, window, *read.mixer, inserts, routing,
                                                               isTextEditing);
                        if (!states) return std::unexpected(states.error());
                        read.strips = *states;
                    }
                }
            }
        }
    }

    if (readers.transportActivity) {
        auto t = readers.transportActivity(window, runtime, exposure, walking);
        if (!t) return std::unexpected(t.error());
        read.transport = *t;
    }
    auto localeAndHost = readWindowBoundLocaleAndHost(window, channel, walking);
    if (!localeAndHost) return std::unexpected(localeAndHost.error());
    read.uiLocale = localeAndHost->first;
    read.hostObservation = localeAndHost->second;

    if (readTracks) {
        if (read.headers) {
            // The control that shows hidden tracks is verified through the headers' ancestry, so
            // without headers there is no hidden view and the single-page proof below cannot hold.
            auto view = AXLogicProElements::verifyTrackHeaderAncestry(*read.headers, window, runtime, exposure);
            if (view) read.hiddenView = HiddenTrackView{view->control, view->shown};
            if (exposure)
                exposure->checkDisclosureExpanded(view ? std::optional(view->control) : std::nullopt,
                                                  view ? std::optional(view->shown) : std::nullopt);
        }
        // The proof reads its pieces twice to see them hold: every one of its reads is its own.
        std::optional<AXHelpers::FreshReads> fresh;
        fresh.emplace();
        auto page = readSinglePageEnd(read.headers, read.tracks,
                                      read.hiddenView ? std::optional(read.hiddenView->control) : std::nullopt,
                                      read.hiddenView && read.hiddenView->shown, window, scope, ax, walking);
        // The selection proof takes its own fresh look where it needs one, so the memo is put back
        // in use for the rest.
        fresh.reset();
        if (!page) return std::unexpected(page.error());
        read.singlePageEnd = *page;
        auto selected = readSelectedTracks(read.headers, read.tracks, window, scope, channel, runtime, exposure,
                                           isTextEditing);
        if (!selected) return std::unexpected(selected.error());
        read.selectedTracks = *selected;
    }
    CHECK_OR_THROW(isTextEditing);
    return read;
}

// Confirms a held read with a fresh one and with a third look at rows, title, document and proofs,
// then builds the population from them. Disagreement is not an error: the population is still
// returned, marked as not stable and without the parts that need agreement. Errors come only from
// checks and readers that say the acquisition must stop.
AccessibilityChannel::Checked<SessionPopulationObservation::FreshPopulation> AccessibilityChannel::readPopulationSnapshot(
    bool preferFreshRead, const Probe& isTextEditing, const AccessibilityChannel& channel,
    const AXLogicProElements::Runtime& runtime, bool readTracks, const ExposurePtr& exposure, const Probe& walking,
    bool readMixer, const SessionPopulationObservation::Request& request, const AXElement& window,
    std::vector<AXMixerInputSlotBinding>& registry, std::vector<AXMixerStripBinding::Binding>& conflicts,
    const Read& held, const std::optional<std::string>& projectPath, const std::optional<LogicProjectMetadata>& metadata,
    double beganAt, const std::function<double()>& now) {
    const auto& readers = channel.runtime().population;
    const auto& ax = runtime.ax;
    CHECK_OR_THROW(isTextEditing);
    auto freshRead = readPopulationSurface(window, isTextEditing, channel, runtime, readTracks, exposure, walking,
                                           readMixer, request.scope, request.domains);
    if (!freshRead) return std::unexpected(freshRead.error());
    const Read& fresh = *freshRead;

    // Conflicts are collected from both reads before either is cleaned, so the same inputs are
    // withdrawn on both sides and do not count as a difference later.
    collectInputSlotConflicts(held.strips, fresh.strips, registry, conflicts);
    std::optional<std::vector<ChannelStripState>> cleanHeld, cleanFresh;
    if (held.strips) cleanHeld = withdrawConflictingInputReadings(*held.strips, conflicts);
    if (fresh.strips) cleanFresh = withdrawConflictingInputReadings(*fresh.strips, conflicts);

    // The lookup can also answer with a status instead of an element; the window then counts as no
    // longer the main one.
    auto mainNow = AXLogicProElements::findMainWindowWithStatus(runtime);
    const auto* mainElement = std::get_if<AXElement>(&mainNow);
    const bool windowStillMain = mainElement && *mainElement == window;

    std::optional<std::vector<AXElement>> currentRows;
    bool rowsConsistent = true;
    if (readTracks && fresh.tracks) {
        CHECK_OR_THROW(isTextEditing);
        currentRows = readers.trackHeaderRows ? readers.trackHeaderRows(window, runtime, exposure) : std::nullopt;
        if (currentRows && exposure) exposure->observeHeaderList(*currentRows);
        // Rows are matched to the fresh tracks by index, which needs equal counts; a missing row
        // list is inconsistent as well.
        if (!currentRows || currentRows->size() != fresh.tracks->size()) {
            rowsConsistent = false;
        } else {
            for (std::size_t i = 0; i < currentRows->size(); ++i) {
                CHECK_OR_THROW(isTextEditing);
                const auto& row = (*currentRows)[i];
                const auto& track = (*fresh.tracks)[i];
                // The disclosure and the hide button are found among the same row's descendants: one
                // look at the row serves both.
                AXHelpers::MemoizedReads rowLook(ax);
                AXLogicProElements::Runtime rowRuntime = runtime;
                rowRuntime.ax = rowLook.runtime();
                auto disclosure = AXLogicProElements::readDisclosureExpanded(row, rowRuntime.ax);
                if (exposure) exposure->observeDisclosureState(row, disclosure.hasDisclosure, disclosure.collapsed);
                auto hide = readers.hideButtonReading ? readers.hideButtonReading(row, window, rowRuntime, exposure)
                                                      : std::nullopt;
                // Disclosure, collapse state and hide button must repeat what the fresh read
                // recorded for the track. The loop goes on after a mismatch, so the exposure
                // record still receives the remaining rows.
                if (disclosure.hasDisclosure != track.isStackHeader || disclosure.collapsed != track.stackCollapsed ||
                    hide != track.hideButtonReadback)
                    rowsConsistent = false;
            }
        }
        CHECK_OR_THROW(isTextEditing);
    }
    CHECK_OR_THROW(isTextEditing);
    const auto currentTitle = H::readStringAttribute(window, "AXTitle", ax);

    std::optional<HiddenTrackView> firstView, secondView;
    std::optional<SinglePageEnd> currentPage;
    std::optional<SelectedTrackRead> currentSelected;
    // Uses currentRows without a test, so it may be called only when they were read.
    auto readView = [&]() -> std::optional<HiddenTrackView> {
        auto v = AXLogicProElements::verifyTrackHeaderAncestry(*currentRows, window, runtime, exposure);
        if (exposure)
            exposure->checkDisclosureExpanded(v ? std::optional(v->control) : std::nullopt,
                                              v ? std::optional(v->shown) : std::nullopt);
        if (!v) return std::nullopt;
        return HiddenTrackView{v->control, v->shown};
    };
    if (readTracks) {
        if (currentRows) firstView = readView();
        auto page = readSinglePageEnd(currentRows, fresh.tracks,
                                      firstView ? std::optional(firstView->control) : std::nullopt,
                                      firstView && firstView->shown, window, request.scope, ax, walking);
        if (!page) return std::unexpected(page.error());
        currentPage = *page;
        // The hidden view is read before and after the single-page proof, so a toggle while the
        // proof runs shows as a difference between the two.
        if (currentRows) secondView = readView();
        auto selected = readSelectedTracks(currentRows, fresh.tracks, window, request.scope, channel, runtime,
                                           exposure, isTextEditing);
        if (!selected) return std::unexpected(selected.error());
        currentSelected = *selected;
    }
    std::optional<MixerPresentationRead> currentPresentation;
    // The presentation is read a third time only when the fresh read is the one to be reported,
    // and the verdict compares it under the same condition.
    if (preferFreshRead && fresh.mixerBinding && readers.mixerPresentation) {
        auto p = readers.mixerPresentation(*fresh.mixerBinding, runtime, walking);
        if (!p) return std::unexpected(p.error());
        currentPresentation = *p;
    }
    // Read after the proofs, so a change of document while they ran is noticed.
    auto currentDocument = AXLogicProElements::readWindowDocument(window, runtime);
    CHECK_OR_THROW(isTextEditing);

    // Two absent views are not the same here; the verdict handles the case without a view on its
    // own.
    auto sameView = [](const std::optional<HiddenTrackView>& a, const std::optional<HiddenTrackView>& b) {
        return a && b && a->control == b->control && a->shown == b->shown;
    };
    auto presentationElements = [](const std::optional<MixerPresentationRead>& p) -> std::optional<std::vector<AXElement>> {
        if (!p) return std::nullopt;
        return p->elements;
    };
    // Two absent presentations count as the same, while one alone is a difference.
    auto samePresentation = [&](const std::optional<MixerPresentationRead>& a,
                                const std::optional<MixerPresentationRead>& b) {
        if (!sameElementLists(presentationElements(a), presentationElements(b))) return false;
        if (!a && !b) return true;
        return a && b && a->presentation == b->presentation;
    };
    // Compares the identity, selection and hide-button readbacks directly, so that they count
    // whether or not the JSON encoding of a track carries them.
    auto readbackLists = [](const std::optional<std::vector<TrackState>>& a,
                            const std::optional<std::vector<TrackState>>& b) {
        if (!a && !b) return true;
        if (!a || !b || a->size() != b->size()) return false;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const auto& x = (*a)[i];
            const auto& y = (*b)[i];
            if (x.liveIdentityBacked != y.liveIdentityBacked) return false;
        }
        for (std::size_t i = 0; i < a->size(); ++i)
            if ((*a)[i].selectionReadback != (*b)[i].selectionReadback) return false;
        for (std::size_t i = 0; i < a->size(); ++i)
            if ((*a)[i].hideButtonReadback != (*b)[i].hideButtonReadback) return false;
        return true;
    };

    // Every condition must hold, and the first that fails ends the test. It only compares what was
    // already read and asks Logic Pro for nothing more.
    auto verdict = [&]() -> bool {
        if (exposure && exposure->ended()) return false;
        if (!windowStillMain) return false;
        if (!held.title || !held.documentReadable || !fresh.documentReadable) return false;
        if (!currentDocument) return false;
        if (fresh.title != held.title) return false;
        if (held.document != fresh.document) return false;
        // The title must be the same in three looks: held, fresh and current. An unreadable
        // current title fails even though the other two agree.
        if (!currentTitle || currentTitle != fresh.title) return false;
        if (AXLogicProElements::documentText(currentDocument) != fresh.document) return false;
        if (!sameElementLists(held.headers, fresh.headers)) return false;
        if (held.hiddenView) {
            if (!fresh.hiddenView || fresh.hiddenView->control != held.hiddenView->control ||
                fresh.hiddenView->shown != held.hiddenView->shown)
                return false;
            // Together with the test above, this ties four sightings of the control and its state:
            // held, fresh, and before and after the proof.
            if (!sameView(firstView, fresh.hiddenView) || !sameView(secondView, firstView)) return false;
        } else if (fresh.hiddenView || firstView || secondView) {
            return false;
        }
        if (!sameSelectedTrackRead(held.selectedTracks, fresh.selectedTracks) ||
            !sameSelectedTrackRead(fresh.selectedTracks, currentSelected))
            return false;
        if (readTracks && fresh.tracks && (!sameElementLists(fresh.headers, currentRows) || !rowsConsistent))
            return false;
        if (readMixer && held.mixer != fresh.mixer) return false;
        if (!sameElementLists(held.stripElements, fresh.stripElements)) return false;
        if (!samePresentation(held.presentation, fresh.presentation)) return false;
        if (preferFreshRead && !samePresentation(currentPresentation, fresh.presentation)) return false;
        if (!readbackLists(held.tracks, fresh.tracks)) return false;
        // Absent strips are treated as an empty list, which agrees with anything; the encoded
        // comparison at the end is what tells absent from present and catches a different count.
        if (!stripBindingsAgree(held.strips.value_or(std::vector<ChannelStripState>{}),
                                fresh.strips.value_or(std::vector<ChannelStripState>{})))
            return false;
        if (!sameEncodedArrays(held.tracks, fresh.tracks)) return false;
        // The cleaned strips are compared, so an input withdrawn as conflicting on both sides does
        // not make the read unstable.
        return sameEncodedArrays(cleanHeld, cleanFresh);
    };
    const bool stable = verdict();

    // Mixer and transport are judged apart from the overall verdict, so their state can be
    // reported even if, say, a track changed.
    const bool mixerStable = held.mixerVisible == fresh.mixerVisible && held.mixer == fresh.mixer &&
                             sameElementLists(held.mixerOwners, fresh.mixerOwners);
    // Two absent transports agree. If only one is present this stays false, as the comparison
    // below needs both.
    bool transportStable = !held.transport && !fresh.transport;
    if (held.transport && fresh.transport)
        transportStable = held.transport->controlBar == fresh.transport->controlBar &&
                          held.transport->play == fresh.transport->play &&
                          held.transport->record == fresh.transport->record &&
                          held.transport->isPlaying == fresh.transport->isPlaying &&
                          held.transport->isRecording == fresh.transport->isRecording;
    // The locale is reported only when both reads found one and it is the same.
    const std::optional<std::string> agreedLocale =
        (fresh.uiLocale && held.uiLocale == fresh.uiLocale) ? held.uiLocale : std::nullopt;

    SessionPopulationObservation::FreshPopulation population;
    if (held.title) {
        // Only the name and the path are read; the other members keep the record's defaults.
        ProjectInfo project;
        auto split = splitMainWindowTitle(*held.title);
        // A title that cannot be split is used whole as the name.
        project.name = split ? split->first : *held.title;
        project.filePath = projectPath;
        project.source = "ax_request_read";
        population.project = project;
    }
    // Tracks and strips come from the same side, so the two lists never mix a held with a fresh
    // read.
    population.tracks = preferFreshRead ? fresh.tracks : held.tracks;
    population.strips = preferFreshRead ? cleanFresh : cleanHeld;
    // This count comes from the project's metadata and not from the window, so it can differ from
    // the number of tracks read.
    if (metadata && metadata->trackCount) population.fileTrackCount = static_cast<int>(*metadata->trackCount);
    population.beganAt = beganAt;
    // Without a clock the end equals the beginning, which gives a duration of zero.
    population.endedAt = now ? now() : beganAt;
    population.stable = stable;
    // These reads do not navigate. With the flag false, mergeUIEffects ignores this entry in
    // favour of one that did.
    population.uiEffects = {false, "not_applicable", {}, {}, std::nullopt};
    if (held.presentation) population.mixerPresentation = held.presentation->presentation;
    SessionPopulationObservation::PresentationObservation observation;
    // If the reads disagree, visibility stays absent rather than taking one side.
    if (mixerStable) observation.mixerVisible = held.mixerVisible;
    if (transportStable && held.transport) {
        observation.isPlaying = held.transport->isPlaying;
        observation.isRecording = held.transport->isRecording;
    }
    observation.uiLocale = agreedLocale;
    population.presentationObservation = observation;
    // A host is reported only for a stable read in which both looks found the same one; two absent
    // observations leave it absent.
    if (stable && held.hostObservation && fresh.hostObservation && held.hostObservation == fresh.hostObservation)
        population.hostObservation = held.hostObservation;
    // The binding is what later proofs compare against, so it needs all three verdicts as well as
    // a project path, a title and a document. The transport is optional: two reads that both lack
    // it still bind.
    if (stable && mixerStable && transportStable && projectPath && held.title && held.document) {
        SessionPopulationObservation::PresentationBinding b;
        b.window = window;
        b.title = *held.title;
        b.document = *held.document;
        b.mixer = held.mixer;
        if (held.transport)
            b.transport = SessionPopulationObservation::PresentationBinding::Transport{
                held.transport->controlBar, held.transport->play, held.transport->record, held.transport->isPlaying,
                held.transport->isRecording};
        b.uiLocale = agreedLocale;
        b.mixerOwners = held.mixerOwners;
        // The process, application element, focus and navigation baseline, as the Mixer-side
        // presentation read records them, so a census of tracks alone binds the same surface later
        // proofs (a sort's Mixer visibility among them) compare against.
        FreshPopulation::bindPresentationSurface(b, runtime);
        population.presentationBinding = b;
    }
    if (stable && held.hiddenView) population.hiddenTracksShown = held.hiddenView->shown;
    // The end of the list counts as proven only if the held, fresh and current single-page proofs
    // all exist and match in elements and frames. Otherwise the source is left unset, even when
    // the population is stable.
    if (stable && held.singlePageEnd && fresh.singlePageEnd && sameSinglePageEnd(fresh.singlePageEnd, *held.singlePageEnd) &&
        currentPage && sameSinglePageEnd(currentPage, *fresh.singlePageEnd))
        population.populationEndSource = "ax_all_shown_single_page";
    // True also for a proven empty selection: what counts is that the proof was made, not that a
    // track is selected.
    population.selectedTrackMembershipObserved = stable && held.selectedTracks.has_value();
    return population;
}

// Batched builds compile the following files in this one unit.
#undef CHECK_OR_THROW

} // namespace corvane
