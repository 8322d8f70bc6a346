#pragma once
// Small shared rules of the interface lookups: which statuses count as "nothing there", label
// form comparisons, and element list identity tests.
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::LookupSupport {

using Status = AXHelpers::AXStatusError;

// -25212 (no value) and -25205 (attribute unsupported): the attribute is simply absent.
inline bool isMissing(const Status& s) { return s.source == Status::Source::axStatus && s.isNothingThere(); }

// The whole text equals a form of the set when case is ignored (no trimming).
bool equalsAnyForm(std::string_view text, const AXLocalePolicy::LabelSet& set);
// The lower-cased text contains a form, case ignored.
bool containsAnyForm(std::string_view text, const AXLocalePolicy::LabelSet& set);

size_t countEqual(const std::vector<AXElement>& list, const AXElement& element);
bool containsOnce(const std::vector<AXElement>& list, const AXElement& element);

// The children through the runtime's status-returning closure when it has one, else a direct
// "AXChildren" read where no value is an empty list and a non-list is malformed.
AXHelpers::Result<std::vector<AXElement>> childrenPreferringClosure(const AXElement& element,
                                                                    const AXHelpers::Runtime& ax);
// "AXRole" through the raw closure as text: nothing when unreadable or not text.
std::optional<std::string> rawRole(const AXElement& element, const AXHelpers::Runtime& ax);

std::vector<AXElement> descendantsByRole(const AXElement& root, std::optional<std::string> role, int depth,
                                         const AXHelpers::Runtime& ax,
                                         const AXHelpers::RoleObserver& roles = {},
                                         const AXHelpers::ChildrenObserver& children = {});

}  // namespace corvane::LookupSupport
