// The routing augmentation of the fresh population read: the passive strip read leaves an input
// text, an output text or an occupied send of unknown destination unproven, so each strip's own
// pop-up is opened once, its checked item read, and the pop-up closed again. What was read is kept
// only when a re-read of the project shows the population did not move; a pop-up that cannot be
// proven put back ends the read with the population lowered.

#include <algorithm>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

AccessibilityChannel::RoutingPopupExecutor AccessibilityChannel::routingPopupUnavailable() {
    return [](const RoutingPopupRead& read) -> std::expected<CheckedOutputReading, SessionPopulationObservation::PopulationReadError> {
        CheckedOutputReading reading;
        reading.result = nlohmann::json{{"navigation_attempted", false},
                                        {"operation", read.operation},
                                        {"error", "The verified routing pop-up read is not available in this build."}}
                             .dump();
        return reading;
    };
}

namespace FreshPopulation {

namespace {

using Domain = SessionPopulationObservation::Domain;
using Error = SessionPopulationObservation::AcquisitionError;
using StripBinding = AXMixerStripBinding::Binding;

bool routingHasDomain(const std::vector<Domain>& domains, Domain domain) {
    return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

// How many strips of the list are bound to exactly this strip.
std::size_t routingStripsBoundTo(const std::vector<ChannelStripState>& strips, const StripBinding& binding) {
    // A strip without a physical binding does not count. Callers ask for exactly 1, so a binding
    // that has gone (0) and one shared by several strips (2 or more) are both turned away.
    return static_cast<std::size_t>(std::count_if(strips.begin(), strips.end(), [&](const ChannelStripState& s) {
        return s.physicalBinding && *s.physicalBinding == binding;
    }));
}

std::string routingEncodedStrip(const ChannelStripState& strip) { return toJSON(strip).dump(); }

// A missing list encodes as "null" and an empty one as "[]", so the two compare as different.
std::string routingEncodedStrips(const std::optional<std::vector<ChannelStripState>>& strips) {
    if (!strips) return "null";
    nlohmann::json array = nlohmann::json::array();
    for (const auto& s : *strips) array.push_back(toJSON(s));
    return array.dump();
}

// Both a missing project and a project without a file path give nullopt, so two such reads compare
// as the same path.
std::optional<std::string> routingProjectPath(const Population& p) {
    return p.project ? p.project->filePath : std::nullopt;
}

void routingAddOnce(std::vector<std::string>& list, const std::string& entry) {
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

// The per-strip differences of the refusal line: position, ":" and the top-level keys that differ.
std::vector<std::string> routingFieldDifferences(const std::optional<std::vector<ChannelStripState>>& census,
                                                 const std::optional<std::vector<ChannelStripState>>& reread) {
    // At most four strips are reported, and only positions present in both lists; a length
    // difference shows up in the row counts of the refusal line instead. If the strip at index 2
    // differs in keys "a" and "c", its entry is "2:a,c", with the keys sorted because they come
    // out of a std::set.
    std::vector<std::string> fields;
    const std::vector<ChannelStripState> none;
    const auto& a = census ? *census : none;
    const auto& b = reread ? *reread : none;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && fields.size() < 4; ++i) {
        const auto left = toJSON(a[i]);
        const auto right = toJSON(b[i]);
        if (left.dump() == right.dump() || !left.is_object() || !right.is_object()) continue;
        std::set<std::string> keys;
        for (const auto& [key, value] : left.items()) keys.insert(key);
        for (const auto& [key, value] : right.items()) keys.insert(key);
        std::vector<std::string> differing;
        for (const auto& key : keys)
            if (!left.contains(key) || !right.contains(key) || left.at(key) != right.at(key)) differing.push_back(key);
        std::string joined;
        for (const auto& key : differing) joined += (joined.empty() ? "" : ",") + key;
        fields.push_back(std::to_string(i) + ":" + joined);
    }
    return fields;
}

// Returns nullopt while the read may go on. A probe that is not set counts as passed. On refusal,
// an error from the acquisition checkpoint takes precedence, and ownershipLost is used only when
// the checkpoint reports nothing.
std::optional<Cause> routingOwnershipCheck(const RoutingInputs& in) {
    auto refused = [] {
        if (auto error = SessionPopulationObservation::checkAcquisitionCheckpoint()) return Cause(*error);
        return Cause(Error::ownershipLost);
    };
    if (in.shouldYield && in.shouldYield()) return refused();
    if (in.referenceIsCurrent && !in.referenceIsCurrent()) return refused();
    return std::nullopt;
}

} // namespace

// Lists the pop-ups to open for one strip in a fixed order: input, output, then sends in slot
// order. Each entry holds whether it is the input, the send ordinal if it is a send, and whether
// an input source is something other than a bus. An empty plan means the strip is left alone.
std::vector<RoutingPlanEntry> routingPlanForStrip(const ChannelStripState& strip) {
    std::vector<RoutingPlanEntry> plan;
    const auto& slot = strip.inputSlotBinding;
    const auto& observed = strip.inputObservation;
    // The input is planned only when the slot belongs to this very strip and the observed text
    // equals the source held in the slot. If they disagree, the text cannot be tied to the control
    // that would be pressed.
    if (strip.physicalBinding && slot && slot->owner == *strip.physicalBinding && observed &&
        observed->state == InputSlotObservation::State::observedSource && observed->source &&
        *observed->source == slot->source) {
        // Two kinds of text qualify: a label that parses as a bus, or one that exactly matches the
        // locale's input pop-up label. Other sources add no input entry.
        const auto parsed = parseBusNumberFromLabel(*observed->source);
        const bool bus = parsed && parsed->isBus();
        if (bus || AXLocalePolicy::inputPopupLabel().matches(observed->source, AXLocalePolicy::MatchMode::exact))
            plan.push_back({true, std::nullopt,
                            RoutingGraph::classifyOutputSlotDescription(*observed->source).kind != RoutingOutputClassification::bus});
    }
    if (strip.output && OutputAssignment::parseDisplayLabel(*strip.output)) plan.push_back({false, std::nullopt, false});
    if (strip.sendSlots)
        for (const auto& send : *strip.sendSlots) {
            if (send.state != SendSlotState::occupiedUnknownDestination || send.ordinal < 0) continue;
            // The ordinal is all that identifies a send in the request, so a repeated one is
            // ambiguous and all its sends are dropped. The count covers every send slot, not just
            // those of unknown destination: with ordinals 0, 1, 1, only 0 can be planned.
            const auto same = std::count_if(strip.sendSlots->begin(), strip.sendSlots->end(),
                                            [&](const SendSlotObservation& s) { return s.ordinal == send.ordinal; });
            if (same == 1) plan.push_back({false, send.ordinal, false});
        }
    return plan;
}

// Gives a pair only when the match is one to one: one pair names the strip, and that pair's track
// occurs in no other pair. Two pairs for the strip, or one track paired with two strips, give
// nullopt, which the caller treats as having no pair.
std::optional<Pair> routingPairForStrip(const StripBinding& strip, const Population& population) {
    const auto& pairs = population.selectionAssociations;
    std::optional<Pair> found;
    int naming = 0;
    for (const auto& pair : pairs)
        if (pair.strip == strip) {
            ++naming;
            found = pair;
        }
    if (naming != 1) return std::nullopt;
    const auto sameTrack = std::count_if(pairs.begin(), pairs.end(),
                                         [&](const Pair& p) { return p.track.equals(found->track); });
    if (sameTrack != 1) return std::nullopt;
    return found;
}

// Translates a plan entry into the request for the executor. The runtime is copied into shared
// ownership and the callbacks capture the focus scope by shared pointer, so the request does not
// depend on the caller's references staying alive. A null scope turns the callbacks into no-ops.
AccessibilityChannel::RoutingPopupRead
routingPopupArguments(const RoutingPlanEntry& entry, const AXLogicProElements::Runtime& runtime,
                      const std::optional<HeldMixerViewportGeometry>& geometry,
                      const std::shared_ptr<ReadFocusScope>& scope,
                      const std::optional<std::vector<AXTrackBinding::Binding>>& associationTracks,
                      const std::shared_ptr<Association>& scopeAssociation) {
    AccessibilityChannel::RoutingPopupRead read;
    read.runtime = std::make_shared<const AXLogicProElements::Runtime>(runtime);
    read.registerRoutingPopupFocus = [scope](std::function<bool()> proof) {
        if (scope) scope->setRoutingPopupFocus(std::move(proof));
    };
    read.scopeAssociation = scopeAssociation;
    if (entry.isInput) {
        read.operation = "mixer.get_input_bus_verified";
        // Zero is only a filler here; notASend tells the reader to disregard it.
        read.sendOrdinal = 0;
        read.isInput = true;
        read.notASend = true;
        read.sourceIsNotBus = entry.sourceIsNotBus;
        read.readSendMode = false;
        read.geometry = geometry;
        read.registerAssociation = [scope](std::shared_ptr<Association> association) {
            if (scope) scope->setAssociation(std::move(association));
        };
        read.associationTracks = associationTracks;
        read.inputReadOption = true;
        read.secondOption = false;
    } else {
        read.operation = entry.sendOrdinal ? "mixer.get_send_destination_verified" : "mixer.get_output_verified";
        // An output read and a read of send 0 both carry ordinal 0, so notASend and readSendMode
        // are what tell them apart.
        read.sendOrdinal = entry.sendOrdinal.value_or(0);
        read.isInput = false;
        read.notASend = !entry.sendOrdinal;
        read.sourceIsNotBus = false;
        read.readSendMode = entry.sendOrdinal.has_value();
        // Only an input read can hand a renewed association to the focus scope; output and send
        // reads discard it.
        read.registerAssociation = AccessibilityChannel::ignoreRenewedAssociation;
        read.inputReadOption = false;
        read.secondOption = false;
    }
    return read;
}

// Runs one pop-up read for one strip. The two held scopes live until this function returns, so
// they cover the whole executor call and are released before the next entry is read. A missing
// interface runtime is an error, whereas a missing executor falls back to the unavailable one.
std::expected<AccessibilityChannel::CheckedOutputReading, Cause>
readHeldStripRoutingPopup(const AccessibilityChannel& channel, const StripBinding& strip, const RoutingPlanEntry& entry,
                          const std::optional<Pair>& pair, const std::optional<HeldMixerViewportGeometry>& geometry,
                          const std::shared_ptr<ReadFocusScope>& scope,
                          const std::optional<std::vector<AXTrackBinding::Binding>>& associationTracks,
                          const std::shared_ptr<Association>& scopeAssociation) {
    const auto& logic = channel.runtime().logicRuntime;
    if (!logic)
        return std::unexpected(Cause(SessionPopulationObservation::PopulationReadError{
            std::nullopt, "The routing pop-up read has no interface runtime."}));
    // The strip and its pair are the ones the readers below act on, for this one read only.
    AXMixerStripBinding::HeldBindingScope boundStrip(strip);
    AXMixerStripBinding::HeldSelectionPairScope boundPair(pair);
    auto executor = channel.runtime().checkedRoutingPopup ? channel.runtime().checkedRoutingPopup
                                                          : AccessibilityChannel::routingPopupUnavailable();
    auto reading = executor(routingPopupArguments(entry, *logic, geometry, scope, associationTracks, scopeAssociation));
    if (!reading) return std::unexpected(Cause(reading.error()));
    return std::move(*reading);
}

// Records what one reading did to the interface and keeps what it found. The result text decides
// the effects, while the typed fields of the reading decide the harvest. Returns true only when
// the pop-up is not proven put back, and the caller must then stop opening others; false means go
// on, whether or not anything was harvested.
bool foldRoutingReading(Population& population, const AccessibilityChannel::CheckedOutputReading& reading,
                        const RoutingPlanEntry& entry, const ChannelStripState& strip, RoutingHarvest& harvest,
                        Effects* effectsCell, const Association* heldAssociation,
                        std::shared_ptr<Association>* scopeAssociation) {
    nlohmann::json keys = nlohmann::json::object();
    // Parsing is told not to throw. Malformed or non-object text leaves keys empty, so
    // navigation_attempted is absent, the reading counts as having navigated, and restoration
    // cannot be proven.
    auto parsed = nlohmann::json::parse(reading.result, nullptr, false);
    if (parsed.is_object()) keys = std::move(parsed);
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (keys.contains(key) && keys.at(key).is_string()) return keys.at(key).get<std::string>();
        return std::nullopt;
    };
    auto flag = [&](const char* key) -> std::optional<bool> {
        if (keys.contains(key) && keys.at(key).is_boolean()) return keys.at(key).get<bool>();
        return std::nullopt;
    };
    // Only a text that says it opened nothing is taken at its word; anything else may have left a
    // pop-up open.
    if (flag("navigation_attempted") != std::optional<bool>(false)) {
        auto& effects = population.uiEffects;
        effects.navigationPerformed = true;
        routingAddOnce(effects.attempted, "routing_popup");
        // A press that opened nothing and left nothing open ("not_observed") has nothing to put back.
        const auto menuState = text("popup_menu_state");
        const bool closed = menuState == std::optional<std::string>("closed") ||
                            menuState == std::optional<std::string>("not_observed");
        if (closed || flag("menu_custody_at_read") == std::optional<bool>(true))
            routingAddOnce(effects.changed, "routing_popup");
        // Focus that went with a renewed source is back only while the renewal matches the held pair.
        const bool renewedBack = reading.inputRenewal && heldAssociation && strip.physicalBinding &&
                                 reading.inputRenewal->matchesPair(*heldAssociation, *strip.physicalBinding,
                                                                   heldAssociation->logic);
        // Three things are needed: an explicit navigation_attempted of true, a closed menu, and
        // focus that is back. A text with the menu closed and focus restored but without
        // navigation_attempted still ends as partially_restored.
        const bool restored = flag("navigation_attempted") == std::optional<bool>(true) && closed &&
                              (text("focus_restoration") == std::optional<std::string>("restored") || renewedBack);
        effects.restoration = restored ? "restored" : "partially_restored";
        if (reading.renewalEffects) effects = AccessibilityChannel::mergeUIEffects(effects, *reading.renewalEffects);
        // The caller's cell is filled as soon as the effects are known. If a later step returns an
        // error, the local population is discarded with it, and the cell is what still tells the
        // caller that the interface was touched.
        if (effectsCell) *effectsCell = effects;
        if (!restored) {
            population.stable = false;
            // An earlier reason is kept, because it names the first thing that went wrong.
            if (!effects.reason) effects.reason = "routing_popup_not_restored";
            return true;
        }
    }
    if (!strip.physicalBinding) return false;
    if (!entry.isInput) {
        // Outputs and sends share one list; an entry without a send ordinal is the strip's main
        // output. A reading without an assignment adds nothing and is not a failure.
        if (reading.assignment)
            harvest.outputs.push_back({*strip.physicalBinding, *reading.assignment, entry.sendOrdinal,
                                       reading.sendNonRoutingChecks, reading.sendMode, reading.observedBusNumbers,
                                       reading.sendControl});
        return false;
    }
    // The input assignment itself is preferred. Failing that, a bus assignment from 1 to 256 is
    // converted: bus 7 becomes input bus 7, while 0 or 257 leaves input empty and nothing is
    // harvested.
    std::optional<InputAssignment> input = reading.inputAssignment;
    if (!input && reading.assignment && reading.assignment->kind == OutputAssignment::Kind::bus &&
        reading.assignment->bus >= 1 && reading.assignment->bus <= 256)
        input = InputAssignment::bus(reading.assignment->bus);
    if (!input) return false;
    if (reading.inputRenewal && reading.inputSlot) {
        // A retired source renewed through its original header: the renewed strip received it.
        const auto& renewal = reading.inputRenewal;
        harvest.renewals.push_back(renewal);
        harvest.heldInputSlots.push_back(*reading.inputSlot);
        // The input is filed under the renewed strip, not the one the plan was made from, because
        // the re-read is searched for this binding before the input is kept.
        harvest.inputs.push_back({renewal->pair.strip, *input});
        if (renewal->observation)
            population.uiEffects = AccessibilityChannel::mergeUIEffects(population.uiEffects, renewal->observation->effects);
        // Later pop-ups of this read must work from the renewed association, so the caller's
        // pointer is replaced. When it was null, as outside selection scope, it stays null.
        if (scopeAssociation && *scopeAssociation && renewal->observation) *scopeAssociation = renewal->observation;
        return false;
    }
    harvest.inputs.push_back({*strip.physicalBinding, *input});
    if (strip.inputSlotBinding) harvest.heldInputSlots.push_back(*strip.inputSlotBinding);
    return false;
}

// Tells whether the differences between two reads can be set aside, so true does not mean the
// lists are equal. A differing strip is tolerated only if both sides are bound, neither side was
// touched by this read, and the input observation state is the same. A change in the number of
// strips is not tolerated.
bool sameEncodedReadings(const std::vector<ChannelStripState>& a, const std::vector<ChannelStripState>& b,
                         const std::vector<StripBinding>& touched) {
    if (a.size() != b.size()) return false;
    auto isTouched = [&](const StripBinding& binding) {
        return std::find(touched.begin(), touched.end(), binding) != touched.end();
    };
    auto inputState = [](const ChannelStripState& s) -> std::optional<InputSlotObservation::State> {
        if (!s.inputObservation) return std::nullopt;
        return s.inputObservation->state;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (routingEncodedStrip(a[i]) == routingEncodedStrip(b[i])) continue;
        if (!a[i].physicalBinding || !b[i].physicalBinding) return false;
        if (isTouched(*a[i].physicalBinding) || isTouched(*b[i].physicalBinding)) return false;
        if (inputState(a[i]) != inputState(b[i])) return false;
    }
    return true;
}

// Keeps the renewals whose new strip appears exactly once in the re-read. Null entries are
// skipped, and a missing re-read matches none.
std::vector<SourceRenewalPtr> matchingRenewals(const std::vector<SourceRenewalPtr>& renewals,
                                               const std::optional<std::vector<ChannelStripState>>& reread) {
    std::vector<SourceRenewalPtr> matching;
    const std::vector<ChannelStripState> none;
    const auto& rows = reread ? *reread : none;
    for (const auto& r : renewals)
        if (r && routingStripsBoundTo(rows, r->pair.strip) == 1) matching.push_back(r);
    return matching;
}

// Compares the census taken before the pop-ups with the re-read taken after them. Each check is
// filled in separately so that a refusal can name what moved; the verdict itself is left to
// routingDecisionAccepts.
RoutingStability routingStability(const std::optional<std::vector<ChannelStripState>>& census, const Population& reread,
                                  const std::vector<AXMixerInputSlotBinding>& heldInputSlots,
                                  const std::vector<SourceRenewalPtr>& renewals) {
    RoutingStability checks;
    const auto& fresh = reread.strips;
    checks.stable = reread.stable;
    checks.values = routingEncodedStrips(census) == routingEncodedStrips(fresh);
    // A missing census is shown as -1, which sets it apart from an empty one; a missing re-read is
    // shown as 0.
    checks.censusRows = census ? static_cast<int>(census->size()) : -1;
    checks.rereadRows = fresh ? static_cast<int>(fresh->size()) : 0;
    const auto matching = matchingRenewals(renewals, fresh);
    checks.renewals = static_cast<int>(renewals.size());
    checks.matchingRenewals = static_cast<int>(matching.size());
    const bool sameShape = census.has_value() == fresh.has_value() && (!census || census->size() == fresh->size());
    checks.owners = sameShape;
    // This branch applies only when a single renewal matches and it is for the same strip as the
    // last one made. A non-empty matching list implies a non-empty renewals list, so back() has an
    // element.
    if (matching.size() == 1 && renewals.back()->pair.strip == matching.front()->pair.strip &&
        matching.front()->observation) {
        // The strips now belong to the renewal's association: each re-read strip is its strip there.
        const auto& renewed = matching.front()->pair.strip;
        const auto& held = matching.front()->observation->strips;
        // Position matters: the strip at index i of the re-read must be the i-th strip of the
        // renewal's observation, within the renewed window, mixer and document. Comparing with the
        // census would fail here, since its bindings predate the renewal.
        checks.owners = sameShape && fresh && fresh->size() == held.size();
        for (std::size_t i = 0; checks.owners && i < held.size(); ++i)
            checks.owners = (*fresh)[i].physicalBinding ==
                            std::optional<StripBinding>(StripBinding{renewed.window, renewed.mixer, held[i], renewed.document});
    } else if (checks.owners && census) {
        // Without a single matching renewal, each strip must keep the binding it had at the same
        // index. sameShape has already ensured that fresh exists and is as long as the census, so
        // both lookups stay in range.
        for (std::size_t i = 0; checks.owners && i < census->size(); ++i)
            checks.owners = (*census)[i].physicalBinding == (*fresh)[i].physicalBinding;
    }
    checks.slots = true;
    const std::vector<ChannelStripState> none;
    const auto& rows = fresh ? *fresh : none;
    for (const auto& slot : heldInputSlots) {
        if (routingStripsBoundTo(rows, slot.owner) == 0) {
            // Only a renewal of that strip can account for a slot whose owner left.
            checks.slots = std::any_of(renewals.begin(), renewals.end(),
                                       [&](const SourceRenewalPtr& r) { return r && r->pair.strip == slot.owner; });
            if (!checks.slots) break;
            continue;
        }
        // While the owner is still present, exactly one strip must hold the same owner, control
        // and source. An input changed to another source gives 0 and fails the check.
        const auto holding = std::count_if(rows.begin(), rows.end(), [&](const ChannelStripState& s) {
            return s.inputSlotBinding && s.inputSlotBinding->owner == slot.owner &&
                   s.inputSlotBinding->control == slot.control && s.inputSlotBinding->source == slot.source;
        });
        if (holding != 1) {
            checks.slots = false;
            break;
        }
    }
    if (!checks.values) checks.fields = routingFieldDifferences(census, fresh);
    return checks;
}

// Builds the one log line for a refusal. Eight strips on both sides with a difference at index 2
// end as "rows=8/8,renewals=0/0,fields=2:a,c"; semicolons part the strips and commas part the keys
// within one.
std::string routingRefusalLine(const RoutingStability& c) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string fields;
    for (const auto& f : c.fields) fields += (fields.empty() ? "" : ";") + f;
    std::ostringstream line;
    line << "Routing population refused: stable=" << flag(c.stable) << ",values=" << flag(c.values)
         << ",owners=" << flag(c.owners) << ",slots=" << flag(c.slots) << ",rows=" << c.censusRows << "/"
         << c.rereadRows << ",renewals=" << c.renewals << "/" << c.matchingRenewals << ",fields=" << fields;
    return line.str();
}

// Evaluated left to right, so the callbacks run only after the recorded checks pass, and the
// reference and yield probes come last, closest to the moment of acceptance. Unset callbacks do
// not block. Two missing paths count as equal.
bool routingDecisionAccepts(const RoutingStability& checks, const std::optional<std::string>& censusPath,
                            const std::optional<std::string>& rereadPath, const std::function<bool()>& referenceIsCurrent,
                            const Probe& shouldYield, const std::function<bool()>& renewalsCurrent) {
    return checks.stable && checks.values && checks.owners && checks.slots && (!renewalsCurrent || renewalsCurrent()) &&
           censusPath == rereadPath && (!referenceIsCurrent || referenceIsCurrent()) && !(shouldYield && shouldYield());
}

// Opens the planned pop-ups strip by strip, gathers the readings in a harvest, then reads the
// project again and attaches the harvest only if that read agrees with the census. An error means
// the read could not go on; a population with stable set to false means it ran but its findings
// must not be relied on.
std::expected<Population, Cause> readPopulationRouting(const AccessibilityChannel& channel, const Population& population,
                                                       const RoutingInputs& in) {
    const auto& request = in.request;
    // The input is handed back unchanged when navigation is not allowed, routing was not asked
    // for, the population is already unstable, or either navigation flag is set.
    if (!request.allowUINavigation || !routingHasDomain(request.domains, Domain::routing) || !population.stable ||
        in.trackStackNavigated || in.mixerNavigated)
        return population;

    // Effects and lowered stability go into this copy. The original stays as it was, so the pairs
    // and census used below are those from before any pop-up was opened.
    Population local = population;
    std::optional<HeldMixerViewportGeometry> geometry;
    if (in.association) geometry = in.association->readMixerViewportGeometry();
    const bool selectionScope = request.scope == SessionPopulationObservation::Scope::selection;
    auto scopeAssociation = selectionScope ? in.association : nullptr;
    RoutingHarvest harvest;
    const auto census = population.strips;
    const std::vector<ChannelStripState> noStrips;
    const auto& censusStrips = census ? *census : noStrips;
    const bool associations = routingHasDomain(request.domains, Domain::associations);

    for (const auto& strip : censusStrips) {
        // Checked here and again before every pop-up, because each one takes over the interface
        // and ownership may be lost between two of them.
        if (auto lost = routingOwnershipCheck(in)) return std::unexpected(*lost);
        const auto plan = routingPlanForStrip(strip);
        if (plan.empty() || !strip.physicalBinding || routingStripsBoundTo(censusStrips, *strip.physicalBinding) != 1)
            continue;
        const auto pair = routingPairForStrip(*strip.physicalBinding, population);
        std::optional<std::vector<AXTrackBinding::Binding>> associationTracks;
        // The full track list is passed only for a paired strip in selection scope; in other cases
        // it stays unset, which is not the same as an empty list.
        if (selectionScope && pair) {
            associationTracks.emplace();
            for (const auto& p : population.selectionAssociations) associationTracks->push_back(p.track);
        }
        for (const auto& entry : plan) {
            if (auto lost = routingOwnershipCheck(in)) return std::unexpected(*lost);
            // When associations were asked for, a strip without a unique pair is skipped entirely
            // in selection scope. In other scopes only its input is skipped, and its output and
            // sends are still read.
            if (associations && !pair && (selectionScope || entry.isInput)) continue;
            // An unpaired strip whose label already reads as no output needs no pop-up to prove
            // it.
            if (!entry.isInput && !entry.sendOrdinal && !pair) {
                const auto shown = OutputAssignment::parseDisplayLabel(strip.output.value_or(""));
                if (shown && shown->kind == OutputAssignment::Kind::noOutput) continue;
            }
            auto reading = readHeldStripRoutingPopup(channel, *strip.physicalBinding, entry, pair, geometry,
                                                     in.readFocusScope, associationTracks, scopeAssociation);
            if (!reading) return std::unexpected(reading.error());
            if (foldRoutingReading(local, *reading, entry, strip, harvest, in.effects, in.association.get(),
                                   &scopeAssociation))
                return local;
        }
    }

    // With nothing harvested there is nothing to confirm, so the second project read is saved. The
    // copy is returned because it may carry effects from pop-ups that were opened but yielded
    // nothing.
    if (harvest.outputs.empty() && harvest.inputs.empty()) return local;
    auto boundary = population.associationReadbackBoundary;
    // A renewal makes the earlier boundary out of date, so a new one is captured if the caller can
    // supply it. This happens before the re-read.
    if (!harvest.renewals.empty() && in.captureBoundary) boundary = in.captureBoundary();
    const Probe stop = in.stopRequested ? in.stopRequested : in.shouldYield;
    IdentityInputs identity{request, in.projectFileReader, nullptr, {}, stop, in.shouldYield, in.now};
    auto reread = readProjectIdentity(channel, identity);
    if (!reread) return std::unexpected(Cause(reread.error()));
    auto checks = routingStability(census, *reread, harvest.heldInputSlots, harvest.renewals);

    // In a selection read of associations a difference the touched strips cannot explain is read
    // once more before it refuses.
    if (!checks.values && reread->stable && selectionScope && associations && census && reread->strips) {
        // Both sides of a renewal go in, the original strip and its replacement, because either
        // may appear in a differing row. Any difference on a strip listed here rules out the
        // second look.
        std::vector<StripBinding> touched;
        for (const auto& p : population.selectionAssociations) touched.push_back(p.strip);
        for (const auto& r : harvest.renewals) {
            touched.push_back(r->pair.strip);
            touched.push_back(r->original);
        }
        for (const auto& o : harvest.outputs) touched.push_back(o.source);
        for (const auto& i : harvest.inputs) touched.push_back(i.receiver);
        if (sameEncodedReadings(*census, *reread->strips, touched)) {
            auto settled = readProjectIdentity(channel, identity);
            if (!settled) return std::unexpected(Cause(settled.error()));
            // The extra read must agree with the first re-read, not with the census: two reads in
            // a row showing the same state mean the difference has settled. Bindings and input
            // slots are compared directly as well as the encoded text.
            bool agree = settled->stable && settled->strips && settled->strips->size() == reread->strips->size() &&
                         routingEncodedStrips(settled->strips) == routingEncodedStrips(reread->strips) &&
                         routingProjectPath(*settled) == routingProjectPath(*reread);
            for (std::size_t i = 0; agree && i < settled->strips->size(); ++i) {
                const auto& a = (*settled->strips)[i];
                const auto& b = (*reread->strips)[i];
                agree = a.physicalBinding && b.physicalBinding && *a.physicalBinding == *b.physicalBinding &&
                        a.inputSlotBinding == b.inputSlotBinding;
            }
            if (agree) {
                auto again = routingStability(census, *settled, harvest.heldInputSlots, harvest.renewals);
                // The settled read still differs from the census in untouched strips, so values
                // would come out false again; it is set by hand because that difference has just
                // been accounted for. Stability, owners and slots keep their computed results and
                // can still refuse.
                again.values = true;
                again.fields.clear();
                checks = again;
                // The result must be built from the same read that the checks describe.
                reread = std::move(settled);
            }
        }
    }

    // Computed only now, since reread may have just been replaced by the settled read.
    const auto matching = matchingRenewals(harvest.renewals, reread->strips);
    const auto logic = channel.runtime().logicRuntime;
    // With no matching renewal this is true even without a runtime, as all_of accepts an empty
    // list. With one, a missing runtime or a renewal that is no longer current refuses the read.
    auto renewalsCurrent = [&matching, &logic] {
        return std::all_of(matching.begin(), matching.end(),
                           [&](const SourceRenewalPtr& r) { return logic && r->isCurrent(*logic); });
    };
    if (!routingDecisionAccepts(checks, routingProjectPath(local), routingProjectPath(*reread), in.referenceIsCurrent,
                                in.shouldYield, renewalsCurrent)) {
        Log::infoForSubsystem(routingRefusalLine(checks), Log::Subsystem::ax);
        // A refusal is not an error: the earlier strips come back marked unstable and without the
        // harvest. The reason is overwritten here, unlike in foldRoutingReading, while the other
        // recorded effects stay.
        local.stable = false;
        local.uiEffects.reason = "routing_population_moved";
        return local;
    }

    Population result = std::move(*reread);
    // The re-read knows nothing of the pop-ups opened before it, so their effects are carried
    // over.
    result.uiEffects = local.uiEffects;
    const auto& fresh = result.strips ? *result.strips : noStrips;
    // A reading is attached only if its strip occurs exactly once in the accepted list; otherwise
    // it is dropped silently.
    for (const auto& o : harvest.outputs)
        if (routingStripsBoundTo(fresh, o.source) == 1) result.checkedOutputs.push_back(o);
    for (const auto& i : harvest.inputs)
        if (routingStripsBoundTo(fresh, i.receiver) == 1) result.checkedInputs.push_back(i);
    // Pairs are rebuilt from those held before the re-read. Where a renewal names both the pair's
    // original strip and its track, the renewed pair takes its place, and the first such renewal
    // wins. A pair whose strip is then missing or repeated is left out.
    result.selectionAssociations.clear();
    for (auto p : local.selectionAssociations) {
        for (const auto& r : harvest.renewals)
            if (r->original == p.strip && r->pair.track.equals(p.track)) {
                p = r->pair;
                break;
            }
        if (routingStripsBoundTo(fresh, p.strip) == 1) result.selectionAssociations.push_back(p);
    }
    result.associationReadbackBoundary = boundary;
    // The cell is cleared when no renewal or more than one matches, so the caller cannot pick up
    // an ambiguous or leftover one. It is written only on this accepted path.
    if (in.renewalCell) *in.renewalCell = matching.size() == 1 ? matching.front() : nullptr;
    return result;
}

} // namespace FreshPopulation

} // namespace corvane
