/*
 * Provides the label comparisons, element counts and attribute reads that lookups share. Reads go
 * through the AXHelpers::Runtime passed in, whose optional closures decide the path taken.
 * Failures surface either as an error status or as an empty optional, depending on the function.
 */
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::LookupSupport {

bool equalsAnyForm(std::string_view text, const AXLocalePolicy::LabelSet& set) {
    for (const auto& form : set.allLabels())
        if (TextRules::equalsIgnoringCase(text, form)) return true;
    return false;
}

bool containsAnyForm(std::string_view text, const AXLocalePolicy::LabelSet& set) {
    std::string lower = TextRules::lowercased(text);
    // Empty forms are skipped so that they can never count as contained.
    for (const auto& form : set.allLabels())
        if (!form.empty() && TextRules::containsIgnoringCase(lower, form)) return true;
    return false;
}

size_t countEqual(const std::vector<AXElement>& list, const AXElement& element) {
    size_t n = 0;
    for (const auto& e : list)
        if (e == element) ++n;
    return n;
}

// An element listed twice fails just like an absent one, so true means a unique occurrence.
bool containsOnce(const std::vector<AXElement>& list, const AXElement& element) {
    return countEqual(list, element) == 1;
}

AXHelpers::Result<std::vector<AXElement>> childrenPreferringClosure(const AXElement& element,
                                                                    const AXHelpers::Runtime& ax) {
    // When the closure exists its result is final: an error from it is returned, not retried
    // through the attribute read.
    if (ax.childrenResult) return ax.childrenResult(element);
    auto value = AXHelpers::readAttributeResult(element, "AXChildren", ax);
    if (!value) return std::unexpected(value.error());
    if (!*value || (*value)->isNull()) return std::vector<AXElement>{};
    auto list = (*value)->elementArray();
    if (!list) return std::unexpected(Status::malformedChildren());
    return *list;
}

std::optional<std::string> rawRole(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (!ax.attributeValue) return std::nullopt;
    auto v = ax.attributeValue(element, "AXRole");
    if (!v) return std::nullopt;
    return v->string();
}

std::vector<AXElement> descendantsByRole(const AXElement& root, std::optional<std::string> role, int depth,
                                         const AXHelpers::Runtime& ax, const AXHelpers::RoleObserver& roles,
                                         const AXHelpers::ChildrenObserver& children) {
    std::vector<AXElement> out;
    // Whether the runtime has attributeValuesResult is passed along as a flag, and matches
    // accumulate in out.
    AXHelpers::collectDescendantsByRole(root, role, depth, ax, static_cast<bool>(ax.attributeValuesResult),
                                        std::nullopt, roles, children, out);
    return out;
}

}  // namespace corvane::LookupSupport
