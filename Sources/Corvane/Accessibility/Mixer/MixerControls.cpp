// The volume fader and pan control of a strip or a track header: the two declarative selectors,
// the strip slider classification by localised hints, the strict slider census, and the lookups
// that refuse rather than guess (the plain strip pan lookup being the one that falls back).

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

#include <cmath>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Accessibility/Mixer/MixerControlLog.hpp"
#include "Corvane/Core/LoggedCauses.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;

namespace {

// Refusals and fallbacks are written at info level for the "ax" subsystem, once per distinct line: every
// state poll asks again, and the same answer repeated reads as a stream of errors.
LoggedCauses& mixerLoggedCauses() {
    // Built on first use and kept for the rest of the process, so the lookups and the test hook
    // that forgets lines work on the same set.
    static LoggedCauses logged;
    return logged;
}

// The whole message is the key, counts included: a refusal naming 3 sliders and a later one naming
// 4 are both written, while a second one naming 3 is dropped. The line number plays no part in the
// comparison.
void mixerLog(const std::string& message, int line) {
    if (mixerLoggedCauses().firstTime(message))
        Log::log(Log::Level::info, message, "ax", "AXLogicProElements+Mixer", line);
}

// Matches by substring, and only the forms are lowercased here, so the text must arrive lowercased
// already. Empty forms are skipped because an empty string is found in every text and would make
// the whole set match.
bool containsAnyForm(const std::string& lowered, const AXLocalePolicy::LabelSet& set) {
    for (const auto& form : set.allLabels())
        if (!form.empty() && lowered.find(AXLocalePolicy::lowercased(form)) != std::string::npos)
            return true;
    return false;
}

// Each slider is put to the selector as the sole candidate, so a sibling that also fits can't turn
// the answer into an ambiguity. Callers get every slider that fits, in the order given, and decide
// themselves what two or more mean.
std::vector<AXElement> resolveEach(const std::vector<AXElement>& sliders, const H::Runtime& ax,
                                   const SemanticSelector& selector,
                                   const std::vector<std::string>& ancestors) {
    std::vector<AXElement> accepted;
    for (const auto& slider : sliders) {
        auto candidate = ResolvableCandidate::read(slider, ancestors, ax);
        if (selector.resolve({candidate}, "any").kind == SelectorResolution::Kind::resolved)
            accepted.push_back(slider);
    }
    return accepted;
}

// Searches four levels deep. The observers stay empty unless an exposure is passed. The list
// carries no sign of a failed read, so an empty result here is weaker evidence than an empty
// strict census.
std::vector<AXElement> plainSliders(const AXElement& element, const H::Runtime& ax, bool batched,
                                    const MixerExposure& exposure) {
    std::vector<AXElement> sliders;
    H::RoleObserver roles;
    H::ChildrenObserver kids;
    if (exposure) {
        roles = [exposure](const AXElement& e, const std::optional<std::string>& r) {
            exposure->observeRole(e, r);
        };
        kids = [exposure](const AXElement& e, const std::vector<AXElement>& c) {
            exposure->observeChildren(e, c);
        };
    }
    H::collectDescendantsByRole(element, std::string("AXSlider"), 4, ax, batched, std::nullopt, roles, kids,
                                sliders);
    return sliders;
}

} // namespace

const SemanticSelector& volumeFaderSelector() {
    return SemanticSelector::trackHeaderVolumeFader();
}
const SemanticSelector& panControlSelector() {
    return SemanticSelector::trackHeaderPanControl();
}

std::vector<AXElement> resolveVolumeFaderSelector(const std::vector<AXElement>& sliders,
                                                  const H::Runtime& ax) {
    return resolveEach(sliders, ax, volumeFaderSelector(), {});
}

// The layout item ancestor is supplied, not read from the tree, so the sliders passed in should
// come from a track header row; the volume selector is run with no ancestors at all.
std::vector<AXElement> resolvePanControlSelector(const std::vector<AXElement>& sliders,
                                                 const H::Runtime& ax) {
    return resolveEach(sliders, ax, panControlSelector(), {"AXLayoutItem"});
}

// An empty vector means the whole subtree was seen and holds no slider; nullopt means it could not
// be wholly seen. Callers must keep the two apart. A single element at depth 4 with one child, or
// with unreadable children, voids the census even if sliders were already found.
std::optional<std::vector<AXElement>> strictSliderCensus(const AXElement& element, const H::Runtime& ax) {
    auto entries = boundedDescendants(element, 4, ax, 1);
    if (!entries)
        return std::nullopt;
    std::vector<AXElement> sliders;
    for (const auto& entry : *entries) {
        if (entry.depth == 4) {
            // Anything below the census's reach means the subtree is not wholly seen.
            auto below = readChildren(entry.element, ax);
            if (!below || !below->empty())
                return std::nullopt;
        }
        auto role = H::readStringAttributeResult(entry.element, "AXRole", ax);
        // A failed read, an absent role and an empty role all void the census, since the element
        // might be a slider that would then go uncounted.
        if (!role || !*role || (*role)->empty())
            return std::nullopt;
        if (**role == "AXSlider")
            sliders.push_back(entry.element);
    }
    return sliders;
}

// The send and zoom exclusions win over the other hints: a text holding both a send form and a pan
// form comes back without either flag being set here. The text is returned in that case too, which
// lets findPanControl tell an excluded slider from one with no hint. A text with both volume and
// pan forms sets both flags.
StripSliderClassification classifyStripSlider(const AXElement& slider, const H::Runtime& ax) {
    StripSliderClassification c;
    c.text = readElementHintText(slider, ax);
    const bool send = containsAnyForm(c.text, AXLocalePolicy::sliderSendHint());
    if (containsAnyForm(c.text, AXLocalePolicy::sliderZoomExclusion()) || send)
        return c;
    c.isVolume = containsAnyForm(c.text, AXLocalePolicy::sliderVolumeHint());
    c.isPan = containsAnyForm(c.text, AXLocalePolicy::sliderPanHint());
    return c;
}

void forgetMixerControlLogForTesting() { mixerLoggedCauses().forget(); }

// Answers only when exactly one slider fits the selector. The strict mode reads through a
// recording runtime and gives up silently on any failed read; the plain mode takes what it can
// read and is the only one that feeds the exposure.
std::optional<AXElement> findVolumeFader(const AXElement& element, const H::Runtime& ax, bool strict,
                                         const MixerExposure& exposure) {
    auto failed = std::make_shared<AXPluginInstanceIdentity::FailedReads>();
    std::vector<AXElement> sliders, accepted;
    if (strict) {
        auto recording = AXPluginInstanceIdentity::makeRecordingRuntime(failed, ax, false);
        auto census = strictSliderCensus(element, recording);
        if (!census)
            return std::nullopt;
        sliders = std::move(*census);
        accepted = resolveVolumeFaderSelector(sliders, recording);
        // Checked after the selector has run, because its own reads count too: a slider whose
        // attributes failed to read could look like one that does not fit, leaving a false single
        // match.
        if (failed->count() > 0)
            return std::nullopt;
    } else {
        sliders = plainSliders(element, ax, true, exposure);
        accepted = resolveVolumeFaderSelector(sliders, ax);
    }
    if (accepted.size() == 1)
        return accepted.front();
    // Two fitting sliders and none among three both refuse with a logged line. A subtree without
    // sliders gives nothing and logs nothing.
    if (accepted.size() > 1) {
        mixerLog("findVolumeFader: " + std::to_string(accepted.size()) +
                     " sliders satisfy the volume selector; refusing rather than returning the first in tree "
                     "order",
                 __LINE__);
    } else if (!sliders.empty()) {
        mixerLog("findVolumeFader: no slider among " + std::to_string(sliders.size()) +
                     " satisfies the volume selector; refusing rather than falling back to position 0",
                 __LINE__);
    }
    return std::nullopt;
}

// Both modes look for a slider whose hints say pan. They part when that does not give exactly one:
// strict tries elimination and otherwise refuses, plain settles for a position in tree order.
std::optional<AXElement> findPanControl(const AXElement& strip, const H::Runtime& ax, bool strict) {
    auto failed = std::make_shared<AXPluginInstanceIdentity::FailedReads>();
    const H::Runtime recording =
        strict ? AXPluginInstanceIdentity::makeRecordingRuntime(failed, ax, false) : ax;
    const H::Runtime& rt = strict ? recording : ax;
    std::vector<AXElement> sliders;
    if (strict) {
        auto census = strictSliderCensus(strip, rt);
        if (!census)
            return std::nullopt;
        sliders = std::move(*census);
    } else {
        sliders = plainSliders(strip, ax, false, nullptr);
    }
    std::vector<AXElement> pans;
    for (const auto& s : sliders)
        if (classifyStripSlider(s, rt).isPan)
            pans.push_back(s);

    if (strict) {
        // Must come before the matches are counted: if one of two pan sliders failed to read, the
        // other would seem to be the only one.
        if (failed->count() > 0)
            return std::nullopt;
        if (pans.size() == 1)
            return pans.front();
        if (pans.size() > 1)
            return std::nullopt;
        // Selection by elimination: two sliders, exactly one of them the volume fader.
        auto volume = resolveVolumeFaderSelector(sliders, rt);
        // The failure count is looked at again because the volume selector has made further reads.
        // With two sliders and one volume match the other is the candidate; with three sliders, or
        // two volume matches, nothing is left to eliminate safely.
        if (failed->count() > 0 || sliders.size() != 2 || volume.size() != 1)
            return std::nullopt;
        for (const auto& s : sliders) {
            if (s == volume.front())
                continue;
            // The isPan flag is false both for an excluded slider and for one without a hint, so
            // the text itself is tested. Otherwise a send slider next to the fader would be
            // returned as the pan control.
            auto c = classifyStripSlider(s, rt);
            if (failed->count() > 0)
                return std::nullopt;
            if (containsAnyForm(c.text, AXLocalePolicy::sliderSendHint()) ||
                containsAnyForm(c.text, AXLocalePolicy::sliderZoomExclusion()))
                return std::nullopt;
            return s;
        }
        return std::nullopt;
    }
    if (pans.size() == 1)
        return pans.front();
    if (pans.size() > 1) {
        mixerLog("findPanControl: " + std::to_string(pans.size()) +
                     " sliders described as a pan control; returning the first in tree order",
                 __LINE__);
        return pans.front();
    }
    // With three sliders and no pan hint the answer is the second one in tree order; a lone slider
    // gives nothing.
    if (sliders.size() >= 2) {
        mixerLog("findPanControl: no slider described as a pan control among " +
                     std::to_string(sliders.size()) + "; falling back to position 1",
                 __LINE__);
        return sliders[1];
    }
    return std::nullopt;
}

// Tries three ways in turn: a single slider with a pan identity, elimination against the volume
// fader when none has one, and the measured range when several do. Unlike the plain strip lookup
// it has no fallback by position.
std::optional<AXElement> findPanControlInHeader(const AXElement& header, const H::Runtime& ax,
                                                const MixerExposure& exposure) {
    auto sliders = plainSliders(header, ax, true, exposure);
    auto accepted = resolvePanControlSelector(sliders, ax);
    if (accepted.size() == 1)
        return accepted.front();
    if (accepted.empty()) {
        // Elimination works on the sliders already collected, so both selectors judge the same
        // list. One slider, or two that both fit the volume selector, end in a refusal.
        auto volume = resolveVolumeFaderSelector(sliders, ax);
        if (sliders.size() == 2 && volume.size() == 1) {
            mixerLog(
                "findPanControlInHeader: no slider among 2 carries a pan identity; selecting by elimination "
                "against the volume fader",
                __LINE__);
            for (const auto& s : sliders)
                if (!(s == volume.front()))
                    return s;
            return std::nullopt;
        }
        mixerLog("findPanControlInHeader: elimination needs two sliders and one volume identity (" +
                     std::to_string(sliders.size()) + " sliders, " + std::to_string(volume.size()) +
                     " volume); refusing",
                 __LINE__);
        return std::nullopt;
    }
    // Several identities are narrowed by maximum value, accepted from 126.5 to 127.5. If three
    // sliders report 127, 100 and nothing, the first is returned; if two report 127, the lookup
    // refuses. An absent or non-finite maximum never counts as measured.
    std::vector<AXElement> measured;
    for (const auto& s : accepted) {
        auto max = H::readNumberAttribute(s, "AXMaxValue", ax);
        if (max && std::isfinite(*max) && std::fabs(*max - 127.0) <= 0.5)
            measured.push_back(s);
    }
    if (measured.size() == 1)
        return measured.front();
    mixerLog("findPanControlInHeader: " + std::to_string(accepted.size()) +
                 " sliders carry a pan identity and " + std::to_string(measured.size()) +
                 " carry the measured range; refusing rather than picking one",
             __LINE__);
    return std::nullopt;
}

// The position is a zero-based index into the rows as they are read on this call, so it can name
// another track once rows are added, removed or reordered. Negative and past-the-end positions
// give nothing.
std::optional<AXElement> volumeFaderOfTrackHeader(int position, const Runtime& runtime) {
    auto rows = layoutItemsOfContainer(runtime);
    if (position < 0 || position >= static_cast<int>(rows.size()))
        return std::nullopt;
    return findVolumeFader(rows[static_cast<std::size_t>(position)], runtime.ax, false, nullptr);
}

std::optional<AXElement> panControlOfTrackHeader(int position, const Runtime& runtime) {
    auto rows = layoutItemsOfContainer(runtime);
    if (position < 0 || position >= static_cast<int>(rows.size()))
        return std::nullopt;
    return findPanControlInHeader(rows[static_cast<std::size_t>(position)], runtime.ax, nullptr);
}

namespace {

// The position counts the layout items kept by the filter, not the raw children of the Mixer. A
// missing window, a Mixer lookup of any kind but found, and unreadable children all look the same
// to the caller as a position out of range.
std::optional<AXElement> stripAt(int position, const Runtime& runtime) {
    auto window = findMainWindow(runtime);
    if (!window)
        return std::nullopt;
    auto area = findMixerGroup(*window, runtime.ax, false);
    if (area.kind != MixerAreaLookup::Kind::found || !area.mixer)
        return std::nullopt;
    auto children = readChildren(*area.mixer, runtime.ax);
    if (!children)
        return std::nullopt;
    auto strips = filterLayoutItems(*children, runtime.ax).items;
    if (position < 0 || position >= static_cast<int>(strips.size()))
        return std::nullopt;
    return strips[static_cast<std::size_t>(position)];
}

} // namespace

std::optional<AXElement> volumeFaderOfStrip(int position, const Runtime& runtime) {
    auto strip = stripAt(position, runtime);
    if (!strip)
        return std::nullopt;
    return findVolumeFader(*strip, runtime.ax, false, nullptr);
}

// Uses the plain lookup, so the result may be a slider chosen by position and not by description;
// panControlOfTrackHeader refuses in that situation.
std::optional<AXElement> panControlOfStrip(int position, const Runtime& runtime) {
    auto strip = stripAt(position, runtime);
    if (!strip)
        return std::nullopt;
    return findPanControl(*strip, runtime.ax, false);
}

} // namespace corvane::AXLogicProElements
