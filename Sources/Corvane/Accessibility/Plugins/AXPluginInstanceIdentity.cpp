/*
 * Takes one snapshot of which mixer strips host a named plug-in and which plug-in windows are
 * open, with an identifier found inside each window. census drives it: it goes from the
 * application to the main window, the mixer and its strips, then searches the windows. Slots are
 * read through a recording runtime whose FailedReads log reveals failures that plain reads would
 * hide as empty answers. Doubt is carried along in the result: a failed read lowers a wholeness
 * flag, and a strip name that cannot be settled stays empty.
 */
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"

#include <algorithm>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane::AXPluginInstanceIdentity {

namespace H = AXHelpers;

namespace {

// An attribute without a value or one the element does not support is an ordinary answer, so
// neither counts as a failed read.
bool recordable(const H::AXStatusError& e) { return e.raw != H::kNoValue && e.raw != H::kAttributeUnsupported; }

// Children through the runtime's status closure when present, else the status read of AXChildren.
H::Result<std::vector<AXElement>> plainChildren(const AXElement& e, const H::Runtime& runtime) {
    return H::readChildrenResult(e, runtime);
}

} // namespace

void FailedReads::record(const H::AXStatusError& error) {
    if (!recordable(error)) return;
    std::lock_guard lock(lock_);
    ++count_;
    // Only the first error is kept while every recordable one is counted: after three failures
    // count is 3 and error is the earliest.
    if (!error_) error_ = error;
}

int FailedReads::count() const {
    std::lock_guard lock(lock_);
    return count_;
}

std::optional<H::AXStatusError> FailedReads::error() const {
    std::lock_guard lock(lock_);
    return error_;
}

// Builds a runtime that answers from base and logs each failed attribute or children read. The
// closures hold their own copy of base and share the log, so the runtime may outlive the
// arguments. Writes, actions and child counts are forwarded without logging.
H::Runtime makeRecordingRuntime(std::shared_ptr<FailedReads> log, const H::Runtime& base, bool keepAttributeValues) {
    H::Runtime r;
    r.axApp = base.axApp;
    r.attributeValue = [log, base](const AXElement& e, std::string_view a) -> std::optional<AXValue> {
        // Read through the result form because this closure can only return nothing: without the
        // log, a failure would look the same as a missing value.
        auto v = H::readAttributeResult(e, a, base);
        if (!v) {
            log->record(v.error());
            return std::nullopt;
        }
        return *v;
    };
    r.attributeIsSettable = base.attributeIsSettable;
    r.setAttributeValue = base.setAttributeValue;
    r.children = [log, base](const AXElement& e) -> std::vector<AXElement> {
        auto c = H::readChildrenResult(e, base);
        // The caller sees an empty list here, so the log is the only trace that the children could
        // not be read.
        if (!c) {
            log->record(c.error());
            return {};
        }
        return *c;
    };
    r.performAction = base.performAction;
    r.childCount = base.childCount;
    r.actionNames = base.actionNames;
    r.actionNamesResult = base.actionNamesResult;
    r.childrenResult = [log, base](const AXElement& e) {
        auto c = H::readChildrenResult(e, base);
        if (!c) log->record(c.error());
        return c;
    };
    r.attributeValueResult = [log, base](const AXElement& e, std::string_view a) {
        auto v = H::readAttributeResult(e, a, base);
        if (!v) log->record(v.error());
        return v;
    };
    r.performActionResult = base.performActionResult;
    // When the batch closure is not kept or base has none, the field stays unset.
    if (keepAttributeValues && base.attributeValuesResult) {
        r.attributeValuesResult = [log, base](const AXElement& e,
                                              const std::vector<std::string>& names) -> H::Result<std::vector<AXValue>> {
            // A batch that names AXHelp is turned down before base is asked, and the refusal is
            // logged like a failed read.
            if (std::find(names.begin(), names.end(), "AXHelp") != names.end()) {
                auto err = H::AXStatusError::status(H::kIllegalArgument);
                log->record(err);
                return std::unexpected(err);
            }
            auto values = base.attributeValuesResult(e, names);
            if (!values) {
                log->record(values.error());
                return values;
            }
            // Values belong to names by position, so an answer of another length cannot be matched
            // up and the whole batch fails.
            if (values->size() != names.size()) {
                auto err = H::AXStatusError::status(H::kCannotComplete);
                log->record(err);
                return std::unexpected(err);
            }
            // Single attributes can fail inside a batch that succeeded. Each such error is logged,
            // yet the batch is returned unchanged.
            for (const auto& v : *values) {
                if (!v.isError()) continue;
                auto code = v.error();
                std::int32_t raw = code ? platform::rawValue(*code) : 0;
                // Status 0 means success, so an error value without a usable code is logged as
                // "cannot complete" instead.
                log->record(H::AXStatusError::status(raw == 0 ? H::kCannotComplete : raw));
            }
            return values;
        };
    }
    r.helpReadsAreGuarded = true;
    return r;
}

// Has three outcomes: an error when a read failed, an empty optional when there is no name or it
// is in doubt, and otherwise the name. The name is returned untrimmed.
H::Result<std::optional<std::string>> readStripNameField(const AXElement& strip, const H::Runtime& runtime) {
    std::vector<AXElement> children;
    auto c = H::readChildrenResult(strip, runtime);
    if (c) children = std::move(*c);
    else if (!c.error().isNothingThere()) return std::unexpected(c.error());
    if (children.empty()) return std::optional<std::string>{};
    const auto forms = AXLocalePolicy::stripNameFieldLabel().allLabels();
    // Set when a child might be the name field but does not say enough to tell. One such child
    // empties the answer even if another child gave a name, because the two might disagree.
    bool inDoubt = false;
    std::optional<std::string> name;
    for (const auto& child : children) {
        auto role = H::readStringAttributeResult(child, "AXRole", runtime);
        if (!role) {
            if (!role.error().isNothingThere()) return std::unexpected(role.error());
            inDoubt = true;
            continue;
        }
        if (!*role || (*role)->empty()) {
            inDoubt = true;
            continue;
        }
        // A known role other than a text field rules the child out without raising doubt.
        if (**role != "AXTextField") continue;
        auto description = H::readStringAttributeResult(child, "AXDescription", runtime);
        if (!description) {
            if (!description.error().isNothingThere()) return std::unexpected(description.error());
            inDoubt = true;
            continue;
        }
        if (!*description || AXLocalePolicy::trimmed(**description).empty()) {
            inDoubt = true;
            continue;
        }
        // The description is compared with each localized form of the label, ignoring case and
        // surrounding blanks.
        const auto trimmed = AXLocalePolicy::trimmed(**description);
        bool isNameField = std::any_of(forms.begin(), forms.end(),
                                       [&](const std::string& f) { return AXLocalePolicy::equalIgnoringCase(trimmed, f); });
        if (!isNameField) continue;
        auto value = H::readStringAttributeResult(child, "AXValue", runtime);
        if (!value) {
            if (!value.error().isNothingThere()) return std::unexpected(value.error());
            inDoubt = true;
            continue;
        }
        if (!*value || AXLocalePolicy::trimmed(**value).empty()) {
            inDoubt = true;
            continue;
        }
        if (!name) name = **value;
        else if (*name != **value) inDoubt = true;
    }
    if (inDoubt) return std::optional<std::string>{};
    return name;
}

// Nothing is returned only for a real failure; an element that simply has no children gives an
// empty list.
std::optional<std::vector<AXElement>> readChildren(const AXElement& element, const H::Runtime& runtime) {
    auto c = H::readChildrenResult(element, runtime);
    if (c) return *c;
    if (c.error().isNothingThere()) return std::vector<AXElement>{};
    return std::nullopt;
}

// Keeps the layout items and counts the elements whose role could not be read. The count lets
// census know that a strip may have been dropped.
std::pair<std::vector<AXElement>, int> filterLayoutItems(const std::vector<AXElement>& elements,
                                                         const H::Runtime& runtime) {
    std::vector<AXElement> items;
    int unreadable = 0;
    for (const auto& e : elements) {
        auto role = H::readStringAttribute(e, "AXRole", runtime);
        if (!role) ++unreadable;
        else if (*role == "AXLayoutItem") items.push_back(e);
    }
    // Without a single layout item the input comes back unfiltered, so elements of other roles are
    // still examined.
    if (items.empty()) return {elements, unreadable};
    return {items, unreadable};
}

// From four characters on, either name may be the start of the other: "Comp" matches "Compressor".
// Shorter names must be equal, so "EQ" does not match "EQ Eight". Case and surrounding blanks are
// ignored.
bool slotNameMatches(const std::optional<std::string>& slotName, const std::string& pluginName) {
    auto norm = [](const std::string& s) { return AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(s)); };
    const auto a = norm(slotName.value_or(""));
    const auto b = norm(pluginName);
    auto chars = [](const std::string& s) {
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes: "Été" has five bytes
        // but counts as 3 and so needs an exact match.
        return std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; });
    };
    if (chars(a) >= 4 && chars(b) >= 4) return a == b || a.rfind(b, 0) == 0 || b.rfind(a, 0) == 0;
    // Two empty names are equal but must not match, or an unnamed slot would pass for the plug-in.
    return a == b && !a.empty();
}

// Searches depth first below the element, whose own identifier is not tested, and returns the
// first match. The flag tells whether a miss can be believed: it is false if some part could not
// be read or lay below the depth limit.
std::pair<std::optional<std::string>, bool> searchIdentifier(const AXElement& element, const std::string& prefix,
                                                             int depth, const H::Runtime& runtime) {
    std::vector<AXElement> children;
    auto c = plainChildren(element, runtime);
    if (c) children = std::move(*c);
    else if (!c.error().isNothingThere()) return {std::nullopt, false};
    // At the limit the children are read only to see whether any exist. With depth 1 the direct
    // children are tested, and a grandchild makes the search incomplete.
    if (depth <= 0) return {std::nullopt, children.empty()};
    bool whole = true;
    for (const auto& child : children) {
        auto id = H::readStringAttributeResult(child, "AXIdentifier", runtime);
        if (!id) {
            // The search goes on after a failed read, since a later match still settles the
            // question.
            if (!id.error().isNothingThere()) whole = false;
        } else if (*id && (*id)->rfind(prefix, 0) == 0) {
            return {**id, true};
        }
        auto [found, subWhole] = searchIdentifier(child, prefix, depth - 1, runtime);
        if (found) return {found, true};
        whole = whole && subWhole;
    }
    return {std::nullopt, whole};
}

std::expected<AXSnapshot, CensusError> census(const std::string& pluginName, const std::string& identifierPrefix,
                                              int maxDepth, const AXLogicProElements::Runtime& runtime,
                                              const CensusServices& services) {
    // An empty prefix would match the first identifier found in any window, whatever it was.
    if (identifierPrefix.empty()) return std::unexpected(CensusError{CensusError::Kind::emptyIdentifierPrefix});
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return std::unexpected(CensusError{CensusError::Kind::logicNotRunning});
    const auto& ax = runtime.ax;
    Diagnostics d;
    d.logicPID = *pid;
    // Asked a second time, so the process may have gone since the check above; the note then says
    // "app-root-nil".
    auto pidForApp = runtime.logicProPID();
    const bool appRoot = pidForApp.has_value();
    if (appRoot) {
        const AXElement app = ax.axApp(*pidForApp);
        auto count = [](const H::Result<std::optional<std::vector<AXElement>>>& r) -> std::optional<int> {
            if (r && *r) return static_cast<int>((*r)->size());
            return std::nullopt;
        };
        auto windows = H::readElementsAttributeResult(app, "AXWindows", ax);
        // Only "cannot complete" is worth a second try, once, after 200 ms. The count serves the
        // diagnostics; the snapshot's windows come from services.pluginWindows.
        if (!windows && windows.error() == H::AXStatusError::status(H::kCannotComplete)) {
            if (services.sleepMillis) services.sleepMillis(200);
            windows = H::readElementsAttributeResult(app, "AXWindows", ax);
            d.windowsReadRetried = true;
        }
        d.axWindowCount = count(windows);
    }
    auto mainWindow = AXLogicProElements::findMainWindow(runtime);
    d.mainWindowFound = mainWindow.has_value();

    std::vector<Strip> strips;
    bool stripsReadWhole = false;
    bool mixerUnreadable = false;
    if (mainWindow && services.findMixerGroup) {
        auto [lookup, mixer] = services.findMixerGroup(*mainWindow, runtime);
        if (lookup == CensusServices::MixerLookup::unreadable) mixerUnreadable = true;
        if (lookup == CensusServices::MixerLookup::found && mixer) {
            d.mixerFound = true;
            auto log = std::make_shared<FailedReads>();
            auto recording = makeRecordingRuntime(log, ax, false);
            auto children = readChildren(*mixer, recording);
            if (!children) {
                mixerUnreadable = true;
            } else {
                auto [items, unreadable] = filterLayoutItems(*children, recording);
                // From here on the flag is only ever lowered, so one failure at any strip marks
                // the whole strip reading as incomplete.
                stripsReadWhole = unreadable == 0;
                for (std::size_t ordinal = 0; ordinal < items.size(); ++ordinal) {
                    const auto& strip = items[ordinal];
                    // Read through the plain runtime, so a failure here skips this strip without
                    // entering the shared log.
                    auto stripChildren = plainChildren(strip, ax);
                    if (!stripChildren && !stripChildren.error().isNothingThere()) {
                        stripsReadWhole = false;
                        continue;
                    }
                    std::vector<AXElement> kids = stripChildren ? *stripChildren : std::vector<AXElement>{};
                    auto slots = services.readInsertSlots ? services.readInsertSlots(kids, recording)
                                                          : std::vector<InsertSlot>{};
                    // The log covers all strips so far. Even with no failed read, an unreadable or
                    // unclassified slot might hold the plug-in, so it lowers the flag too.
                    if (log->count() > 0) stripsReadWhole = false;
                    else if (std::any_of(slots.begin(), slots.end(), [](const InsertSlot& s) {
                                 return s.readStatus == InsertSlot::ReadStatus::occupiedUnreadable ||
                                        s.readStatus == InsertSlot::ReadStatus::unclassified;
                             }))
                        stripsReadWhole = false;
                    std::vector<int> kept;
                    for (const auto& s : slots)
                        if (slotNameMatches(s.name, pluginName)) kept.push_back(s.index);
                    if (kept.empty()) continue;
                    // The ordinal is the position among the filtered items. Skipped strips still
                    // use up their number, so later ones keep their place.
                    Strip entry{static_cast<int>(ordinal), std::nullopt, kept};
                    auto name = readStripNameField(strip, ax);
                    // A failed name read still lists the strip, nameless, and lowers the flag; a
                    // name merely in doubt leaves the flag alone.
                    if (!name) stripsReadWhole = false;
                    else entry.name = *name;
                    strips.push_back(std::move(entry));
                }
            }
        }
    }
    // Explains an entirely empty census by naming the outermost step that stopped it; with a strip
    // or window found there is no note.
    auto note = [&](bool windowsEmpty) -> std::optional<std::string> {
        if (!strips.empty() || !windowsEmpty) return std::nullopt;
        if (!appRoot) return "app-root-nil";
        if (!mainWindow) return "main-window-nil";
        if (mixerUnreadable) return "mixer-children-unreadable";
        if (d.mixerFound) return "no-hosting-strips";
        return "mixer-not-found";
    };
    // A service that is not set counts as a failed read, so it ends in the error below and not in
    // an empty window list.
    auto windows = services.pluginWindows
                       ? services.pluginWindows(runtime)
                       : H::Result<std::vector<AXElement>>(std::unexpected(H::AXStatusError::status(H::kCannotComplete)));
    if (!windows) {
        d.note = "windows-read-failed";
        return std::unexpected(
            CensusError{CensusError::Kind::windowsReadFailed, windows.error().raw, strips, stripsReadWhole, d});
    }
    AXSnapshot snapshot;
    for (const auto& w : *windows) {
        auto [identifier, whole] = searchIdentifier(w, identifierPrefix, maxDepth, ax);
        snapshot.windows.push_back(
            {AXLocalePolicy::trimmed(H::readStringAttribute(w, "AXTitle", ax).value_or("")), identifier, whole});
    }
    // Must come before strips is moved out below: note looks at strips by reference and would
    // otherwise find it empty.
    d.note = note(snapshot.windows.empty());
    snapshot.strips = std::move(strips);
    snapshot.stripsReadWhole = stripsReadWhole;
    snapshot.trackNames = services.trackNamesByIndex ? services.trackNamesByIndex(runtime) : std::nullopt;
    snapshot.diagnostics = d;
    return snapshot;
}

} // namespace corvane::AXPluginInstanceIdentity
