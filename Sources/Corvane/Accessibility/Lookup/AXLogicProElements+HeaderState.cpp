/*
 * Reads what a track header shows, such as its name, type, toggles and automation mode, and
 * gathers it into a TrackState. readTrackHeaderState calls the separate readers one by one; most
 * of them walk the header's descendants afresh, to a depth of three or four, and share no results.
 * Where an exposure is passed, the walks report the roles and children they meet to it. A reader
 * that cannot decide answers with an empty or unknown value, and readTrackHeaderState replaces
 * some of these with defaults. readTrackHeaderName is the stricter name reader, which reports
 * failed reads and conflicts instead of hiding them.
 */
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

#include <algorithm>

namespace corvane::AXLogicProElements {

using LookupSupport::isMissing;
using Status = AXHelpers::AXStatusError;

// ---------------------------------------------------------------------------------------------
// Walk visitors

void checkboxRoleVisitor(const AXElement& element, const std::optional<std::string>& role, const ExposureRef& exposure,
                         std::vector<AXElement>& checkboxes) {
    // The role is reported for each element visited, not just for checkboxes. Collecting the
    // checkboxes on the side lets a walk that searches for buttons find both kinds in one go.
    if (exposure) exposure->observeRole(element, role);
    if (role && *role == "AXCheckBox") checkboxes.push_back(element);
}

void exposureChildrenVisitor(const AXElement& element, const std::vector<AXElement>& children,
                             const ExposureRef& exposure) {
    if (exposure) exposure->observeChildren(element, children);
}

// The role is reported to the exposure before any test, so groups that turn out not to match are
// observed too.
bool isAutomationGroup(const AXElement& element, const AXHelpers::Runtime& ax, const ExposureRef& exposure) {
    auto role = AXHelpers::readStringAttribute(element, "AXRole", ax);
    if (exposure) exposure->observeRole(element, role);
    if (role != "AXGroup") return false;
    auto description = AXHelpers::readStringAttribute(element, "AXDescription", ax);
    if (!description) return false;
    std::string d = TextRules::trim(*description);
    if (d.empty()) return false;
    for (const auto& form : AXLocalePolicy::automationModeContext().allLabels()) {
        // The label must stand alone or be followed by a colon or a space. With a form
        // "Automation", the texts "automation", "Automation: Read" and "Automation Read" match,
        // but "Automations" does not.
        if (TextRules::equalsIgnoringCase(d, form)) return true;
        if (TextRules::hasPrefixIgnoringCase(d, form + ":")) return true;
        if (TextRules::hasPrefixIgnoringCase(d, form + " ")) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Names

namespace {

bool usableFieldText(const std::optional<std::string>& text) {
    if (!text) return false;
    std::string t = TextRules::trim(*text);
    // A field that says just "0" is treated as having no name, so the next attribute gets its
    // turn.
    return !t.empty() && t != "0";
}

std::optional<std::string> rawText(const AXElement& element, const char* attribute, const AXHelpers::Runtime& ax) {
    if (!ax.attributeValue) return std::nullopt;
    auto v = ax.attributeValue(element, attribute);
    if (!v) return std::nullopt;
    return v->string();
}

// Tries the description, then the title, then the value, and takes the first usable one. Trimming
// serves only the test: the name comes back with its original spacing.
std::optional<std::string> fieldCandidate(const AXElement& field, const AXHelpers::Runtime& ax) {
    auto d = AXHelpers::readStringAttribute(field, "AXDescription", ax);
    if (usableFieldText(d)) return d;
    auto t = AXHelpers::readStringAttribute(field, "AXTitle", ax);
    if (usableFieldText(t)) return t;
    auto v = rawText(field, "AXValue", ax);
    if (!v) v = AXHelpers::readStringAttribute(field, "AXTitle", ax);
    if (usableFieldText(v)) return v;
    return std::nullopt;
}

std::optional<std::string> staticTextOf(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto v = rawText(element, "AXValue", ax);
    // A value that is present wins even if it is blank; the title is used only when there is no
    // value. Callers therefore have to drop blank results themselves.
    if (v) return v;
    return AXHelpers::readStringAttribute(element, "AXTitle", ax);
}

// Collects the elements of one role down to depth 3 by one of two routes: batched reads when the
// runtime offers attributeValuesResult, a plain walk otherwise. Both pass failures on instead of
// returning a short list.
AXHelpers::Result<std::vector<AXElement>> collectWithStatus(const AXElement& header, const char* role,
                                                            const AXHelpers::Runtime& ax) {
    std::vector<AXElement> out;
    if (ax.attributeValuesResult) {
        auto kids = AXHelpers::readChildrenResult(header, ax);
        std::vector<AXElement> level;
        if (!kids) {
            // A header without children is an empty level, not a failure; only other errors are
            // passed on.
            if (!isMissing(kids.error())) return std::unexpected(kids.error());
        } else {
            level = *kids;
        }
        auto walk = AXHelpers::readChildLevelBatched(level, 3, false, ax, {}, {}, std::string(role), out, {});
        if (!walk) return std::unexpected(walk.error());
        return out;
    }
    auto walk = AXHelpers::collectDescendantsWithStatus(header, {role, std::nullopt, std::nullopt}, 3, ax, false, {}, {},
                                                        {}, out);
    if (!walk) return std::unexpected(walk.error());
    return out;
}

// front() is not touched for an empty list, for which the answer is true, so callers test for
// emptiness before they take the first text.
bool allIdentical(const std::vector<std::string>& texts) {
    return std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return t == texts.front(); });
}

}  // namespace

// Always gives a name, going from text fields to the first static text, the quoted part of the
// description and the title. The flag is false only for the "Untitled" placeholder, and it is what
// tells that placeholder from a track really called "Untitled". Failed reads are not reported: the
// search just moves on.
TolerantName readTrackNameTolerant(const AXElement& header, const AXHelpers::Runtime& ax, const ExposureRef& exposure) {
    auto roles = AXTrackBinding::roleObserver(exposure);
    auto kids = AXTrackBinding::childrenObserver(exposure);
    for (const auto& field : LookupSupport::descendantsByRole(header, std::string("AXTextField"), 3, ax, roles, kids))
        if (auto name = fieldCandidate(field, ax)) return {*name, true};
    if (auto text = AXHelpers::findFirstDescendant(header, {"AXStaticText", std::nullopt, std::nullopt}, 3, ax, roles, kids)) {
        auto v = staticTextOf(*text, ax);
        if (v && !TextRules::trim(*v).empty()) return {*v, true};
    }
    if (auto d = AXHelpers::readStringAttribute(header, "AXDescription", ax))
        if (auto quoted = extractQuotedName(*d)) return {*quoted, true};
    auto title = AXHelpers::readStringAttribute(header, "AXTitle", ax);
    if (title && !TextRules::trim(*title).empty()) return {*title, true};
    return {"Untitled", false};
}

AXHelpers::Result<std::optional<std::string>> readTrackHeaderName(const AXElement& header,
                                                                  const AXHelpers::Runtime& base) {
    // All reads below go through the recording runtime, and `failed` is asked after each stage.
    // The plain string readers return an optional without an error, so without this record a
    // failed read would look like a missing name.
    auto failed = std::make_shared<AXPluginInstanceIdentity::FailedReads>();
    AXHelpers::Runtime ax = AXPluginInstanceIdentity::makeRecordingRuntime(failed, base, true);
    auto fields = collectWithStatus(header, "AXTextField", ax);
    if (!fields) return std::unexpected(fields.error());
    std::vector<std::string> candidates;
    for (const auto& f : *fields)
        if (auto c = fieldCandidate(f, ax)) candidates.push_back(*c);
    // Checked even when candidates were found, because a field that could not be read might have
    // held a different name.
    if (auto e = failed->error()) return std::unexpected(*e);
    if (!candidates.empty()) {
        // Two fields that both say "Bass" give "Bass". "Bass" beside "Keys" gives no name at all,
        // and the weaker sources below are not asked to settle it.
        if (allIdentical(candidates)) return std::optional<std::string>(candidates.front());
        return std::optional<std::string>{};
    }
    auto statics = collectWithStatus(header, "AXStaticText", ax);
    if (!statics) return std::unexpected(statics.error());
    std::vector<std::string> texts;
    for (const auto& s : *statics) {
        auto v = staticTextOf(s, ax);
        if (v && !TextRules::trim(*v).empty()) texts.push_back(*v);
    }
    if (auto e = failed->error()) return std::unexpected(*e);
    // Unlike the tolerant reader, this weighs all non-blank static texts rather than the first
    // one, and again they must agree.
    if (!texts.empty()) {
        if (allIdentical(texts)) return std::optional<std::string>(texts.front());
        return std::optional<std::string>{};
    }
    auto d = AXHelpers::readStringAttribute(header, "AXDescription", ax);
    if (auto e = failed->error()) return std::unexpected(*e);
    if (d)
        if (auto quoted = extractQuotedName(*d)) return std::optional<std::string>(*quoted);
    auto title = AXHelpers::readStringAttribute(header, "AXTitle", ax);
    if (auto e = failed->error()) return std::unexpected(*e);
    if (title && !TextRules::trim(*title).empty()) return std::optional<std::string>(*title);
    return std::optional<std::string>{};
}

// ---------------------------------------------------------------------------------------------
// Type

namespace {

// Expects a name that is already trimmed and in lower case. "gm device 12" passes; "gm device12"
// lacks the space and "gm device 1a" has a letter after the digit, so both fail.
bool isGMDeviceName(const std::string& nameKey) {
    // "^gm device\s+\d+$"
    const std::string prefix = "gm device";
    if (nameKey.rfind(prefix, 0) != 0) return false;
    size_t i = prefix.size();
    size_t spaces = 0;
    while (i < nameKey.size() && std::isspace(static_cast<unsigned char>(nameKey[i]))) {
        ++i;
        ++spaces;
    }
    if (spaces == 0 || i >= nameKey.size()) return false;
    for (; i < nameKey.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(nameKey[i]))) return false;
    return true;
}

bool aggregateContains(const std::string& aggregate, const AXLocalePolicy::LabelSet& set) {
    for (const auto& form : set.allLabels())
        if (!form.empty() && TextRules::containsIgnoringCase(aggregate, form)) return true;
    return false;
}

std::string replaceAllLiteral(std::string text, const std::string& what, const std::string& with) {
    // An empty search text is found at every position, so the loop would never end.
    if (what.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Moves past the inserted text, so a replacement that contains the search text is not
        // replaced again.
        pos += with.size();
    }
    return text;
}

}  // namespace

// Gathers the texts of the header and its descendants into one lower-case string and looks for
// type labels in it. An empty result means that `stop` ended the work early; a header that fits no
// type, or more than one, gives TrackType::unknown.
std::optional<TrackType> classifyTrackType(const AXElement& header, const AXHelpers::Runtime& ax,
                                           const ExposureRef& exposure, const ClassificationStop& stop) {
    auto description = AXHelpers::readStringAttribute(header, "AXDescription", ax);
    if (description)
        if (auto quoted = extractQuotedName(*description)) description = replaceAllLiteral(*description, *quoted, " ");
    std::vector<std::optional<std::string>> texts{description, AXHelpers::readStringAttribute(header, "AXTitle", ax),
                                                  AXHelpers::readStringAttribute(header, "AXIdentifier", ax)};
    std::vector<AXElement> descendants =
        LookupSupport::descendantsByRole(header, std::nullopt, 4, ax, {}, AXTrackBinding::childrenObserver(exposure));
    std::vector<std::vector<std::optional<std::string>>> descendantTexts;
    for (const auto& d : descendants)
        descendantTexts.push_back({AXHelpers::readStringAttribute(d, "AXDescription", ax),
                                   AXHelpers::readStringAttribute(d, "AXTitle", ax),
                                   AXHelpers::readStringAttribute(d, "AXIdentifier", ax)});
    // The AXHelp reads cost one more call for each descendant, so `stop` is asked before they
    // begin and again before each one.
    if (stop && stop()) return std::nullopt;
    texts.push_back(AXHelpers::readStringAttribute(header, "AXHelp", ax));
    for (size_t i = 0; i < descendants.size(); ++i) {
        if (stop && stop()) return std::nullopt;
        descendantTexts[i].push_back(AXHelpers::readStringAttribute(descendants[i], "AXHelp", ax));
    }
    std::string nameKey = TextRules::lowercased(TextRules::trim(readTrackNameTolerant(header, ax, exposure).name));
    for (const auto& group : descendantTexts) texts.insert(texts.end(), group.begin(), group.end());
    std::string aggregate;
    for (const auto& t : texts) {
        if (!t) continue;
        std::string normal = TextRules::lowercased(TextRules::trim(*t));
        if (normal.empty()) continue;
        // Texts that only repeat the track name are left out for the same reason: on a track named
        // "Bus" a child text "Bus" is dropped, while "Bus output" stays. Names shorter than two
        // bytes are not filtered.
        if (nameKey.size() >= 2 && normal == nameKey) continue;
        if (!aggregate.empty()) aggregate += ' ';
        aggregate += normal;
    }
    // The name was kept out of the aggregate, so it gets its own test here. Both GM checks come
    // before the table and therefore win over any type label that is also present.
    if (isGMDeviceName(nameKey)) return TrackType::externalMIDI;
    if (aggregateContains(aggregate, AXLocalePolicy::trackTypeGMDevice())) return TrackType::externalMIDI;
    const std::pair<const AXLocalePolicy::LabelSet*, TrackType> table[] = {
        {&AXLocalePolicy::trackTypeAudio(), TrackType::audio},
        {&AXLocalePolicy::trackTypeInstrument(), TrackType::softwareInstrument},
        {&AXLocalePolicy::trackTypeDrummer(), TrackType::drummer},
        {&AXLocalePolicy::trackTypeExternalMIDI(), TrackType::externalMIDI},
        {&AXLocalePolicy::trackTypeAux(), TrackType::aux},
        {&AXLocalePolicy::trackTypeBus(), TrackType::bus},
        {&AXLocalePolicy::trackTypeMaster(), TrackType::master},
    };
    std::vector<TrackType> noted;
    for (const auto& [set, type] : table)
        if (aggregateContains(aggregate, *set)) noted.push_back(type);
    // Labels for two types in one header, say audio and bus, contradict each other and give
    // unknown, rather than the first in the table.
    if (noted.size() == 1) return noted.front();
    return TrackType::unknown;
}

std::optional<TrackType> classifyTrackTypeCheckpointed(const AXElement& header, const AXHelpers::Runtime& ax,
                                                       const ExposureRef& exposure) {
    // Runs the same classification with the session checkpoint as its stop test: as soon as the
    // checkpoint returns a value, the result is empty.
    return classifyTrackType(header, ax, exposure,
                             [] { return SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); });
}

// ---------------------------------------------------------------------------------------------
// States

TriState readSelected(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto v = AXHelpers::readAttribute(element, "AXSelected", ax);
    if (!v) return std::nullopt;
    // Only an exact 0 or 1, from a number or a boolean, is a definite answer. Any other value or
    // kind stays undecided instead of being read as true.
    if (v->isNumber() || v->isBoolean()) {
        auto n = v->number();
        if (n == 0.0) return false;
        if (n == 1.0) return true;
    }
    return std::nullopt;
}

// Finds the button or checkbox for a toggle by its label and returns its state. Three keys have
// localized label sets; any other key is searched for as plain text.
TriState readHeaderToggle(const AXElement& header, const std::string& key, const AXHelpers::Runtime& ax,
                          const ExposureRef& exposure) {
    const AXLocalePolicy::LabelSet* set = nullptr;
    if (key == "Mute") set = &AXLocalePolicy::trackMuteButtonLabel();
    else if (key == "Solo") set = &AXLocalePolicy::trackSoloButtonLabel();
    else if (key == "Input Monitoring") set = &AXLocalePolicy::trackInputMonitoringLabel();
    std::vector<AXElement> boxes;
    auto candidates = LookupSupport::descendantsByRole(
        header, std::string("AXButton"), 4, ax,
        [&](const AXElement& e, const std::optional<std::string>& role) { checkboxRoleVisitor(e, role, exposure, boxes); },
        [&](const AXElement& e, const std::vector<AXElement>& kids) { exposureChildrenVisitor(e, kids, exposure); });
    // Checkboxes go after the buttons, so when both carry the label the button decides.
    candidates.insert(candidates.end(), boxes.begin(), boxes.end());
    std::string lowerKey = TextRules::lowercased(key);
    for (const auto& c : candidates) {
        auto d = AXHelpers::readStringAttribute(c, "AXDescription", ax);
        // The title is read only if there is no description; an empty description still counts as
        // present and matches nothing.
        std::string text = TextRules::lowercased(d ? *d : AXHelpers::readStringAttribute(c, "AXTitle", ax).value_or(""));
        bool match = false;
        if (set) {
            for (const auto& form : set->allLabels())
                if (!form.empty() && TextRules::containsIgnoringCase(text, form)) match = true;
        } else {
            match = TextRules::contains(text, lowerKey);
        }
        if (!match) continue;
        // The first match settles the result. If its state cannot be read the answer is empty, and
        // later candidates are not tried.
        auto state = readCheckboxState(c, ax);
        return state ? *state : TriState{};
    }
    return std::nullopt;
}

std::optional<AutomationMode> readAutomationMode(const AXElement& header, const AXHelpers::Runtime& ax,
                                                 const ExposureRef& exposure) {
    auto all = LookupSupport::descendantsByRole(
        header, std::nullopt, 4, ax, {},
        [&](const AXElement& e, const std::vector<AXElement>& kids) { exposureChildrenVisitor(e, kids, exposure); });
    std::vector<AXElement> groups;
    for (const auto& e : all)
        if (isAutomationGroup(e, ax, exposure)) groups.push_back(e);
    // With two automation groups it would be unclear which belongs to the header, so anything but
    // exactly one gives no mode.
    if (groups.size() != 1) return std::nullopt;
    std::vector<std::string> texts;
    for (const char* attribute : {"AXDescription", "AXTitle", "AXValue"})
        if (auto t = AXHelpers::readStringAttribute(groups.front(), attribute, ax)) texts.push_back(TextRules::lowercased(*t));
    const std::pair<AutomationMode, const AXLocalePolicy::LabelSet*> table[] = {
        {AutomationMode::write, &AXLocalePolicy::automationModeWrite()},
        {AutomationMode::trim, &AXLocalePolicy::automationModeTrimTokens()},
        {AutomationMode::touch, &AXLocalePolicy::automationModeTouch()},
        {AutomationMode::latch, &AXLocalePolicy::automationModeLatch()},
        {AutomationMode::read, &AXLocalePolicy::automationModeRead()},
        {AutomationMode::off, &AXLocalePolicy::automationModeOff()},
    };
    std::vector<AutomationMode> found;
    for (const auto& text : texts) {
        // Labels are compared with whole words, so "ready" does not count as "read".
        auto words = TextRules::alphanumericWords(text);
        for (const auto& [mode, set] : table) {
            bool match = false;
            for (const auto& form : set->allLabels())
                for (const auto& w : words)
                    if (TextRules::equalsIgnoringCase(w, form)) match = true;
            // Each mode is noted once however many texts name it. A description "automation: read"
            // with the value "read" gives read; with the value "touch" two modes are found and the
            // answer is empty.
            if (match && std::find(found.begin(), found.end(), mode) == found.end()) found.push_back(mode);
        }
    }
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

// Does all reads first and fills the state afterwards. It cannot fail: what could not be read is
// left undecided or gets a default, as described at the fields below.
TrackState readTrackHeaderState(const AXElement& header, int index, const AXHelpers::Runtime& ax) {
    TrackState s;
    auto name = readTrackNameTolerant(header, ax);
    auto muted = readHeaderToggle(header, "Mute", ax);
    auto soloed = readHeaderToggle(header, "Solo", ax);
    // Stays empty when the header has no record button, so a track that cannot be armed is not
    // reported as disarmed.
    TriState armed;
    if (auto arm = findHeaderButton(header, AXLocalePolicy::trackRecordEnableCheckboxLabel().allLabels(), "R", ax)) {
        auto state = readCheckboxState(*arm, ax);
        armed = state ? *state : TriState{};
    }
    auto monitoring = readHeaderToggle(header, "Input Monitoring", ax);
    auto selected = readSelected(header, ax);
    auto type = classifyTrackType(header, ax);
    auto disclosure = readDisclosureExpanded(header, ax);
    double volume = 0.0;
    // A missing fader and one without a readable value both give 0.0, so this number alone does
    // not prove that the fader is down.
    if (auto fader = findHeaderVolumeFader(header, ax)) volume = readNumericValue(*fader, ax).value_or(0.0);
    double pan = readNormalizedSliderValue(header, ax);
    auto mode = readAutomationMode(header, ax);

    s.id = index;
    s.name = name.name;
    // False when the name is only the placeholder, so users of the state can tell that the name
    // was not read from the header.
    s.liveIdentityBacked = name.found;
    s.type = type.value_or(TrackType::unknown);
    s.isMuted = muted;
    s.isSoloed = soloed;
    s.isArmed = armed;
    s.isInputMonitoring = monitoring;
    s.selectionReadback = selected;
    // An undecided selection becomes false here; selectionReadback keeps the difference between
    // "not selected" and "not known".
    s.isSelected = selected == TriState(true);
    s.volume = volume;
    s.pan = pan;
    // No mode, or conflicting ones, are stored as off, the same value as a header that really
    // shows off.
    s.automationMode = mode.value_or(AutomationMode::off);
    s.isStackHeader = disclosure.hasDisclosure;
    s.stackCollapsed = disclosure.collapsed;
    return s;
}

}  // namespace corvane::AXLogicProElements
