#pragma once

// The element-list proofs of the name editor's custody: an editor that Logic Pro places under the
// track-header rail without listing it is accepted only while the rail still lists exactly the
// headers captured before the write, in their order, with only the held header selected. Each
// proof reads only and answers true or false; the caller refuses in its own words.

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

// No element of the list is `element` (an empty list answers true).
bool isNotAmong(const std::vector<AXElement>& elements, const AXElement& element);
// At every position both lists have, the same element; callers compare the lengths first.
bool elementsPairwiseEqual(const std::vector<AXElement>& first, const std::vector<AXElement>& second);
// Exactly one binding's header is `element`.
bool isHeaderOfExactlyOneBinding(const AXElement& element, const std::vector<AXTrackBinding::Binding>& bindings);
// Every element reads selected or not, never unknown, and reads selected exactly when it is the
// pair's header.
bool onlyPairHeaderSelected(const std::vector<AXElement>& elements, const HeldSelectionAssociation::Pair& pair,
                            const AXLogicProElements::Runtime& runtime);
bool onlyPairHeaderSelected(const std::vector<AXElement>& elements, const HeldSelectionAssociation::Pair& pair);
// The editor's parent is the custody's rail, still listing exactly the captured headers in order,
// the pair's header among them once and the only one selected, for the same pair.
bool proveEditorInMenuRail(const AXElement& parent, const std::vector<AXElement>& children,
                           const HeldSelectionAssociation::Pair& pair, const MenuRailCustody& custody);

// The rail custody a coupled rename holds while it writes: the pair's header's parent, which is the
// window's single track-header list, listing exactly the mirror's bound headers (each once) with only
// the pair's header selected; none at the first step that does not hold. Reads only.
std::optional<MenuRailCustody> buildMenuRailCustody(const CoupledMirror& mirror);
// The same under a help-read guard that refuses every help text and stops once the request may no
// longer write.
std::optional<MenuRailCustody> captureMenuRailCustody(const CoupledMirror& mirror);

// A held association's proof that it still holds the pair (same process, window, document, the
// header and strip each listed once, nothing cancelled).
using PairStillHeld = std::function<bool(const HeldSelectionAssociation::Pair&)>;

// `editor` is Logic Pro's focused name editor for the pair: Logic Pro is the focused application and
// focuses the editor, an editable one-line field showing one of `acceptedNames` byte for byte, in the
// pair's window, listed once under its parent (or, unlisted, under the bound rail custody while the
// bound editor identity names it), no blocking window, and the surroundings still hold: through the
// association when one is given, otherwise a stopped transport and both bindings still resolving.
bool readFocusedNameEditor(const AXLogicProElements::Runtime& runtime, const AXElement& editor,
                           const std::vector<std::string>& acceptedNames, const HeldSelectionAssociation::Pair& pair,
                           const PairStillHeld& association = {});

} // namespace corvane::ExactTrackNameAdapter
