/*
 * Reads the accessibility tree and answers only when what it finds is confirmed, for elements,
 * parent links, parent chains, header rows and file URLs. linkHolds and parentPath both rely on
 * countOf: the first to prove that a child is listed once, the second to refuse a chain that
 * loops. A failed read gives false or nothing, except that readsAbsent takes two particular errors
 * as proof of absence. isLocalFileURL asks localFileURLPath, so the test and the path cannot
 * disagree.
 */
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::TrackStackReads {

namespace E = AXLogicProElements;

std::size_t countOf(const std::vector<AXElement>& list, const AXElement& element) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), element));
}

bool sameElement(const std::optional<AXElement>& read, const AXElement& expected) {
    return read && *read == expected;
}

bool sameList(const std::vector<AXElement>& a, const std::vector<AXElement>& b) { return a == b; }

bool linkHolds(const AXElement& parent, const AXElement& child, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(parent, ax);
    if (!children || countOf(*children, child) != 1) return false;
    return sameElement(AXHelpers::readElementAttribute(child, "AXParent", ax), parent);
}

bool readsAbsent(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttributeResult(element, attribute, ax);
    // A read that succeeds with no value or a null one is absent; other errors leave the matter
    // open and answer false.
    if (value) return !*value || (*value)->isNull();
    return value.error().raw == AXHelpers::kNoValue || value.error().raw == AXHelpers::kAttributeUnsupported;
}

std::optional<std::vector<AXElement>> parentPath(const AXElement& from, const AXElement& to,
                                                 const AXHelpers::Runtime& ax, std::size_t maxLength) {
    std::vector<AXElement> chain{from};
    while (!(chain.back() == to)) {
        // With a maxLength of 12 the chain may hold twelve elements, `from` included; if the
        // twelfth is not `to`, the walk ends without another read.
        if (chain.size() >= maxLength) return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(chain.back(), "AXParent", ax);
        if (!parent || countOf(chain, *parent) != 0) return std::nullopt;
        chain.push_back(*parent);
    }
    return chain;
}

std::optional<std::vector<AXElement>> readHeaderRows(const AXElement& root, const E::Runtime& runtime,
                                                     const E::ExposurePtr& exposure) {
    auto read = E::readTrackHeaderCandidates(root, E::kTrackHeaderWalkDepth, runtime.ax, exposure);
    if (!read.candidates) return std::nullopt;
    const auto& c = *read.candidates;
    auto rows = E::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    if (!rows.hasRows()) return std::nullopt;
    return rows.rows;
}

std::optional<std::string> localFileURLPath(const std::string& document) {
    // The binding only carries the document text here, with empty elements and no exposure or
    // shape.
    AXTrackBinding::Binding binding(AXElement{}, AXElement{}, document, E::Runtime{}, nullptr, nullptr);
    auto path = AXTrackBinding::Binding::documentPath(binding);
    // A URL's path names the package without the trailing slash its URL carries.
    if (path && path->size() > 1 && path->back() == '/') path->pop_back();
    return path;
}

bool isLocalFileURL(const std::string& document) { return localFileURLPath(document).has_value(); }

} // namespace corvane::TrackStackReads
