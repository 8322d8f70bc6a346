#pragma once

// Small pieces the selection steps and restorations of a held association share: effect keys
// listed once, exact viewport comparison, the cancellable pause between looks at Logic Pro, and the
// focus and settable reads every step makes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"

namespace corvane::HeldSelectionSteps {

// Appends the key unless the list already holds it.
void addOnce(std::vector<std::string>& list, const std::string& key);
// Same count, and every entry equal with its value compared exactly (a NaN never matches).
bool entriesMatch(const std::vector<AccessibilityChannel::ViewportEntry>& a,
                  const std::vector<AccessibilityChannel::ViewportEntry>& b);
// The runtime's pause; false when the request was cancelled meanwhile.
bool pause(const AXLogicProElements::Runtime& logic, double seconds);
// Logic Pro's focused element, or nothing.
std::optional<AXElement> readFocus(const AccessibilityChannel::HeldSelectionAssociation& association);
// True only when the settable query answers true (false and unknown are both no).
bool settableTrue(const AXLogicProElements::Runtime& logic, const AXElement& element, std::string_view attribute);

} // namespace corvane::HeldSelectionSteps
