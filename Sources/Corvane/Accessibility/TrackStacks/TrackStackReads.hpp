#pragma once

// Small reads the track-stack navigation and the read-focus owners share: element counting and
// identity, parent links proved both ways, bounded parent paths that refuse cycles, absent-only
// attribute reads, header rows and local file URLs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"

namespace corvane::TrackStackReads {

// Parent walks stop here; a chain this long is malformed, not deep.
inline constexpr std::size_t kMaxAncestorChain = 32;
// From a focused strip's Mixer area up to its window: the area and at most eleven ancestors.
inline constexpr std::size_t kMaxMixerContainerChain = 12;

std::size_t countOf(const std::vector<AXElement>& list, const AXElement& element);
bool sameElement(const std::optional<AXElement>& read, const AXElement& expected);
bool sameList(const std::vector<AXElement>& a, const std::vector<AXElement>& b);
// The parent lists the child exactly once and the child names the parent as its AXParent.
bool linkHolds(const AXElement& parent, const AXElement& child, const AXHelpers::Runtime& ax);
// True when the read answers no value, or fails with -25212 or -25205.
bool readsAbsent(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax);
// `from` followed by its AXParent chain up to and including `to`, at most `maxLength` elements;
// nothing on a failed read, a cycle or a chain that does not reach `to`.
std::optional<std::vector<AXElement>> parentPath(const AXElement& from, const AXElement& to,
                                                 const AXHelpers::Runtime& ax, std::size_t maxLength);
// The track header rows under `root` (search bound 32), or nothing when they cannot be read.
std::optional<std::vector<AXElement>> readHeaderRows(const AXElement& root, const AXLogicProElements::Runtime& runtime,
                                                     const AXLogicProElements::ExposurePtr& exposure);
// A file URL whose host is absent, empty or "localhost".
bool isLocalFileURL(const std::string& document);
// The decoded path of such a URL.
std::optional<std::string> localFileURLPath(const std::string& document);


} // namespace corvane::TrackStackReads
