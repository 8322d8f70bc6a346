// The type of a track told from the Inspector's left channel strip alone: an input slot makes it
// an audio track, a MIDI-effect slot an instrument-type track, a controller-assignment control
// without output, send or audio plug-in slots an external MIDI track. The check insists on exactly
// one strip with the name, waits for the strip's controls to settle, and confirms the name last.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/MixerSlotText.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;

namespace {

// Forty attempts with a pause before each but the first add up to at most 39 times 50 ms, just
// under two seconds of pauses.
constexpr int kSearchAttempts = 40;
constexpr std::uint32_t kSearchPauseMicros = 50000;

// Tests for a prefix without regard to case. Empty forms are skipped because a comparison over
// zero characters would match every text.
bool beginsWithForm(const std::string& text, const AXLocalePolicy::LabelSet& set) {
    const std::string lowered = AXLocalePolicy::lowercased(text);
    for (const auto& form : set.allLabels()) {
        const std::string f = AXLocalePolicy::lowercased(form);
        if (!f.empty() && lowered.compare(0, f.size(), f) == 0)
            return true;
    }
    return false;
}

bool anyTitleContains(const std::vector<std::string>& titles, const AXLocalePolicy::LabelSet& set) {
    for (const auto& t : titles)
        if (slottext::containsForm(t, set))
            return true;
    return false;
}

// Names compare as the platform's strings do: under canonical equivalence, nothing trimmed.
bool sameText(const std::string& a, const std::string& b) {
    return TextRules::canonicallyEqual(a, b);
}

} // namespace

// Keeps the layout items whose help text begins like the left strip's and whose description equals
// the name. No match and several matches both give nothing, so the caller's loop goes on searching
// in either case.
std::optional<AXElement> soleInspectorStrip(const std::string& name, const AXElement& window, const H::Runtime& ax) {
    std::vector<AXElement> items;
    H::collectDescendantsByRole(window, std::string("AXLayoutItem"), 8, ax, false, std::nullopt, {}, {}, items);
    std::vector<AXElement> candidates;
    for (const auto& item : items) {
        const std::string help = AXLocalePolicy::trimmed(H::readStringAttribute(item, "AXHelp", ax).value_or(""));
        if (!beginsWithForm(help, AXLocalePolicy::leftInspectorStripHelpKeyword()))
            continue;
        auto description = H::readStringAttribute(item, "AXDescription", ax);
        if (description && sameText(*description, name))
            candidates.push_back(item);
    }
    if (candidates.size() == 1)
        return candidates.front();
    if (candidates.size() > 1)
        Log::log(Log::Level::info,
                 "soleInspectorStrip: " + std::to_string(candidates.size()) + " strips are named " + name +
                     "; refusing rather than returning the first in tree order",
                 "ax", "AXLogicProElements+Mixer", __LINE__);
    return std::nullopt;
}

// Gives the lowercased part of each child's help text before its first full stop, so "Input Slot.
// Click here." gives "input slot". The list covers every child that has such a text or is absent
// altogether; it is never returned in part.
std::optional<std::vector<std::string>> readStripHelpTitles(const AXElement& strip, const H::Runtime& ax) {
    auto children = H::readChildrenResult(strip, ax);
    if (!children)
        return std::nullopt; // whatever the status: the controls are not known
    std::vector<std::string> titles;
    for (const auto& child : *children) {
        auto help = H::readStringAttributeResult(child, "AXHelp", ax);
        if (!help) {
            // Only the interface's own answer that the attribute is not there lets a child be
            // passed over. After any other failure a missing title could change the verdict:
            // without the output slot's title, an ordinary strip could pass for external MIDI.
            if (help.error().source == H::AXStatusError::Source::axStatus && help.error().isNothingThere())
                continue;
            return std::nullopt;
        }
        const std::string text = help->value_or("");
        auto stop = text.find('.');
        if (stop == std::string::npos)
            continue;
        titles.push_back(AXLocalePolicy::lowercased(text.substr(0, stop)));
    }
    return titles;
}

// Weighs three independent signs. The external MIDI sign rests partly on titles being absent, so
// it needs a complete list.
InspectorTrackTypeVerdict classifyStripHelpTitles(const std::vector<std::string>& titles) {
    const bool input = anyTitleContains(titles, AXLocalePolicy::inputSlotHelpKeyword());
    const bool instrument = anyTitleContains(titles, AXLocalePolicy::midiEffectSlotHelpKeyword());
    const bool external = anyTitleContains(titles, AXLocalePolicy::assignControlHelpKeyword()) &&
                          !anyTitleContains(titles, AXLocalePolicy::outputSlotHelpKeyword()) &&
                          !anyTitleContains(titles, AXLocalePolicy::sendSlotHelpKeyword()) &&
                          !anyTitleContains(titles, AXLocalePolicy::nonInsertSlotExclusions()) &&
                          !anyTitleContains(titles, AXLocalePolicy::emptyAudioPluginSlotLabel());
    using Kind = InspectorTrackTypeVerdict::Kind;
    // The three flags add up as 0 or 1 each. A sum of 0 means no evidence and 2 or 3 means
    // contradictory evidence, and both give the default verdict.
    if (input + instrument + external != 1)
        return {};
    if (input)
        return {Kind::exact, TrackType::audio};
    if (instrument)
        return {Kind::instrumentFamily, TrackType::unknown};
    return {Kind::exact, TrackType::externalMIDI};
}

// Finds the strip, reads its titles until two successive reads agree, then checks the name. With
// reads at 3, read 2 is compared with read 1 and read 3 with read 2; if neither pair agrees, the
// verdict stays at its default.
InspectorTrackTypeVerdict inspectorStripTrackType(const std::string& name, int reads,
                                                  std::uint32_t intervalMicroseconds, const Runtime& runtime,
                                                  const std::function<void(std::uint32_t)>& sleepMicros) {
    // The caller's sleep function takes precedence over the runtime's, which counts in seconds:
    // 50000 becomes 0.05. With neither set there is no waiting.
    auto pause = [&](std::uint32_t micros) {
        if (sleepMicros)
            sleepMicros(micros);
        else if (runtime.sleep)
            runtime.sleep(micros / 1e6);
    };
    auto window = findMainWindow(runtime);
    if (!window)
        return {};
    std::optional<AXElement> strip;
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        if (attempt > 0)
            pause(kSearchPauseMicros);
        strip = soleInspectorStrip(name, *window, runtime.ax);
        if (strip)
            break;
    }
    if (!strip)
        return {};
    const int limit = std::max(reads, 1);
    std::optional<std::vector<std::string>> previous;
    InspectorTrackTypeVerdict verdict;
    for (int made = 1; made <= limit; ++made) {
        auto titles = readStripHelpTitles(*strip, runtime.ax);
        if (!titles)
            return {};
        // The sizes are compared first so that the loop cannot index past the end of the earlier
        // list. The same titles in another order do not count as settled.
        bool settled = previous && previous->size() == titles->size();
        for (std::size_t i = 0; settled && i < titles->size(); ++i)
            settled = sameText((*previous)[i], (*titles)[i]);
        if (settled) {
            verdict = classifyStripHelpTitles(*titles);
            break;
        }
        previous = std::move(titles);
        // No pause follows the last read, as nothing would be compared after it.
        if (reads > 0 && made < reads)
            pause(intervalMicroseconds);
    }
    // The same element is asked for its name again, because a strip that came to show another
    // track during the reads would have supplied that track's titles.
    auto confirmed = H::readStringAttribute(*strip, "AXDescription", runtime.ax);
    if (!confirmed || !sameText(*confirmed, name))
        return {};
    return verdict;
}

} // namespace corvane::AXLogicProElements
