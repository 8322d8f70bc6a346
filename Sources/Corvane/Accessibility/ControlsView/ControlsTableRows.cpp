/*
 * Walks the accessibility tree from a search root to a single table, then through its rows and
 * cells to their labels and the controls beside them. controlsTableRows binds a parameter label to
 * the controls of one row, and uniqueRowCheckbox narrows that to a lone control and its role.
 * controlsTableEvidence uses the same helpers to decide whether a table looks like the Controls
 * view at all. An attribute with nothing there counts as absent; other read errors end a binding,
 * while the evidence path turns them into an unconfirmed answer or moves on to the next row.
 * Nothing is cached, so each call reads the tree afresh.
 */
#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"

#include <algorithm>
#include <array>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

namespace H = AXHelpers;
using H::AXStatusError;
using H::Result;

namespace {

// Roles that count as controls when a cell is searched. A slider's value indicator is listed too,
// so one parameter can yield several candidates, and callers that need a single control must check
// the count.
constexpr std::array<std::string_view, 11> kCandidateRoles = {
    "AXCheckBox", "AXSlider",        "AXPopUpButton",  "AXRadioButton", "AXButton",    "AXMenuButton",
    "AXTextField", "AXComboBox", "AXIncrementor", "AXValueIndicator", "AXScrollBar"};

// A role read: absent for no value or an unsupported attribute, the failure otherwise.
Result<std::optional<std::string>> roleOf(const AXElement& e, const H::Runtime& ax) {
    auto r = H::readStringAttributeResult(e, "AXRole", ax);
    if (!r && r.error().isNothingThere()) return std::optional<std::string>{};
    return r;
}

// Depth-first walk that appends matches in tree order, parents before children. It goes on below a
// match, so controls nested inside another control are collected as well. The role is passed in
// because childrenWithRoles has already read it. On failure, out may hold a partial list.
Result<void> collectCandidates(const AXElement& e, const std::optional<std::string>& role, int budget,
                               const H::Runtime& ax, std::vector<AXElement>& out) {
    if (budget <= 0) return {};
    if (isCandidateControlRole(role)) out.push_back(e);
    auto children = childrenWithRoles(e, ax);
    if (!children) return std::unexpected(children.error());
    for (const auto& [child, childRole] : *children) {
        auto r = collectCandidates(child, childRole, budget - 1, ax, out);
        if (!r) return r;
    }
    return {};
}

} // namespace

// For example, " Mix : " becomes "Mix :", then "Mix " without the colon, then "mix". Just one
// colon goes, so "Gain::" becomes "gain:", and a lone ":" becomes empty. Both the wanted label and
// the table's labels must pass through here, or they would not compare equal.
std::string normalizedRowLabel(std::string_view text) {
    std::string t = TextRules::trim(text);
    if (!t.empty() && t.back() == ':') t = TextRules::trim(std::string_view(t).substr(0, t.size() - 1));
    return TextRules::lowercased(t);
}

bool isCandidateControlRole(const std::optional<std::string>& role) {
    return role && std::find(kCandidateRoles.begin(), kCandidateRoles.end(), *role) != kCandidateRoles.end();
}

// An element without children gives an empty list, not an error. One child whose role read fails
// makes the whole call fail, so callers never work from a list with an unnoticed gap; a child
// without a role stays in the list with an empty one.
Result<std::vector<ChildWithRole>> childrenWithRoles(const AXElement& element, const H::Runtime& ax) {
    std::vector<AXElement> children;
    auto read = H::readChildrenResult(element, ax);
    if (read) children = std::move(*read);
    else if (!read.error().isNothingThere()) return std::unexpected(read.error());
    std::vector<ChildWithRole> out;
    for (const auto& c : children) {
        auto role = roleOf(c, ax);
        if (!role) return std::unexpected(role.error());
        out.emplace_back(c, *role);
    }
    return out;
}

Result<std::vector<AXElement>> rowCells(const AXElement& row, const H::Runtime& ax) {
    auto children = childrenWithRoles(row, ax);
    if (!children) return std::unexpected(children.error());
    std::vector<AXElement> out;
    for (const auto& [c, role] : *children)
        if (role == "AXCell") out.push_back(c);
    return out;
}

Result<std::vector<AXElement>> tableRows(const AXElement& table, const H::Runtime& ax) {
    auto read = H::readElementArrayAttributeResult(table, "AXRows", ax);
    // The fallback covers a missing attribute only. An AXRows list that is present but empty is
    // returned as no rows, and other errors are passed on below.
    const bool fallBack = (!read && read.error().isNothingThere()) ||
                          (read && read->kind == H::ElementArrayRead::Kind::noValue);
    if (fallBack) {
        auto children = childrenWithRoles(table, ax);
        if (!children) return std::unexpected(children.error());
        std::vector<AXElement> rows;
        for (const auto& [c, role] : *children)
            if (role == "AXRow") rows.push_back(c);
        return rows;
    }
    if (!read) return std::unexpected(read.error());
    if (read->kind == H::ElementArrayRead::Kind::notAnArray) return std::unexpected(AXStatusError::malformedAttribute());
    std::vector<AXElement> rows;
    for (const auto& item : read->items) {
        auto e = item.element();
        // One item that is not an element rejects the whole list, since skipping it could hide the
        // row being looked for.
        if (!e) return std::unexpected(AXStatusError::malformedAttribute());
        rows.push_back(*e);
    }
    return rows;
}

// Looks at the direct AXStaticText children of each cell. Text that is missing, not a string or
// empty after normalising gives no label, so callers can read an empty result as a row without a
// label. Each label keeps its cell, which is where candidateControls later searches.
Result<std::vector<RowLabel>> rowLabels(const std::vector<AXElement>& cells, const H::Runtime& ax) {
    std::vector<RowLabel> out;
    for (const auto& cell : cells) {
        auto children = childrenWithRoles(cell, ax);
        if (!children) return std::unexpected(children.error());
        for (const auto& [child, role] : *children) {
            if (role != "AXStaticText") continue;
            auto value = H::readAttributeResult(child, "AXValue", ax);
            std::string text;
            if (!value) {
                if (!value.error().isNothingThere()) return std::unexpected(value.error());
            } else if (*value) {
                text = (*value)->string().value_or("");
            }
            std::string normalised = normalizedRowLabel(text);
            if (!normalised.empty()) out.push_back({cell, child, std::move(normalised)});
        }
    }
    return out;
}

Result<std::vector<AXElement>> candidateControls(const AXElement& label, const AXElement& cell, const H::Runtime& ax) {
    auto children = childrenWithRoles(cell, ax);
    if (!children) return std::unexpected(children.error());
    std::vector<AXElement> out;
    for (const auto& [child, role] : *children) {
        if (child == label) continue;
        // The budget of 5 covers this child and four levels beneath it; anything deeper in the
        // cell is not seen.
        auto r = collectCandidates(child, role, 5, ax, out);
        if (!r) return std::unexpected(r.error());
    }
    return out;
}

// A witness is an AXRow with exactly one cell, exactly one label in it and at least one candidate
// control beside that label. It checks the shape alone, so no parameter name is needed.
Result<bool> isWitnessRow(const AXElement& row, const H::Runtime& ax) {
    auto role = roleOf(row, ax);
    if (!role) return std::unexpected(role.error());
    if (*role != "AXRow") return false;
    auto cells = rowCells(row, ax);
    if (!cells) return std::unexpected(cells.error());
    if (cells->size() != 1) return false;
    auto labels = rowLabels(*cells, ax);
    if (!labels) return std::unexpected(labels.error());
    if (labels->size() != 1) return false;
    auto controls = candidateControls(labels->front().element, labels->front().cell, ax);
    if (!controls) return std::unexpected(controls.error());
    return !controls->empty();
}

Result<std::vector<AXElement>> tablesBelow(const AXElement& root, const H::Runtime& ax) {
    std::vector<AXElement> tables;
    // An error during the walk discards the tables found so far, because a partial count could
    // make two tables look like one.
    auto walk = H::collectDescendantsWithStatus(root, H::WalkFilter{.role = std::string("AXTable")}, 8, ax, false, {},
                                                {}, {}, tables);
    if (!walk) return std::unexpected(walk.error());
    return tables;
}

std::expected<std::vector<AXElement>, RowBindingFailure>
controlsTableRows(std::string_view label, const AXElement& searchRoot, const H::Runtime& ax) {
    using F = RowBindingFailure;
    auto tables = tablesBelow(searchRoot, ax);
    if (!tables) return std::unexpected(F::accessibilityReadFailed);
    if (tables->empty()) return std::unexpected(F::controlsViewTableNotFound);
    if (tables->size() > 1) return std::unexpected(F::controlsViewTableAmbiguous);
    auto rows = tableRows(tables->front(), ax);
    // Malformed data is told apart from a failed read here; the later reads in this function
    // report any error as a plain read failure.
    if (!rows)
        return std::unexpected(rows.error().source == AXStatusError::Source::malformedAttribute
                                   ? F::accessibilityReadMalformed
                                   : F::accessibilityReadFailed);
    if (rows->empty()) return std::unexpected(F::controlsViewTableNotFound);
    // A label that normalises to nothing cannot match, because rowLabels drops empty labels.
    const std::string wanted = normalizedRowLabel(label);
    std::vector<std::vector<AXElement>> matches;
    bool noLabel = false, severalLabels = false;
    for (const auto& row : *rows) {
        auto role = roleOf(row, ax);
        if (!role) return std::unexpected(F::accessibilityReadFailed);
        if (*role != "AXRow") continue;
        auto cells = rowCells(row, ax);
        if (!cells) return std::unexpected(F::accessibilityReadFailed);
        if (cells->empty()) continue;
        auto labels = rowLabels(*cells, ax);
        if (!labels) return std::unexpected(F::accessibilityReadFailed);
        if (labels->empty()) {
            noLabel = true;
            continue;
        }
        if (labels->size() > 1) {
            severalLabels = true;
            continue;
        }
        if (labels->front().value != wanted) continue;
        // Checked only after the label has matched, so an odd cell layout in some other row does
        // not block this parameter.
        if (cells->size() > 1) return std::unexpected(F::rowStructureInvalid);
        auto controls = candidateControls(labels->front().element, labels->front().cell, ax);
        if (!controls) return std::unexpected(F::accessibilityReadFailed);
        // An empty control list is still a match: the row was found, and the caller decides what a
        // lack of controls means.
        matches.push_back(std::move(*controls));
    }
    if (matches.size() == 1) return matches.front();
    // A row with several labels might have been the wanted one, so without a match the answer is
    // ambiguous, not absent. In the same way, a row without a label turns "not found" into "label
    // missing".
    if (matches.size() > 1 || severalLabels) return std::unexpected(F::rowLabelAmbiguous);
    return std::unexpected(noLabel ? F::rowLabelMissing : F::rowLabelNotFound);
}

std::expected<RowControl, RowBindingFailure> uniqueRowCheckbox(std::string_view label, const AXElement& searchRoot,
                                                               const H::Runtime& ax) {
    auto controls = controlsTableRows(label, searchRoot, ax);
    if (!controls) return std::unexpected(controls.error());
    if (controls->empty()) return std::unexpected(RowBindingFailure::controlMissing);
    if (controls->size() > 1) return std::unexpected(RowBindingFailure::controlAmbiguous);
    // The role is read again because controlsTableRows returns elements without their roles. A
    // role that has gone by now gives otherRole, not a failure.
    auto role = H::readStringAttributeResult(controls->front(), "AXRole", ax);
    if (!role) {
        if (role.error().isNothingThere()) return RowControl{};
        return std::unexpected(RowBindingFailure::accessibilityReadFailed);
    }
    // The element is handed out for a checkbox only; for the other kinds the caller learns the
    // kind but gets nothing to press.
    if (*role == "AXCheckBox") return RowControl{RowControl::Kind::checkBox, controls->front()};
    if (*role == "AXSlider") return RowControl{RowControl::Kind::slider, std::nullopt};
    if (*role == "AXPopUpButton") return RowControl{RowControl::Kind::popUpButton, std::nullopt};
    return RowControl{};
}

ControlsTableEvidence controlsTableEvidence(const AXElement& searchRoot, const H::Runtime& ax) {
    auto tables = tablesBelow(searchRoot, ax);
    // A failed walk must not count as noTable, which is kept for a walk that succeeded and found
    // none.
    if (!tables || tables->size() > 1) return ControlsTableEvidence::unconfirmed;
    if (tables->empty()) return ControlsTableEvidence::noTable;
    auto rows = tableRows(tables->front(), ax);
    if (!rows || rows->empty()) return ControlsTableEvidence::unconfirmed;
    for (const auto& row : *rows) {
        auto witness = isWitnessRow(row, ax);
        // A row that cannot be read is passed over, since one good witness further down is enough.
        if (witness && *witness) return ControlsTableEvidence::controls;
    }
    return ControlsTableEvidence::unconfirmed;
}

} // namespace corvane::ControlsViewBooleanParameterWriter
