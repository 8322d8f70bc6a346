// The small decisions the approved repair's planners, goal adapters and renewals share, made once: how
// a text list is written into a step, when a nested help-read guard stops, and the one-line tests over
// name goals, approved names and captured bindings. Texts compare byte for byte throughout.

#include <algorithm>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Session/ApprovedRepairGoals.hpp"

namespace corvane {

// Appends the texts in their given order, duplicates included, and hands back the encoder's result
// as one JSON value. An empty vector is encoded as an empty array, so "no texts" stays distinct
// from a failed encoding, which gives nullopt.
std::optional<nlohmann::json> encodeStringListJSON(const std::vector<std::string>& texts) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& text : texts) list.push_back(text);
    // The shared encoder holds its lock for the write and checks the bytes are UTF-8.
    auto encoded = encodeSharedJSON(list, true);
    // One text the encoder rejects costs the whole list; no shortened list is handed back.
    if (!encoded) return std::nullopt;
    return nlohmann::json(std::move(*encoded));
}

namespace ApprovedSessionRepair {

namespace SPO = SessionPopulationObservation;
using ProjectSessionAudit::ApprovedName;

// Resolves the approval's handle to a policy target, then looks for a name goal on the same track
// that changes nothing: a goal with before "Bass" and name "Bass" gives true, "Bass" to "Bass 2"
// does not. The approved name itself is not consulted.
bool isUnchangedNameTarget(const ApprovedName& approved, const CapturedGoals& goals,
                           const ProjectSessionAudit::IntentPolicy& policy) {
    const auto target = std::find_if(policy.targets.begin(), policy.targets.end(),
                                     [&](const auto& t) { return t.handle == approved.target; });
    // An approval whose handle is in no target counts as not unchanged.
    if (target == policy.targets.end()) return false;
    return std::any_of(goals.names.begin(), goals.names.end(), [&](const NameGoal& goal) {
        return target->trackRef.rawValue == goal.reference.rawValue && goal.name == goal.before;
    });
}

// True means stop. The enclosing guard is asked before the scope, so its refusal ends the reads
// without a focus proof; with no enclosing guard the scope decides alone.
bool nestedHelpReadStop(const std::shared_ptr<AXHelpers::HelpReadGuard>& enclosing, const ReadFocusScope& scope) {
    if (enclosing) {
        if (enclosing->refused()) return true;
        if (enclosing->stopRequested()) return true; // latched refused for every later question
        if (!enclosing->allowsHelpReads()) return true;
    }
    return !scope.proveAnyHeldFocus();
}

// The callback owns both shared pointers, so guard and scope outlive the caller's handles to them.
std::shared_ptr<AXHelpers::HelpReadGuard> nestedHelpReadGuard(std::shared_ptr<AXHelpers::HelpReadGuard> enclosing,
                                                              std::shared_ptr<const ReadFocusScope> scope) {
    return std::make_shared<AXHelpers::HelpReadGuard>(
        [enclosing = std::move(enclosing), scope = std::move(scope)] {
            // A missing scope stops at once, since no focus could be proved; the test also has to
            // precede the dereference beside it.
            return !scope || nestedHelpReadStop(enclosing, *scope);
        },
        true);
}

// Either proof keeps the renewal going: the association is asked only after the focus proof has
// failed, and the stop needs both to fail.
bool renewalReadStop(const ReadFocusScope& scope, AccessibilityChannel::HeldSelectionAssociation& association) {
    if (scope.proveAnyHeldFocus()) return false;
    return !association.isStillHeld();
}

AccessibilityChannel::SourceRenewalAnswer renewHeaderSourceUnderGuard(const HeaderRenewalArguments& arguments,
                                                                      std::shared_ptr<AXHelpers::HelpReadGuard> guard) {
    // The binding must be a named local: it lives until the return value is made and so spans the
    // whole renewal, while an unnamed temporary would be gone before the call.
    AXHelpers::HelpReadGuardBinding bound(std::move(guard));
    return AccessibilityChannel::renewOriginalHeaderSourceForRepairGoals(
        arguments.pair, arguments.source, arguments.logic, arguments.requireOriginalSelection,
        arguments.expectSameStripElement, arguments.originalMixerGeometry, arguments.readFocusScope,
        arguments.receivers);
}

bool namesContainStripName(const std::vector<std::string>& names, std::string_view stripName) {
    return std::find(names.begin(), names.end(), stripName) != names.end();
}

bool namesContainGoalName(const std::vector<std::string>& names, const NameGoal& goal) {
    return std::find(names.begin(), names.end(), goal.name) != names.end();
}

// An empty list gives true, which the goal captures rely on: a policy with no approved names
// passes their target check.
bool allApprovedTargetsEqual(const std::vector<ApprovedName>& names, std::string_view target) {
    return std::all_of(names.begin(), names.end(), [&](const ApprovedName& n) { return n.target == target; });
}

// Also true for an empty list, so no approval reads as no change of name.
bool allApprovedNamesEqual(const std::vector<ApprovedName>& names, std::string_view name) {
    return std::all_of(names.begin(), names.end(), [&](const ApprovedName& n) { return n.name == name; });
}

bool nameGoalsShareDocument(const std::vector<NameGoal>& goals) {
    // Guards front(), which is undefined on an empty vector.
    if (goals.empty()) return true;
    const auto& first = goals.front().binding;
    return std::all_of(goals.begin(), goals.end(), [&](const NameGoal& goal) {
        return goal.binding.document == first.document && goal.binding.window == first.window;
    });
}

bool nameGoalsInPresentation(const std::vector<NameGoal>& goals, const SPO::PresentationBinding& presentation) {
    return std::all_of(goals.begin(), goals.end(), [&](const NameGoal& goal) {
        return goal.binding.window == presentation.window && goal.binding.document == presentation.document;
    });
}

bool sameTrackBinding(const AXTrackBinding::Binding& binding, const AXTrackBinding::Binding& captured) {
    return binding.equals(captured);
}

bool nameGoalHasReference(const NameGoal& goal, std::string_view reference) {
    return goal.reference.rawValue == reference;
}

} // namespace ApprovedSessionRepair

} // namespace corvane
