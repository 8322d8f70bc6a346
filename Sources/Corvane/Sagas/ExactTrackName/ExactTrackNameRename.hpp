#pragma once

// The verified exact rename of one track: the checks before the write, the one "rename" call of the
// tracks tool with the write context bound around it, the read-back of the writer's answer against
// the registry, the header and the strip, the committed focus put back, and the receipt that claims
// no more than was proven. Once the writer has run nothing is retried, repeated or undone.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

// The tracks tool's "rename" with the caller's router, cache and live track-name readers: handed in
// by the caller, since the tools sit above this layer. Takes "project_ref", "target_ref",
// "expected_name" and "name".
using TrackRenameCall = std::function<ToolResult(const nlohmann::json& params)>;
// The caller's own target-still-current test, asked like the name-write hook.
using OuterHook = NameWriteHook;
// The caller's check after a proven read-back, with the writer's transport and the proven effect.
using EffectCheck =
    std::function<bool(const std::optional<NameFocusTransport>&, const std::optional<VerifiedNameEffect>&)>;

struct RenameServices {
    TrackRenameCall trackRename;
    std::shared_ptr<TargetRegistry> registry;
    std::shared_ptr<StateCache> cache;
};

struct RenameOptions {
    std::optional<CoupledMirror> mirror;
    OuterHook outerHook;
    EffectCheck effectCheck;
    std::optional<std::string> expectedStripName;
    bool restoresMixerFocus = false;
};

// One rename, always answered by a receipt (never an exception).
Receipt rename(const Action& action, const RenameServices& services, const RenameOptions& options = {});

// The name-write hook's body: before typing (`afterTyping` false) the header must still show the
// expected name, before confirming either name; with `proveEditor` a still-focused editor is proved
// too; then the caller's hook decides.
bool proveNameWriteStep(bool afterTyping, const std::optional<AXElement>& editor, bool proveEditor,
                        const CoupledMirror& mirror, const Action& action, const OuterHook& outerHook);

// The committed-focus baseline's proof of a freshly acquired association: its header at its original
// index is the pair's (an index outside its headers fails), its Mixer and document are the pair's,
// the pair's strip is listed once, and it is still held.
bool committedFocusBaselineHolds(AccessibilityChannel::HeldSelectionAssociation& renewed,
                                 const HeldSelectionAssociation::Pair& pair);

} // namespace corvane::ExactTrackNameAdapter
