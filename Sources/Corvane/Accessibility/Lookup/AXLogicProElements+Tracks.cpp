/*
 * Finds the container of the track headers in a window, reads its rows, and then works on single
 * headers: ancestry, disclosure state, toggle buttons and selection. Containers are ranked: an
 * identified list, an identified scroll area, a header group, then an outline or table holding
 * layout items. The strict walk stops at the first failure that is not a missing attribute and
 * reports its stage, while the tolerant walk and the plain lookups carry on with what they could
 * read. Functions taking an index look the rows up anew on each call, so an index is valid only
 * for the rows of that moment.
 */
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Core/Log.hpp"

#include <algorithm>
#include <set>

namespace corvane::AXLogicProElements {

using LookupSupport::isMissing;
using Status = AXHelpers::AXStatusError;

// ---------------------------------------------------------------------------------------------
// Chooser guard and candidate walks

bool passesChooserTitleGuard(const AXElement& window, const Runtime& runtime) {
    // A window whose title contains chooser wording passes only if it also has a non-empty
    // document; other windows pass without that read. A missing title is treated as empty text.
    std::string title = TextRules::lowercased(AXHelpers::readStringAttribute(window, "AXTitle", runtime.ax).value_or(""));
    for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels()) {
        if (form.empty() || !TextRules::containsIgnoringCase(title, form)) continue;
        // The first form found in the title decides the answer, so the document is read at most
        // once.
        auto document = documentText(readWindowDocument(window, runtime));
        return document && !document->empty();
    }
    return true;
}

namespace {

// Roles that may appear by name in the log line of walkStrict. Others are logged as unclassified,
// which keeps unexpected text out of the log.
const std::set<std::string>& diagnosticRoles() {
    static const std::set<std::string> roles{
        "AXWindow",  "AXGroup",       "AXList",   "AXScrollArea",  "AXLayoutItem", "AXOutline",  "AXTable",
        "AXTextField", "AXStaticText", "AXButton", "AXPopUpButton", "AXSlider",     "AXCheckBox", "AXRadioButton",
        "AXMenu",    "AXMenuItem",    "AXImage",  "AXToolbar",     "AXUnknown"};
    return roles;
}

// Carries one strict walk. Once failed is set, stage and status describe the failure that stopped
// it, and the candidates gathered so far are incomplete and must not be used.
struct WalkState {
    TrackHeaderCandidates candidates;
    bool failed = false;
    std::string stage = "track_header_candidate";
    std::string status = "unreadable";
};

// Joins child positions with dots, so {0, 3, 1} becomes 0.3.1. The root has an empty path and
// gives empty text.
std::string joinPath(const std::vector<int>& path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i) out += '.';
        out += std::to_string(path[i]);
    }
    return out;
}

// An outer optional without a value means no batch was made, so the attribute is read here. If a
// batch was made, its failed or empty value counts as no match and is not read again.
bool identifierIs(const AXElement& element, const char* wanted, const AXHelpers::Runtime& ax,
                  const std::optional<AXHelpers::ValueResult>& batched) {
    if (batched) {
        if (!*batched || !**batched) return false;
        return (**batched)->string() == std::optional<std::string>(wanted);
    }
    auto id = AXHelpers::readStringAttributeResult(element, "AXIdentifier", ax);
    return id && *id == std::optional<std::string>(wanted);
}

// Puts an element into at most one bucket by its role. The walks call this on a parent before its
// children, so the front of a bucket is the first one met in that order. An identifier that cannot
// be read just leaves the element out.
void classify(const AXElement& element, const std::string& role, const AXHelpers::Runtime& ax,
              const std::optional<AXHelpers::ValueResult>& batchedIdentifier, TrackHeaderCandidates& c) {
    if (role == "AXList") {
        if (identifierIs(element, "Track Headers", ax, batchedIdentifier)) c.lists.push_back(element);
    } else if (role == "AXScrollArea") {
        if (identifierIs(element, "Tracks", ax, batchedIdentifier)) c.scrollAreas.push_back(element);
    } else if (role == "AXGroup") {
        if (isTrackHeadersGroup(element, ax)) c.groups.push_back(element);
    } else if (role == "AXOutline" || role == "AXTable") {
        c.outlinesAndTables.push_back(element);
    }
}

// Visits an element before its children, with depthRemaining counting the levels still allowed
// below it. A failure is stored in state, and the callers up the recursion test it after each
// child and unwind at once.
void walkStrict(const AXElement& element, int depthRemaining, const std::vector<int>& path, WalkState& state,
                const AXHelpers::Runtime& ax, const ExposurePtr& exposure) {
    if (state.failed) return;
    std::optional<AXHelpers::ValueResult> batchedIdentifier;
    std::optional<AXHelpers::ValueResult> batchedChildren;
    AXHelpers::Result<std::optional<std::string>> role = std::optional<std::string>{};
    // Fetches the three attributes in one call where the runtime offers it. The identifier and
    // children are kept for classify and the descent, so neither is read a second time here.
    if (ax.attributeValuesResult) {
        AXHelpers::FirstErrorSlot slot;
        auto values = AXHelpers::readAttributeValues(element, {"AXRole", "AXIdentifier", "AXChildren"}, ax, slot);
        // A reply of the wrong length cannot be matched to the names asked for. Replacing it with
        // three errors keeps the indexing below in range and turns the reply into a failed role
        // read.
        if (values.size() != 3) values.assign(3, std::unexpected(Status::status(AXHelpers::kCannotComplete)));
        if (!values[0]) role = std::unexpected(values[0].error());
        else if (*values[0]) role = (*values[0])->string();
        batchedIdentifier = values[1];
        batchedChildren = values[2];
    } else {
        role = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
    }
    std::string label;
    bool absentRole = false;
    if (!role) {
        if (!isMissing(role.error())) {
            state.failed = true;
            state.stage = "track_header_candidate_role";
            state.status = role.error().code();
            if (exposure) exposure->observeRole(element, std::nullopt);
            return;
        }
        // An element without a role is not a failure. It is not classified, but its children are
        // still walked.
        absentRole = true;
    } else if (!*role) {
        absentRole = true;
    }
    std::optional<std::string> stageOverride;
    if (absentRole) {
        if (exposure) exposure->observeRole(element, std::nullopt);
        label = "absent";
    } else {
        const std::string& r = **role;
        if (exposure) exposure->observeRole(element, r);
        // Text fields are leaves for this walk: they are neither classified nor descended into, so
        // a failing child read below one cannot spoil the result.
        if (r == "AXTextField") return;
        label = diagnosticRoles().count(r) ? r : "unclassified";
        // Child failures inside menus get stage names of their own, so the caller can tell them
        // from failures in the rest of the tree.
        if (r == "AXMenu") stageOverride = "track_header_menu_children";
        if (r == "AXMenuItem") stageOverride = "track_header_menu_item_children";
        classify(element, r, ax, batchedIdentifier, state.candidates);
    }
    // Tested before the children are looked at, so at the depth limit even a batched child error
    // is ignored.
    if (depthRemaining < 1) return;
    AXHelpers::Result<std::vector<AXElement>> kids = std::vector<AXElement>{};
    if (batchedChildren) {
        if (!*batchedChildren) kids = std::unexpected(batchedChildren->error());
        else kids = AXHelpers::validatedElementArray(0, **batchedChildren);
    } else {
        kids = AXHelpers::readChildrenResult(element, ax);
    }
    if (!kids) {
        // No children attribute means a leaf, which ends this branch but not the walk.
        if (isMissing(kids.error())) return;
        state.failed = true;
        state.stage = stageOverride.value_or("track_header_candidate_children");
        state.status = kids.error().code();
        Log::info("verified Track Headers child read refused: role=" + label + ", path=" + joinPath(path) +
                      ", status=" + state.status,
                  Log::Subsystem::ax);
        return;
    }
    if (exposure) exposure->observeChildren(element, *kids);
    for (size_t i = 0; i < kids->size(); ++i) {
        // Every child gets its own copy of the path, so one sibling's position does not leak into
        // the next. The second child of the root's first child is logged as 0.1.
        auto childPath = path;
        childPath.push_back(static_cast<int>(i));
        walkStrict((*kids)[i], depthRemaining - 1, childPath, state, ax, exposure);
        if (state.failed) return;
    }
}

// Each child's role with status; nothing when a role read fails other than missing.
std::optional<std::vector<AXElement>> layoutItemsAmong(const std::vector<AXElement>& children,
                                                       const AXHelpers::Runtime& ax, bool& anyLayoutItem) {
    std::vector<AXElement> kept;
    // Cleared first, so an early return on an unreadable role leaves it false rather than holding
    // an old value.
    anyLayoutItem = false;
    for (const auto& child : children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) {
            // A child without a role cannot be shown to be a layout item, so it is dropped without
            // failing the read.
            if (isMissing(role.error())) continue;
            return std::nullopt;
        }
        if (*role == std::optional<std::string>("AXLayoutItem")) kept.push_back(child);
    }
    anyLayoutItem = !kept.empty();
    return kept;
}

}  // namespace

TrackHeaderCandidatesRead readTrackHeaderCandidates(const AXElement& root, int depth, const AXHelpers::Runtime& ax,
                                                    const ExposurePtr& exposure) {
    // One look: the group test reads roles of children the walk reads again when it reaches them.
    AXHelpers::MemoizedReads look(ax);
    WalkState state;
    walkStrict(root, depth, {}, state, look.runtime(), exposure);
    // Candidates found before the failure are discarded, because a later, unseen one could have
    // changed the choice.
    if (state.failed) return {std::nullopt, state.stage, state.status};
    return {state.candidates, {}, {}};
}

// Differs from walkStrict in that a failed role read is handled like a missing one and the descent
// goes on. It also goes into text fields. The caller gets no sign that parts of the tree were
// unread.
void walkTrackHeaderCandidatesTolerant(const AXElement& element, int depthRemaining, const AXHelpers::Runtime& ax,
                                       const ExposurePtr& exposure, TrackHeaderCandidates& candidates) {
    auto role = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
    if (!role || !*role) {
        if (exposure) exposure->observeRole(element, std::nullopt);
    } else {
        if (exposure) exposure->observeRole(element, **role);
        classify(element, **role, ax, std::nullopt, candidates);
    }
    if (depthRemaining < 1) return;
    auto kids = AXHelpers::readChildrenResult(element, ax);
    // Ends this branch alone; siblings are still visited by the caller's loop.
    if (!kids) return;
    if (exposure) exposure->observeChildren(element, *kids);
    for (const auto& child : *kids) walkTrackHeaderCandidatesTolerant(child, depthRemaining - 1, ax, exposure, candidates);
}

// Gives the complete set of descendants or nothing, never a cut-off list. With depth 3, three
// levels can be returned, and an element at the third level that has children makes the whole
// answer empty.
std::optional<std::vector<AXElement>> descendantsToDepth(const AXElement& element, int depth,
                                                         const AXHelpers::Runtime& ax) {
    auto kids = AXHelpers::readChildrenResult(element, ax);
    if (!kids) {
        if (isMissing(kids.error())) return std::vector<AXElement>{};
        return std::nullopt;
    }
    // At the limit the children are still read, to find out whether the tree really ends here.
    if (depth < 1) {
        if (kids->empty()) return std::vector<AXElement>{};
        return std::nullopt;
    }
    std::vector<AXElement> out;
    for (const auto& child : *kids) {
        auto below = descendantsToDepth(child, depth - 1, ax);
        if (!below) return std::nullopt;
        // A parent goes in ahead of its own descendants, which keeps the result in tree order.
        out.push_back(child);
        out.insert(out.end(), below->begin(), below->end());
    }
    return out;
}

// Prefers children with role AXLayoutItem and falls back to all the children if there are none.
// Two layout items and a button give two rows; three plain groups give three rows.
TrackHeaderRowsRead layoutItemChildren(const AXElement& container, const AXHelpers::Runtime& ax) {
    TrackHeaderRowsRead unreadable{TrackHeaderRowsRead::Kind::rowsUnreadable, {}};
    auto kids = LookupSupport::childrenPreferringClosure(container, ax);
    if (!kids) return unreadable;
    bool any = false;
    if (!kids->empty()) {
        auto kept = layoutItemsAmong(*kids, ax, any);
        if (!kept) return unreadable;
        return {TrackHeaderRowsRead::Kind::rows, any ? *kept : *kids};
    }
    // Reached when the container shows no direct children. The deeper search has no fallback:
    // finding no layout items gives a successful read with zero rows, which differs from
    // unreadable.
    auto below = descendantsToDepth(container, 3, ax);
    if (!below) return unreadable;
    auto kept = layoutItemsAmong(*below, ax, any);
    if (!kept) return unreadable;
    return {TrackHeaderRowsRead::Kind::rows, *kept};
}

// The first non-empty rank decides, and its first element is used even if there are several. If
// that container's rows are unreadable the answer is unreadable; lower ranks are not tried
// instead.
TrackHeaderRowsRead trackHeaderRows(const std::vector<AXElement>& lists, const std::vector<AXElement>& scrollAreas,
                                    const std::vector<AXElement>& groups,
                                    const std::vector<AXElement>& outlinesAndTables, const AXHelpers::Runtime& ax) {
    if (!lists.empty()) return layoutItemChildren(lists.front(), ax);
    if (!scrollAreas.empty()) return layoutItemChildren(scrollAreas.front(), ax);
    if (!groups.empty()) return layoutItemChildren(groups.front(), ax);
    // Outlines and tables also serve other purposes than headers, so one counts only if it has a
    // direct layout item child. Those that cannot be read are passed over.
    for (const auto& container : outlinesAndTables) {
        auto kids = LookupSupport::childrenPreferringClosure(container, ax);
        if (!kids || kids->empty()) continue;
        bool any = false;
        auto kept = layoutItemsAmong(*kids, ax, any);
        if (!kept || !any) continue;
        return layoutItemChildren(container, ax);
    }
    return {TrackHeaderRowsRead::Kind::noContainer, {}};
}

// Stricter than trackHeaderRows: the highest rank present must hold exactly one candidate with
// readable rows, and outlines and tables are not accepted.
std::optional<AXElement> findTrackHeaderContainer(const AXElement& root, const Runtime& runtime,
                                                  const ExposurePtr& exposure) {
    auto read = readTrackHeaderCandidates(root, kTrackHeaderWalkDepth, runtime.ax, exposure);
    if (!read.complete()) return std::nullopt;
    const auto& c = *read.candidates;
    // Picks the rank before counting, so two lists next to a single scroll area give nothing
    // rather than falling back to the scroll area.
    const auto& picked = !c.lists.empty() ? c.lists : !c.scrollAreas.empty() ? c.scrollAreas : c.groups;
    if (picked.size() != 1) return std::nullopt;
    auto rows = layoutItemChildren(picked.front(), runtime.ax);
    if (!rows.hasRows()) return std::nullopt;
    // Reported only after the container has been accepted, so a rejected one leaves no header list
    // with the observer.
    if (exposure) exposure->observeHeaderList(rows.rows);
    return picked.front();
}

// A window refused by the title guard gives noContainer, the same answer as a window without
// headers. The guard comes first so that such a window is not walked.
TrackHeaderRowsRead readTrackHeaderRowsTolerant(const AXElement& window, const Runtime& runtime,
                                                const ExposurePtr& exposure) {
    if (!passesChooserTitleGuard(window, runtime)) return {TrackHeaderRowsRead::Kind::noContainer, {}};
    // One look: each element's role and children in one read, and the rows read from what the walk read.
    AXHelpers::MemoizedReads look(runtime.ax);
    TrackHeaderCandidates c;
    walkTrackHeaderCandidatesTolerant(window, kTrackHeaderWalkDepth, look.runtime(), exposure, c);
    return trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, look.runtime());
}

// Keeps an incomplete walk apart from a finished walk that found no container. The latter returns
// the default-built result, as does a window refused by the title guard.
VerifiedTrackHeaderRead readVerifiedTrackHeaders(const AXElement& window, const Runtime& runtime,
                                                 const ExposurePtr& exposure) {
    VerifiedTrackHeaderRead out;
    if (!passesChooserTitleGuard(window, runtime)) return out;
    auto read = readTrackHeaderCandidates(window, kTrackHeaderWalkDepth, runtime.ax, exposure);
    if (!read.complete()) {
        out.kind = VerifiedTrackHeaderRead::Kind::unreadable;
        out.stage = read.stage;
        out.status = read.status;
        return out;
    }
    const auto& c = *read.candidates;
    auto rows = trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    switch (rows.kind) {
    case TrackHeaderRowsRead::Kind::noContainer: return out;
    // The walk finished but the chosen container's rows did not read, so it gets a stage of its
    // own instead of one from the walk.
    case TrackHeaderRowsRead::Kind::rowsUnreadable:
        out.kind = VerifiedTrackHeaderRead::Kind::unreadable;
        out.stage = "track_header_rows";
        out.status = "unreadable";
        return out;
    case TrackHeaderRowsRead::Kind::rows:
        out.kind = VerifiedTrackHeaderRead::Kind::read;
        out.rows = rows.rows;
        return out;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Rail, rows, ancestry, disclosure

std::optional<AXElement> findTrackHeaderRail(const Runtime& runtime) {
    // Applies the ranking by separate searches of the main window, each finished before the next
    // starts. An identified list therefore wins over a scroll area that comes earlier in the tree.
    auto window = findMainWindow(runtime);
    if (!window) return std::nullopt;
    if (!passesChooserTitleGuard(*window, runtime)) return std::nullopt;
    const auto& ax = runtime.ax;
    if (auto list = AXHelpers::findFirstDescendant(*window, {"AXList", std::nullopt, "Track Headers"}, 10, ax))
        return list;
    if (auto area = AXHelpers::findFirstDescendant(*window, {"AXScrollArea", std::nullopt, "Tracks"}, 10, ax))
        return area;
    for (const auto& group : LookupSupport::descendantsByRole(*window, std::string("AXGroup"), 8, ax))
        if (isTrackHeadersGroup(group, ax)) return group;
    auto outlines = LookupSupport::descendantsByRole(*window, std::string("AXOutline"), 8, ax);
    auto tables = LookupSupport::descendantsByRole(*window, std::string("AXTable"), 8, ax);
    // Tables are appended behind the outlines, so an outline with layout items wins wherever the
    // two sit in the window.
    outlines.insert(outlines.end(), tables.begin(), tables.end());
    for (const auto& container : outlines)
        for (const auto& child : ax.children(container))
            if (AXHelpers::readStringAttribute(child, "AXRole", ax) == "AXLayoutItem") return container;
    return std::nullopt;
}

// The plain counterpart of layoutItemChildren, with the same preference for layout items over
// other children. Here no rail, an unread rail and an empty rail all give an empty vector.
std::vector<AXElement> layoutItemsOfContainer(const Runtime& runtime) {
    auto rail = findTrackHeaderRail(runtime);
    if (!rail) return {};
    const auto& ax = runtime.ax;
    auto kids = ax.children(*rail);
    if (!kids.empty()) {
        std::vector<AXElement> items;
        for (const auto& child : kids)
            if (AXHelpers::readStringAttribute(child, "AXRole", ax) == "AXLayoutItem") items.push_back(child);
        return items.empty() ? kids : items;
    }
    return LookupSupport::descendantsByRole(*rail, std::string("AXLayoutItem"), 3, ax);
}

// The index counts from zero in the order of layoutItemsOfContainer. With three rows, 0 to 2 are
// valid, and -1 or 3 gives nothing.
std::optional<AXElement> layoutItemAtIndex(int index, const Runtime& runtime) {
    auto rows = layoutItemsOfContainer(runtime);
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return std::nullopt;
    return rows[static_cast<size_t>(index)];
}

namespace {

// Looks one step up and does not search further, so the parent itself must have the role.
std::optional<AXElement> parentWithRole(const AXElement& element, const char* role, const AXHelpers::Runtime& ax) {
    auto parent = AXHelpers::readElementAttribute(element, "AXParent", ax);
    if (!parent) return std::nullopt;
    if (AXHelpers::readStringAttribute(*parent, "AXRole", ax) != std::optional<std::string>(role)) return std::nullopt;
    return parent;
}

// Checks a parent link from the other side, by looking for the child among the parent's children.
// kidsOut is filled before that test, so it holds the children even when the answer is false.
bool holdsOnce(const AXElement& parent, const AXElement& child, const AXHelpers::Runtime& ax,
               std::vector<AXElement>* kidsOut = nullptr) {
    auto kids = AXHelpers::readChildrenResult(parent, ax);
    if (!kids) return false;
    if (kidsOut) *kidsOut = *kids;
    return LookupSupport::containsOnce(*kids, child);
}

// Keeps the text before the first run of three spaces, so "Label   extra" is compared as "Label".
// A description that starts with three spaces is cut to nothing and does not match.
bool matchesHiddenTracksLabel(const std::string& description) {
    std::string cut = description;
    if (auto pos = cut.find("   "); pos != std::string::npos) cut = cut.substr(0, pos);
    std::string trimmed = TextRules::trim(cut);
    if (trimmed.empty()) return false;
    for (const auto& form : AXLocalePolicy::showHiddenTracksCheckbox().allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}

}  // namespace

// Proves that the headers belong to this window by following group, scroll area and two nested
// split groups upwards, confirming the links above the group from both sides. It then finds the
// hidden tracks check box beside them and returns it with its state. A step that cannot be
// confirmed gives an empty answer.
std::optional<HiddenTrackViewRead> verifyTrackHeaderAncestry(const std::vector<AXElement>& headers,
                                                             const AXElement& window, const Runtime& runtime,
                                                             const ExposurePtr& exposure) {
    const auto& ax = runtime.ax;
    if (headers.empty()) return std::nullopt;
    auto group = parentWithRole(headers.front(), "AXGroup", ax);
    if (!group) return std::nullopt;
    auto description = AXHelpers::readStringAttribute(*group, "AXDescription", ax);
    if (!AXLocalePolicy::trackHeaderRailLabel().matches(description, AXLocalePolicy::MatchMode::exact))
        return std::nullopt;
    auto groupKids = AXHelpers::readChildrenResult(*group, ax);
    if (!groupKids) return std::nullopt;
    if (exposure) exposure->observeHeaderList(*groupKids);
    // The headers must equal the group's children in number and order. This also covers the
    // headers whose parent was not read, since only the first one's parent link is followed.
    if (*groupKids != headers) return std::nullopt;
    auto scroll = parentWithRole(*group, "AXScrollArea", ax);
    if (!scroll || !holdsOnce(*scroll, *group, ax)) return std::nullopt;
    auto inner = parentWithRole(*scroll, "AXSplitGroup", ax);
    if (!inner || !holdsOnce(*inner, *scroll, ax)) return std::nullopt;
    auto outer = parentWithRole(*inner, "AXSplitGroup", ax);
    std::vector<AXElement> outerKids;
    if (!outer || !holdsOnce(*outer, *inner, ax, &outerKids)) return std::nullopt;

    // Climbs from the outer split group to the window, whatever lies between. The visited list
    // ends the climb if the parent links form a loop.
    AXElement current = *outer;
    std::vector<AXElement> visited{current};
    int steps = 0;
    while (!(current == window)) {
        auto parent = AXHelpers::readElementAttribute(current, "AXParent", ax);
        if (!parent) return std::nullopt;
        ++steps;
        if (std::find(visited.begin(), visited.end(), *parent) != visited.end()) return std::nullopt;
        if (!holdsOnce(*parent, current, ax)) return std::nullopt;
        visited.push_back(*parent);
        current = *parent;
        // Bounds the climb at 32 steps. The test after the loop still accepts a window reached on
        // exactly the last step.
        if (steps >= 32) break;
    }
    if (!(current == window)) return std::nullopt;

    // Looks at a fixed shape beside the inner split group: a sibling split group, its groups, and
    // their direct check boxes. Other roles are skipped.
    std::vector<AXElement> collected;
    for (const auto& sibling : outerKids) {
        if (sibling == *inner) continue;
        auto role = AXHelpers::readStringAttribute(sibling, "AXRole", ax);
        // A role that cannot be read ends the check instead of being skipped, because that element
        // might hold a second matching box.
        if (!role) return std::nullopt;
        if (*role != "AXSplitGroup") continue;
        auto groups = AXHelpers::readChildrenResult(sibling, ax);
        if (!groups) return std::nullopt;
        for (const auto& g : *groups) {
            auto gRole = AXHelpers::readStringAttribute(g, "AXRole", ax);
            if (!gRole) return std::nullopt;
            if (*gRole != "AXGroup") continue;
            auto boxes = AXHelpers::readChildrenResult(g, ax);
            if (!boxes) return std::nullopt;
            for (const auto& box : *boxes) {
                auto bRole = AXHelpers::readStringAttribute(box, "AXRole", ax);
                if (!bRole) return std::nullopt;
                if (*bRole != "AXCheckBox") continue;
                auto d = AXHelpers::readStringAttributeResult(box, "AXDescription", ax);
                if (!d || !*d) return std::nullopt;
                if (matchesHiddenTracksLabel(**d)) collected.push_back(box);
            }
        }
    }
    // With none or several there is no telling which box governs this view, so the answer is
    // empty.
    if (collected.size() != 1) return std::nullopt;
    // Confirms from the box's own window link that it belongs to the window being checked. A
    // missing link fails the comparison as well.
    if (AXHelpers::readElementAttribute(collected.front(), "AXWindow", ax) != std::optional<AXElement>(window))
        return std::nullopt;
    auto value = AXHelpers::readNumberAttributeResult(collected.front(), "AXValue", ax);
    if (!value || !*value) return std::nullopt;
    // The result is a plain bool, so a value such as 2 for a mixed state is refused rather than
    // squeezed into on or off.
    if (**value != 0.0 && **value != 1.0) return std::nullopt;
    return HiddenTrackViewRead{collected.front(), **value == 1.0};
}

// Uses the first disclosure triangle among the direct children. A child with an unread role does
// not stop the search, but it does change what finding no triangle means.
DisclosurePair readDisclosureExpanded(const AXElement& header, const AXHelpers::Runtime& ax,
                                      const DisclosureObserver& observer) {
    auto kids = AXHelpers::readChildrenResult(header, ax);
    if (!kids) return {};
    bool incomplete = false;
    std::optional<AXElement> triangle;
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) {
            incomplete = true;
            continue;
        }
        if (**role == "AXDisclosureTriangle") {
            triangle = child;
            break;
        }
    }
    // Called before the triangle's value is read, and also when no triangle was found, so an
    // observer must handle an empty second argument.
    if (observer) observer(*kids, triangle);
    // Absence is claimed only if the role of each child was read. With an unread one the default
    // pair is returned, because that child might have been the triangle.
    if (!triangle) return incomplete ? DisclosurePair{} : DisclosurePair{false, std::nullopt};
    auto value = AXHelpers::readNumberAttributeResult(*triangle, "AXValue", ax);
    if (value && *value) {
        if (**value == 0.0) return {true, true};
        if (**value == 1.0) return {true, false};
    }
    return {true, std::nullopt};
}

// Stricter than readDisclosureExpanded: one unread child role makes the answer empty, and the
// triangle must be the only one and the same element the caller expects. The value is passed on as
// 0 or 1 without interpretation.
std::optional<int> readDisclosureTriangleValue(const AXElement& header, const AXElement& expectedDisclosure,
                                               const Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto kids = LookupSupport::childrenPreferringClosure(header, ax);
    if (!kids) return std::nullopt;
    std::vector<AXElement> triangles;
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) return std::nullopt;
        if (**role == "AXDisclosureTriangle") triangles.push_back(child);
    }
    // Comparing with the expected element catches a header that was rebuilt or reused since the
    // caller first read it.
    if (triangles.size() != 1 || !(triangles.front() == expectedDisclosure)) return std::nullopt;
    auto value = AXHelpers::readNumberAttributeResult(triangles.front(), "AXValue", ax);
    if (!value || !*value) return std::nullopt;
    if (**value == 0.0) return 0;
    if (**value == 1.0) return 1;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Header controls

SemanticSelector headerButtonSelector(const std::vector<std::string>& labelForms) {
    return SemanticSelector::trackHeaderToggle(labelForms);
}

std::vector<AXElement> resolveHeaderButtonSelector(const std::vector<AXElement>& candidates,
                                                   const std::vector<std::string>& labelForms,
                                                   const AXHelpers::Runtime& ax) {
    // Each candidate is resolved alone, so two matching check boxes never make it ambiguous.
    SemanticSelector selector = headerButtonSelector(labelForms);
    std::vector<AXElement> out;
    for (const auto& c : candidates) {
        // The list passed in has one entry, so position 0 is the only position that can mean this
        // candidate was chosen.
        auto resolution = selector.resolve({ResolvableCandidate::read(c, {}, ax)}, "any");
        if (resolution.kind == SelectorResolution::Kind::resolved && resolution.positions == std::vector<std::size_t>{0})
            out.push_back(c);
    }
    return out;
}

// Tries three ways in order: check boxes accepted by the label selector, buttons whose description
// starts with a label, and last a button with the given title. The first hit wins, so a matching
// check box hides a matching button.
std::optional<AXElement> findHeaderButton(const AXElement& header, const std::vector<std::string>& labelForms,
                                          const std::string& buttonTitle, const AXHelpers::Runtime& ax,
                                          const ExposurePtr& exposure) {
    auto roles = AXTrackBinding::roleObserver(exposure);
    auto kids = AXTrackBinding::childrenObserver(exposure);
    auto boxes = LookupSupport::descendantsByRole(header, std::string("AXCheckBox"), 4, ax, roles, kids);
    auto accepted = resolveHeaderButtonSelector(boxes, labelForms, ax);
    if (!accepted.empty()) return accepted.front();
    // Label order outranks tree order here: a button matching the first form wins over an earlier
    // button matching the second. The prefix test lets a description carry more text after the
    // label.
    for (const auto& form : labelForms) {
        for (const auto& button : LookupSupport::descendantsByRole(header, std::string("AXButton"), 4, ax, roles, kids)) {
            auto d = AXHelpers::readStringAttribute(button, "AXDescription", ax);
            if (d && d->rfind(form, 0) == 0) return button;
        }
    }
    return AXHelpers::findFirstDescendant(header, {"AXButton", buttonTitle, std::nullopt}, 10, ax, roles, kids);
}

namespace {
// Resolves the row from a fresh lookup and then searches inside that header alone, so a toggle of
// a neighbouring track cannot be returned.
std::optional<AXElement> headerToggleAt(int index, const Runtime& runtime, const AXLocalePolicy::LabelSet& set,
                                        const char* title) {
    auto rows = layoutItemsOfContainer(runtime);
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return std::nullopt;
    return findHeaderButton(rows[static_cast<size_t>(index)], set.allLabels(), title, runtime.ax);
}
}  // namespace

std::optional<AXElement> findTrackMuteButton(int index, const Runtime& runtime) {
    // The letter is the button title used as the last resort of findHeaderButton; the localised
    // labels are tried before it.
    return headerToggleAt(index, runtime, AXLocalePolicy::trackMuteButtonLabel(), "M");
}
std::optional<AXElement> findTrackSoloButton(int index, const Runtime& runtime) {
    return headerToggleAt(index, runtime, AXLocalePolicy::trackSoloButtonLabel(), "S");
}
std::optional<AXElement> findTrackArmButton(int index, const Runtime& runtime) {
    return headerToggleAt(index, runtime, AXLocalePolicy::trackRecordEnableCheckboxLabel(), "R");
}

// Tries several ways to select a header, from the rail's selection down to pressing a child, and
// stops at the first one accepted. True means that a write or press was accepted; the selection is
// not read back. Without expectedHeader, whatever row stands at the index is selected.
bool selectTrackHeaderAtIndex(int index, const Runtime& runtime, const std::optional<AXElement>& expectedHeader,
                              const std::function<bool()>& mayContinue, const std::function<void()>& beforeWrite) {
    const auto& ax = runtime.ax;
    auto rows = layoutItemsOfContainer(runtime);
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return false;
    AXElement header = rows[static_cast<size_t>(index)];
    if (expectedHeader && !(header == *expectedHeader)) return false;
    // Runs before each write. It looks the rows up again because an earlier attempt or a change in
    // the project may have moved them. A refusal ends the whole function rather than moving on to
    // the next way.
    auto guard = [&]() -> bool {
        if (mayContinue && !mayContinue()) return false;
        if (expectedHeader) {
            auto fresh = layoutItemsOfContainer(runtime);
            if (static_cast<size_t>(index) >= fresh.size() || !(fresh[static_cast<size_t>(index)] == *expectedHeader))
                return false;
            // Asked a second time because the fresh row lookup takes time, during which permission
            // to go on may have been withdrawn.
            if (mayContinue && !mayContinue()) return false;
        }
        // Comes last, right before the write. It can run several times in one call, since each
        // attempt that passes the guard triggers it again.
        if (beforeWrite) beforeWrite();
        return true;
    };
    if (auto rail = findTrackHeaderRail(runtime)) {
        if (!guard()) return false;
        if (ax.setAttributeValue(*rail, "AXSelectedChildren", AXValue::elements({header}))) return true;
    }
    // Needs a definite yes; an unset closure or an unknown answer skips this way and goes on to
    // the press.
    if (ax.attributeIsSettable && ax.attributeIsSettable(header, "AXSelected") == std::optional<bool>(true)) {
        if (!guard()) return false;
        if (ax.setAttributeValue(header, "AXSelected", AXValue(true))) return true;
    }
    if (!guard()) return false;
    if (ax.performAction(header, "AXPress")) return true;
    // The last resort is to press a radio button or text field directly inside the header.
    // Children with other roles or without a readable role are left alone.
    for (const auto& child : ax.children(header)) {
        auto role = AXHelpers::readStringAttribute(child, "AXRole", ax);
        if (role != "AXRadioButton" && role != "AXTextField") continue;
        if (!guard()) return false;
        if (ax.performAction(child, "AXPress")) return true;
    }
    return false;
}

// Takes the first slider whose description contains one of the labels. Empty labels are skipped,
// because empty text is contained in every description and would match the first slider met.
std::optional<AXElement> findHorizontalZoomSlider(const Runtime& runtime) {
    auto window = findMainWindow(runtime);
    if (!window) return std::nullopt;
    auto forms = AXLocalePolicy::horizontalZoomSlider().allLabels();
    for (const auto& slider : LookupSupport::descendantsByRole(*window, std::string("AXSlider"), 16, runtime.ax)) {
        auto d = AXHelpers::readStringAttribute(slider, "AXDescription", runtime.ax).value_or("");
        for (const auto& form : forms)
            if (!form.empty() && TextRules::contains(d, form)) return slider;
    }
    return std::nullopt;
}

// A single text field is preferred, and several are refused because nothing says which one is
// meant. Static text is searched only when there is no text field, and there the first one found
// is enough.
std::optional<AXElement> findTextFieldOrStaticText(const AXElement& element, const Runtime& runtime) {
    auto fields = LookupSupport::descendantsByRole(element, std::string("AXTextField"), 4, runtime.ax);
    if (fields.size() == 1) return fields.front();
    if (fields.size() > 1) return std::nullopt;
    return AXHelpers::findFirstDescendant(element, {"AXStaticText", std::nullopt, std::nullopt}, 4, runtime.ax);
}

}  // namespace corvane::AXLogicProElements
