#pragma once

// The Controls view's one AXTable: its rows, the one row whose label names a parameter, that row's
// candidate controls, and the table evidence the view classification reads. A control is never
// chosen by position; every ambiguity is its own failure.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsViewTypes.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

// The checkbox binding's answer: the row's single control as a checkbox, or which other kind it is.
struct RowControl {
    enum class Kind { checkBox, slider, popUpButton, otherRole };
    Kind kind = Kind::otherRole;
    std::optional<AXElement> checkBox;
};

using ChildWithRole = std::pair<AXElement, std::optional<std::string>>;

// Trimmed, one trailing colon dropped and trimmed again, lower-cased.
std::string normalizedRowLabel(std::string_view text);
bool isCandidateControlRole(const std::optional<std::string>& role);

AXHelpers::Result<std::vector<ChildWithRole>> childrenWithRoles(const AXElement& element, const AXHelpers::Runtime& ax);
AXHelpers::Result<std::vector<AXElement>> rowCells(const AXElement& row, const AXHelpers::Runtime& ax);
// AXRows, or the AXRow children when AXRows has no value; a non-list AXRows fails as malformedAttribute.
AXHelpers::Result<std::vector<AXElement>> tableRows(const AXElement& table, const AXHelpers::Runtime& ax);
AXHelpers::Result<std::vector<RowLabel>> rowLabels(const std::vector<AXElement>& cells, const AXHelpers::Runtime& ax);
AXHelpers::Result<std::vector<AXElement>> candidateControls(const AXElement& label, const AXElement& cell,
                                                            const AXHelpers::Runtime& ax);
AXHelpers::Result<bool> isWitnessRow(const AXElement& row, const AXHelpers::Runtime& ax);
// The AXTable elements at most 8 levels below `root`.
AXHelpers::Result<std::vector<AXElement>> tablesBelow(const AXElement& root, const AXHelpers::Runtime& ax);

std::expected<std::vector<AXElement>, RowBindingFailure>
controlsTableRows(std::string_view label, const AXElement& searchRoot, const AXHelpers::Runtime& ax);
std::expected<RowControl, RowBindingFailure> uniqueRowCheckbox(std::string_view label, const AXElement& searchRoot,
                                                               const AXHelpers::Runtime& ax);
ControlsTableEvidence controlsTableEvidence(const AXElement& searchRoot, const AXHelpers::Runtime& ax);

} // namespace corvane::ControlsViewBooleanParameterWriter
