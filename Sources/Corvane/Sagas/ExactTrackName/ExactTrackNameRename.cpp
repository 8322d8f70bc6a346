// The exact rename from its checks to its receipt. Before the write every refusal is a
// rejected-before-write receipt and nothing reaches the tracks tool; after it, every proof that
// fails ends with the unproven receipt, and the writer's own answer is never rewritten into a claim.

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRename.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameCustody.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameReceipts.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSourceCustody.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {

using RenameAssociation = AccessibilityChannel::HeldSelectionAssociation;
using nlohmann::json;

constexpr std::string_view kRenameBaselineRefusal = "Owned name renewal refused: committed-focus baseline";
constexpr std::string_view kRenameRestorationRefusal = "Owned name renewal refused: committed-focus restoration";
constexpr std::string_view kPresentationAliases = "Owned name presentation refused: aliases or current names";
constexpr std::string_view kPresentationRefresh = "Owned name presentation refused: original-header refresh";
constexpr std::string_view kPresentationRefreshed = "Owned name presentation refused: refreshed aliases or custody";

Receipt renameRefusedBeforeWrite(ToolResult result) {
    Receipt receipt;
    receipt.status = Status::rejectedBeforeWrite;
    receipt.result = std::move(result);
    return receipt;
}

// The association step 6 of the entry holds: the renewal's, or one acquired for the pair and proved
// at its original selection. None with `ok` false means the stale-target refusal.
struct RenameHeldForWrite {
    std::shared_ptr<RenameAssociation> association;
    bool ok = true;
};

// Decides what is held across the write. When no Mixer focus is to be restored, or an effect check
// takes over, a missing association is acceptable and only one the mirror already carries is
// passed on. Otherwise an association is required, and failing to get one stops the rename before
// it writes.
RenameHeldForWrite renameHoldAssociation(const RenameOptions& options) {
    const auto& mirror = options.mirror;
    if (!options.restoresMixerFocus || options.effectCheck) {
        if (mirror && mirror->renewal) return {mirror->renewal->observation, true};
        return {};
    }
    if (!mirror) return {nullptr, false};
    if (mirror->renewal) return {mirror->renewal->observation, true};
    const auto& pair = mirror->pair;
    auto acquired = AccessibilityChannel::acquireHeldSelectionAssociation(
        pair.track.window, pair.track.runtime, std::nullopt, false, nullptr, std::nullopt, nullptr, pair.strip);
    // The index is tested before it is used on `headers`. The association must name this pair's
    // strip, mixer and header, and whether it is still held is asked last, after the comparisons.
    if (!acquired || !acquired->provesStripAtOriginalSelection(pair.strip) || !(acquired->mixer == pair.strip.mixer) ||
        acquired->originalIndex >= acquired->headers.size() ||
        !(acquired->headers[acquired->originalIndex] == pair.track.header) || !acquired->isStillHeld())
        return {nullptr, false};
    return {std::move(acquired), true};
}

// The tracks tool's one call with the four values bound around it, outermost first.
ToolResult renameDispatchBound(const Action& action, const RenameServices& services, const NameWriteHook& hook,
                               bool custodyRequired, const std::optional<MenuRailCustody>& rail) {
    const json params{{"project_ref", action.projectReference.rawValue},
                      {"target_ref", action.targetReference.rawValue},
                      {"expected_name", action.expectedBefore},
                      {"name", action.desiredAfter}};
    // The optionals live to the end of the function, so the bindings cover the whole call and are
    // undone in reverse order once the tool has returned. An empty hook, custody or rail binds
    // nothing.
    std::optional<NameWriteHookBinding> hookScope;
    if (hook) hookScope.emplace(hook);
    std::optional<NameFocusTrackingBinding> custodyScope;
    if (custodyRequired) custodyScope.emplace();
    std::optional<MenuRailCustody::Binding> railScope;
    if (rail) railScope.emplace(*rail);
    return services.trackRename(params);
}

// Everything after the write that the final stage reads.
struct RenameAfterWrite {
    // `heldMirror` is a copy of the caller's mirror carrying the strip name read after the write;
    // `renewed` is the association acquired after the write, which must stay alive while focus is
    // restored.
    WriteAnswer answer;
    ToolResult result;
    std::optional<CoupledMirror> heldMirror;
    std::shared_ptr<RenameAssociation> renewed;
};

Receipt renameUnproven(const RenameAfterWrite& w) {
    return unprovenReceipt(w.answer.response, w.result, w.answer.refusedBeforeWrite, w.answer.before,
                           w.answer.observed);
}

Receipt renameRefuseWith(std::string_view text, const RenameAfterWrite& w) {
    Log::info(text, Log::Subsystem::ax);
    return renameUnproven(w);
}

bool renameMirrorRecheck(const CoupledMirror& mirror, const std::string& name, const Action& action,
                         TargetRegistry& registry) {
    return mirror.holdsAgainstRegistry(name, action.projectReference.rawValue, action.targetReference.rawValue,
                                       registry);
}

// The final stage from its outer-hook step: the mirror proved, the owned inverse built, and the
// strip's presentation proved (refreshed through the original header when it still shows the old
// name) before the receipt claims the name.
Receipt renameFinish(const Action& action, const RenameServices& services, const RenameOptions& options,
                     RenameAfterWrite& w) {
    const std::string before = w.answer.before.value_or("");
    const std::string observed = w.answer.observed.value_or("");
    // The outer hook may still veto the claim. It gets true for the stage after typing and no
    // editor, as typing is over.
    if (options.outerHook && !options.outerHook(true, std::nullopt)) return renameUnproven(w);
    // The registry can be dereferenced here because `rename` refuses a mirror without one.
    if (w.heldMirror && !renameMirrorRecheck(*w.heldMirror, observed, action, *services.registry))
        return renameUnproven(w);

    std::optional<OwnedInverse> inverse;
    // A no-op leaves nothing to undo, so its receipt carries no inverse and reads already
    // satisfied.
    if (w.answer.writeAttempted) {
        OwnedInverse made;
        made.project = action.projectReference;
        made.target = action.targetReference;
        made.before = before;
        made.written = observed;
        made.registry = services.registry;
        made.cache = services.cache;
        made.mirror = w.heldMirror;
        // Taken from the caller's mirror, not from `heldMirror`, whose strip name is already the
        // one read after the write. A strip with no retained name is taken to have shown the
        // track's old name.
        if (options.mirror) made.stripBefore = options.mirror->retainedStripName.value_or(before);
        made.restoresMixerFocus = options.restoresMixerFocus;
        inverse = std::move(made);
    }
    const std::string priorStripName =
        options.mirror && options.mirror->retainedStripName ? *options.mirror->retainedStripName : before;

    auto receipt = [&](std::optional<OwnedInverse> owned) {
        Receipt r;
        r.status = w.answer.writeAttempted ? Status::applied : Status::alreadySatisfied;
        r.before = w.answer.before;
        r.after = w.answer.observed;
        r.survivingReference = action.targetReference;
        r.inverse = std::move(owned);
        r.result = w.result;
        return r;
    };

    // The presentation matters only when the strip's name changed with the track. With a strip
    // kept at "Low Bus" before and after, the receipt is given here; with "Bass" turned into
    // "Sub", the checks below run.
    if (!options.restoresMixerFocus || !inverse || !inverse->mirror || !inverse->mirror->retainedStripName ||
        *inverse->mirror->retainedStripName == priorStripName)
        return receipt(std::move(inverse));
    // Refers into `inverse`, so nothing may use it once `inverse` has been moved into a receipt.
    // The retained name is copied for the later comparison.
    const CoupledMirror& owned = *inverse->mirror;
    const std::string retained = *owned.retainedStripName;

    auto presented = owned.readStripPresentedNames();
    if (!presented) return renameRefuseWith(kPresentationAliases, w);
    // Repeated after the read, so that the names just read belong to a strip the registry still
    // resolves.
    if (!renameMirrorRecheck(owned, observed, action, *services.registry))
        return renameRefuseWith(kPresentationAliases, w);
    // The absence of the old name is enough here: ["Sub"] gives the receipt, while ["Sub", "Bass"]
    // goes on to the refresh.
    if (std::find(presented->begin(), presented->end(), priorStripName) == presented->end())
        return receipt(std::move(inverse));

    // The strip still presents the name from before: its source is renewed through its header.
    Log::info("Owned name presentation requires original-header refresh", Log::Subsystem::ax);
    const auto& runtime = owned.pair.track.runtime;
    auto renewal = AccessibilityChannel::renewOriginalHeaderSourceForRoutingRead(
                       owned.pair, owned.pair.strip, runtime, true, true, std::nullopt, [](auto) {})
                       .renewal;
    // The renewal must lead back to the same strip and the same track; a current renewal of
    // another pair would prove nothing about this rename.
    if (!renewal || !renewal->pair.strip.equals(owned.pair.strip) || !owned.pair.track.equals(renewal->originalTrack) ||
        !renewal->isCurrent(runtime))
        return renameRefuseWith(kPresentationRefresh, w);
    auto refreshed = checkOriginalSourceCustody(*inverse, *renewal);
    if (!refreshed || !refreshed->mirror) return renameRefuseWith(kPresentationRefresh, w);
    auto again = refreshed->mirror->readStripPresentedNames();
    // Stricter than the first reading: after the refresh the new name has to be present and the
    // old one gone. An empty list, which passed before, is refused here.
    if (!again || std::find(again->begin(), again->end(), retained) == again->end() ||
        std::find(again->begin(), again->end(), priorStripName) != again->end())
        return renameRefuseWith(kPresentationRefreshed, w);
    if (!renameMirrorRecheck(*refreshed->mirror, observed, action, *services.registry))
        return renameRefuseWith(kPresentationRefreshed, w);
    // Currency and the outer hook are asked again at the very end, because the reads and the
    // registry check in between take time in which the interface can change.
    if (!renewal->isCurrent(runtime) || (options.outerHook && !options.outerHook(true, std::nullopt)))
        return renameRefuseWith(kPresentationRefreshed, w);
    // Hands over the refreshed inverse in place of the first, so an undo starts from the renewed
    // source.
    return receipt(std::move(refreshed));
}

} // namespace

// Compares the association acquired after the write with the pair that was renamed: same header at
// the original index, same mixer and document, and the strip listed exactly once. A strip listed
// twice is refused, as its position would be ambiguous. Whether the association is still held is
// asked last.
bool committedFocusBaselineHolds(RenameAssociation& renewed, const HeldSelectionAssociation::Pair& pair) {
    // An index outside the headers proves nothing (and is never read).
    if (renewed.originalIndex >= renewed.headers.size()) return false;
    if (!(renewed.headers[renewed.originalIndex] == pair.track.header)) return false;
    if (!(renewed.mixer == pair.strip.mixer) || renewed.document != pair.track.document) return false;
    if (std::count(renewed.strips.begin(), renewed.strips.end(), pair.strip.strip) != 1) return false;
    return renewed.isStillHeld();
}

// Runs inside the writer's call, once the hook is bound. It proves the names on the screen first
// and consults the outer hook only after that; a false from either is the step's answer.
bool proveNameWriteStep(bool afterTyping, const std::optional<AXElement>& editor, bool proveEditor,
                        const CoupledMirror& mirror, const Action& action, const OuterHook& outerHook) {
    std::optional<AXElement> kept;
    const auto& runtime = mirror.pair.track.runtime;
    // The editor is kept only when the application's own focused element is that editor. In all
    // other cases, including an unknown process, the proof runs without one and the outer hook
    // receives none.
    if (editor && proveEditor && runtime.logicProPID && runtime.ax.axApp) {
        if (auto pid = runtime.logicProPID()) {
            auto focused = AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
            if (focused && *focused == *editor) kept = editor;
        }
    }
    // Before typing, the header must show the old name. After typing, the new one is accepted too:
    // for "Bass" to "Sub", first "Bass" alone and then either of them.
    const std::optional<std::string> alternate =
        afterTyping ? std::optional<std::string>(action.desiredAfter) : std::nullopt;
    if (!nameEffectHoldsUnderHelpReadGuard(mirror, action.expectedBefore, alternate, kept)) return false;
    return outerHook ? outerHook(afterTyping, kept) : true;
}

// Runs the refusals, captures what the write needs, calls the tracks tool once, then checks its
// claim against the registry, the header and the strip in turn. The order matters for the receipt:
// a failure ahead of the call can say that nothing was written, while a later one has to leave the
// outcome unproven.
Receipt rename(const Action& action, const RenameServices& services, const RenameOptions& options) {
    if (auto refusal = TrackDispatcher::validateRenameName(action.desiredAfter)) return renameRefusedBeforeWrite(*refusal);
    // False marks the stage before typing; a hook that refuses here stops the rename while nothing
    // has been written.
    if (options.outerHook && !options.outerHook(false, std::nullopt)) return staleTargetReceipt(action);
    // The mirror must still show the old name. A mirror without a registry cannot be checked and
    // is refused like a stale one.
    if (options.mirror && (!services.registry || !renameMirrorRecheck(*options.mirror, action.expectedBefore, action,
                                                                      *services.registry)))
        return staleTargetReceipt(action);

    NameWriteHook hook;
    if (options.mirror) {
        // Captures copies of the mirror, action and outer hook, so the writer's callback does not
        // depend on the caller's options. The editor's focus is examined only when there is an
        // outer hook to hand it to.
        hook = [proveEditor = static_cast<bool>(options.outerHook), mirror = *options.mirror, action,
                outer = options.outerHook](bool afterTyping, const std::optional<AXElement>& editor) {
            return proveNameWriteStep(afterTyping, editor, proveEditor, mirror, action, outer);
        };
    }
    const bool custodyRequired = static_cast<bool>(options.outerHook);
    std::optional<MenuRailCustody> rail;
    // Captured ahead of the call so that it describes the rail before the write; it needs the
    // mirror's pair as well as an outer hook.
    if (options.outerHook && options.mirror) rail = captureMenuRailCustody(*options.mirror);

    auto held = renameHoldAssociation(options);
    if (!held.ok) return staleTargetReceipt(action);
    // An effect check replaces the committed-focus stage below, so the association is not renewed
    // here when one is given.
    const bool renewItself = held.association && !options.effectCheck;

    RenameAfterWrite w;
    // The writer's transport: the box is bound (outermost) for the write alone, and what the writer
    // offered is copied out under its lock before the binding ends.
    std::optional<NameFocusTransport> transport;
    if (options.effectCheck || held.association) {
        NameFocusTransportHolder box;
        w.result = renameDispatchBound(action, services, hook, custodyRequired, rail);
        transport = box.held();
    } else {
        w.result = renameDispatchBound(action, services, hook, custodyRequired, rail);
    }

    // ---- Read-back ----
    w.answer = readWriteAnswer(w.result);
    // The dereferences of `before` and `observed` further down rely on this test, which fails when
    // either is absent.
    if (!w.answer.claimsExactName(action)) return renameUnproven(w);
    auto target = services.registry ? services.registry->resolveBinding(action.targetReference.rawValue) : std::nullopt;
    // The registry has to hold the new name already; a binding that still says "Bass" after a
    // claimed "Sub" leaves the rename unproven. A missing registry ends here too, which the next
    // line relies on.
    if (!target || target->kind != TargetKind::track || target->descriptor.trackName != *w.answer.observed)
        return renameUnproven(w);
    if (!services.registry->resolveProjectReference(action.projectReference.rawValue)) return renameUnproven(w);
    // A verified State A that reports neither an attempted write nor an explicit no-op is not
    // accepted, since it does not say how the name came about.
    if (!operationMayContinueWriting() || !w.answer.writeOrNoOp) return renameUnproven(w);
    const std::string& observed = *w.answer.observed;
    if (target->physicalTrack) {
        const auto& binding = *target->physicalTrack;
        // The header's place is asked before and after its name is read, so the name cannot come
        // from a row that moved meanwhile. A failed read is none, which differs from `observed`
        // and is refused.
        if (!binding.stableHeaderIndex() || CoupledMirror::readHeaderName(binding) != observed ||
            !binding.stableHeaderIndex())
            return renameUnproven(w);
    }
    std::optional<VerifiedNameEffect> effect;
    if (options.mirror) {
        const auto& mirror = *options.mirror;
        std::optional<std::string> stripName;
        {
            // Bound for this one read, and it ends with the block; the checks that follow bring
            // their own guards or run without this one.
            AXHelpers::HelpReadGuardBinding guard(
                std::make_shared<AXHelpers::HelpReadGuard>([] { return operationMustStopWriting(); }, false));
            auto read = AXPluginInstanceIdentity::readStripNameField(mirror.pair.strip.strip,
                                                                    mirror.pair.track.runtime.ax);
            // Both layers must hold a value: a failed read and a strip without a name each leave
            // `stripName` empty and end unproven below.
            if (read && *read) stripName = **read;
        }
        if (!stripName || !mirror.retainedStripNameHolds(*stripName, *w.answer.before, observed))
            return renameUnproven(w);
        if (options.expectedStripName && *options.expectedStripName != *stripName) return renameUnproven(w);
        w.heldMirror = mirror;
        // Changed on the copy only. The caller's mirror keeps the earlier strip name, and
        // `renameFinish` compares the two to see whether the strip followed the track.
        w.heldMirror->retainedStripName = *stripName;
        effect = VerifiedNameEffect{mirror.pair, observed, *stripName};
    }

    if (options.effectCheck) {
        // The check gets the writer's transport and, when there was a mirror, the names just
        // proved; without a mirror the effect is none.
        if (!options.effectCheck(transport, effect)) return renameUnproven(w);
        return renameFinish(action, services, options, w);
    }
    if (!renewItself || !w.heldMirror) return renameFinish(action, services, options, w);

    // ---- Committed focus ----
    const auto pair = w.heldMirror->pair;
    // Takes a new association after the write, with the one held across it as a reference, and the
    // baseline check must tie it to the same pair before focus is touched.
    w.renewed = AccessibilityChannel::acquireHeldSelectionAssociation(pair.track.window, pair.track.runtime,
                                                                      std::nullopt, false, nullptr, std::nullopt,
                                                                      held.association.get(), std::nullopt);
    if (!w.renewed || !committedFocusBaselineHolds(*w.renewed, pair)) {
        w.renewed.reset();
        return renameRefuseWith(kRenameBaselineRefusal, w);
    }
    if (w.heldMirror->renewal) {
        // The mirror's renewal still points at the association from before the write. A copy takes
        // the new one and drops the pairs observed with the old, so the recheck below judges the
        // present state.
        auto renewal = *w.heldMirror->renewal;
        renewal.observation = w.renewed;
        renewal.observedPairs.clear();
        w.heldMirror->renewal = std::move(renewal);
    }
    if (!renameMirrorRecheck(*w.heldMirror, observed, action, *services.registry))
        return renameRefuseWith(kRenameRestorationRefusal, w);
    const CoupledMirror restoredMirror = *w.heldMirror;
    auto registry = services.registry;
    // The three callbacks let the restoration test itself as it goes: the names on the screen, the
    // registry with the mirror, and whether it has to stop. They see the new name alone, with no
    // alternate, because the write is over.
    const bool restored = w.renewed->restoreStripFocus(
        pair.strip, restoredMirror.retainedStripName.value_or(""), transport,
        [&] { return nameEffectHoldsUnderHelpReadGuard(restoredMirror, observed, std::nullopt, std::nullopt); },
        [&] { return renameMirrorRecheck(restoredMirror, observed, action, *registry); },
        [] { return operationMustStopWriting(); });
    // Focus that cannot be restored costs the claim even though the name was proved; the receipt
    // then asks for a reread.
    if (!restored) return renameRefuseWith(kRenameRestorationRefusal, w);
    return renameFinish(action, services, options, w);
}

} // namespace corvane::ExactTrackNameAdapter
