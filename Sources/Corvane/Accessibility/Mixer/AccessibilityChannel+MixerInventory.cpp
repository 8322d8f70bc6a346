// The strip inventory: "mixer.get_state" (every strip), "mixer.get_channel_strip" (one strip by
// position) and the state poller's strip read. Each strip is read under a fresh AXHelp memo, so
// that its slot readers and slider lookups read each element's help at most once. A Mixer whose
// strips cannot all be read answers that they are unknown, never a partial list.

#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

namespace corvane {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using Readback = ChannelStripState::ScalarReadback;

namespace {

// The two messages keep apart a Mixer that was ruled out, or a window that was not found, and a
// Mixer whose contents did not read. Only the second tells the caller that a retry makes sense.
constexpr const char* kCannotLocate = "Cannot locate mixer — is it visible?";
constexpr const char* kUnknownStrips =
    "The mixer's channel strips could not be read, so they are unknown, not absent. Retry the read.";

// When `failure` is set, the other fields are empty. When it is not, `window` and `mixer` are both
// set, and an empty `strips` then means a Mixer area that was read and has no children.
struct StripsOrFailure {
    std::vector<AXElement> strips;
    std::optional<AXElement> window, mixer;
    std::optional<std::string> failure;
};

// The main window's Mixer area and its strips; a failure carries the message to answer.
StripsOrFailure locateStrips(const std::optional<AXElement>& window, const E::Runtime& runtime) {
    if (!window)
        return {{}, {}, {}, kCannotLocate};
    // `false` asks for the identifier lookup first, with the plain census as its fallback, instead
    // of the strict census alone.
    auto area = E::findMixerGroup(*window, runtime.ax, false);
    if (area.kind == E::MixerAreaLookup::Kind::absent || (area.kind == E::MixerAreaLookup::Kind::found && !area.mixer))
        return {{}, {}, {}, kCannotLocate};
    if (area.kind == E::MixerAreaLookup::Kind::unknown)
        return {{}, {}, {}, kUnknownStrips};
    auto children = E::readChildren(*area.mixer, runtime.ax);
    if (!children)
        return {{}, {}, {}, kUnknownStrips};
    // One unreadable role fails the whole read, because a strip's index is its place in this list.
    // With eight children and the role of the third unread, dropping it would move strips 3 to 7
    // down to 2 to 6, and a later request by index would reach the wrong strip.
    auto items = E::filterLayoutItems(*children, runtime.ax);
    if (items.unreadableRoles > 0)
        return {{}, {}, {}, kUnknownStrips};
    return {std::move(items.items), window, area.mixer, std::nullopt};
}

// An accessibility status becomes its decimal number, so -25212 gives "-25212", while the two
// malformed sources have no useful number and get a word. The last return covers a source value
// outside the listed cases.
std::string statusText(const H::AXStatusError& error) {
    switch (error.source) {
    case H::AXStatusError::Source::axStatus:
        return std::to_string(error.raw);
    case H::AXStatusError::Source::malformedChildren:
        return "malformed_children";
    case H::AXStatusError::Source::malformedAttribute:
        return "malformed_attribute";
    }
    return std::to_string(error.raw);
}

// The name field has three outcomes: the read failed, it succeeded without settling on one field,
// or it gave a text. The first two leave `state.name` as it was and set `nameReadError`, so an
// empty name can be told from an unread one.
void readName(const AXElement& strip, ChannelStripState& state, const H::Runtime& ax) {
    auto name = AXPluginInstanceIdentity::readStripNameField(strip, ax);
    if (!name)
        state.nameReadError = "the strip's Name field could not be read: " + statusText(name.error());
    else if (!*name)
        state.nameReadError = "the strip's Name field was not identified or was ambiguous";
    else
        state.name = **name;
}

// Call this after `physicalBinding` has been set, if it will be: the input-slot reader copies it
// into its own binding. `sendSlots` stays without a value when the census refuses, which is not
// the same as an empty list.
void readRouting(const AXElement& strip, ChannelStripState& state, const H::Runtime& ax) {
    if (auto output = E::findOutputSlot(strip, ax))
        state.output = output->description;
    AccessibilityChannel::readStripInputSlot(strip, state, ax);
    state.sendSlots = E::sendSlotCensus(strip, ax);
}

// A file URL of an absolute local path; anything else binds no strip.
bool isAcceptedDocument(const std::string& url) {
    const std::string scheme = "file://";
    if (url.size() < scheme.size())
        return false;
    // The scheme matches in either case. The cast is needed because `std::tolower` is undefined
    // for negative `char` values, which non-ASCII bytes can be.
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos)
        return false;
    const std::string host = rest.substr(0, slash);
    return host.empty() || host == "localhost";
}

// The text is returned exactly as read, with no normalising, because strip bindings compare their
// documents byte for byte.
std::optional<std::string> acceptedDocument(const std::optional<AXElement>& window, const E::Runtime& runtime) {
    if (!window)
        return std::nullopt;
    auto text = E::documentText(E::readWindowDocument(*window, runtime));
    if (!text || !isAcceptedDocument(*text))
        return std::nullopt;
    return text;
}

// One strip of the shared readers (steps 2 to 9); the memo is bound by the caller.
ChannelStripState readOneStrip(const AXElement& strip, std::size_t position, const E::Runtime& runtime,
                               const std::optional<AXElement>& window, const std::optional<AXElement>& mixer,
                               const std::optional<std::string>& document, bool readInserts, bool routing,
                               bool allowHelpReads) {
    AccessibilityChannel::StripScalarReading scalars;
    if (allowHelpReads) {
        scalars = AccessibilityChannel::readStripVolumeAndPan(runtime, strip, window, mixer);
    } else {
        // Help reads are refused inside, and no memo answers them.
        H::StripHelpSamplesBinding noMemo(nullptr);
        // The guard and the empty memo binding live only to the end of this block, so they cover
        // the volume and pan lookup and not the name, insert and routing reads further down.
        H::HelpReadGuardBinding guard(std::make_shared<H::HelpReadGuard>([] { return false; }, false));
        scalars = AccessibilityChannel::readStripVolumeAndPan(runtime, strip, window, mixer);
    }
    ChannelStripState state;
    state.trackIndex = static_cast<std::int64_t>(position);
    // A 0 here may be a real value or one that could not be read. The readbacks copied below are
    // what tells them apart, so 0 alone is no evidence of a fader or pan position.
    state.volume = scalars.volume.value_or(0);
    state.pan = scalars.pan.value_or(0);
    state.volumeReadback = scalars.volumeReadback;
    state.panReadback = scalars.panReadback;
    // The binding needs window, Mixer and accepted document together. It has to be made before the
    // label and routing steps, since both copy it into the bindings they record.
    if (window && mixer && document)
        state.physicalBinding = AXMixerStripBinding::Binding{*window, *mixer, strip, *document};
    readName(strip, state, runtime.ax);
    // This read is separate from `readName`: it keeps the untrimmed text together with the element
    // it came from, and is made only for a bound strip, so that a recorded label can be traced
    // back to one strip.
    if (state.physicalBinding)
        if (auto label = E::readStripName(strip, runtime.ax)) {
            state.typeLabelObservation = StripTypeLabelObservation{label->name, "ax_type_number_label"};
            state.typeLabelBinding = AXMixerTypeLabelBinding{*state.physicalBinding, label->nameText, label->name};
        }
    if (readInserts)
        AccessibilityChannel::readStripInsertSlots(strip, state, runtime.ax);
    if (routing)
        readRouting(strip, state, runtime.ax);
    return state;
}

// A fresh memo, made only while the read is not cancelled. The gate-less state read and the poller's
// Mixer pass hold no gate, so cancellation alone stops them here; a caller inside a gate-holding
// request brings its own stop, which passes the full checkpoint.
std::shared_ptr<H::StripHelpSamples> freshMemo() {
    // A cancelled read gets a null memo, and callers bind that null as it is.
    if (SessionPopulationObservation::checkPopulationAcquisitionCancellation())
        return nullptr;
    return std::make_shared<H::StripHelpSamples>();
}

// A null pointer means the caller brought no stop, and task cancellation decides. A pointer to an
// empty predicate never stops, and cancellation is not consulted in that case.
bool sharedReadStopped(const AccessibilityChannel::StopPredicate* stop) {
    if (stop) return *stop && (*stop)();
    return SessionPopulationObservation::checkPopulationAcquisitionCancellation().has_value();
}

std::optional<std::vector<ChannelStripState>>
readShared(const std::vector<AXElement>& strips, const E::Runtime& runtime, const std::optional<AXElement>& window,
           const std::optional<AXElement>& mixer, bool readInserts, bool readRouting, bool allowHelpReads,
           const AccessibilityChannel::StopPredicate* stop) {
    // Read once before the loop, so that every strip of the pass is bound to the same document
    // text.
    const auto document = acceptedDocument(window, runtime);
    std::vector<ChannelStripState> out;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // A stop discards the strips already read as well, so callers get the whole list or
        // nothing.
        if (sharedReadStopped(stop))
            return std::nullopt;
        auto memo = freshMemo();
        {
            // The inner block ends this binding before the next strip's memo is made, so help text
            // read for one strip is not carried over to the next.
            H::StripHelpSamplesBinding bound(memo);
            out.push_back(
                readOneStrip(strips[i], i, runtime, window, mixer, document, readInserts, readRouting, allowHelpReads));
        }
        // Without a stop a cancelled read answers nothing rather than a strip read half-way.
        if (!stop && memo && sharedReadStopped(stop))
            return std::nullopt;
    }
    return out;
}

// Starting from an explicit array makes a Mixer without strips encode as `[]`; a default JSON
// value would encode as `null`.
ChannelResult encodeList(const std::vector<ChannelStripState>& states) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : states)
        list.push_back(toJSON(s));
    return AccessibilityChannel::encodeJSONResult(list);
}

} // namespace

std::optional<Readback> AccessibilityChannel::readScalarReadback(const std::optional<AXElement>& control,
                                                                 const AXPluginInstanceIdentity::FailedReads& record,
                                                                 const H::Runtime& ax) {
    // `record` holds the reads that failed while the control was being looked up and its value
    // read. One failure is enough to refuse, since the lookup may have settled on a control
    // without seeing all the others.
    if (!control || record.count() > 0)
        return std::nullopt;
    // The order matters: the numbers are taken by position below as value, minimum and maximum.
    static const std::vector<std::string> names{"AXValue", "AXMinValue", "AXMaxValue"};
    std::vector<H::ValueResult> results;
    if (ax.attributeValuesResult) {
        // The batched reader is preferred when the runtime has one. A failed call, or an answer
        // that does not hold exactly three values, counts as a failure of all three, because its
        // values could not be matched to the names.
        auto values = ax.attributeValuesResult(*control, names);
        if (!values)
            results = H::failedReadResults(values.error(), names);
        else if (values->size() != names.size())
            results = H::failedReadResults(H::AXStatusError::status(-25204), names);
        else
            for (const auto& v : *values) {
                if (v.isError())
                    results.push_back(std::unexpected(H::AXStatusError::status(-25204)));
                else if (v.isNull())
                    results.push_back(std::optional<AXValue>{});
                else
                    results.push_back(std::optional<AXValue>(v));
            }
    } else {
        for (const auto& n : names)
            results.push_back(H::readAttributeResult(*control, n, ax));
    }
    // Only finite numbers are kept, so a count of three proves that none was dropped and the
    // positions still match the names. If the minimum were missing from 90, 0 and 233, the list
    // would be 90 and 233, and without the count check 233 would pass for the minimum.
    std::vector<double> numbers;
    for (const auto& r : results)
        if (r && *r && (*r)->isNumber() && std::isfinite(*(*r)->number()))
            numbers.push_back(*(*r)->number());
    if (numbers.size() < 3)
        return std::nullopt;
    const double raw = numbers[0], minimum = numbers[1], maximum = numbers[2];
    // An empty or reversed range is refused, and both ends are allowed. In a range of 0 to 127,
    // the values 0, 64 and 127 pass and 130 gives no readback.
    if (!(minimum < maximum) || raw < minimum || raw > maximum)
        return std::nullopt;
    // A role that is missing, unreadable or anything but AXSlider also gives no readback, even
    // when the three numbers were good.
    auto role = H::readStringAttributeResult(*control, "AXRole", ax);
    if (!role || *role != std::optional<std::string>("AXSlider"))
        return std::nullopt;
    return Readback::observed(raw, minimum, maximum);
}

// Each control is looked up through its own recording runtime, so a failed read during the pan
// search does not cost the volume its readback. The records must outlive the lookups, because the
// readbacks and the proof of absence consult them at the end.
AccessibilityChannel::StripScalarReading
AccessibilityChannel::readStripVolumeAndPan(const E::Runtime& runtime, const AXElement& strip,
                                            const std::optional<AXElement>& window,
                                            const std::optional<AXElement>& mixer) {
    // Only a caller that passes both the window and the Mixer gets the strict lookups and, with
    // them, the chance of a `noControl` answer.
    const bool strict = window && mixer;
    StripScalarReading out;
    auto volumeRecord = std::make_shared<AXPluginInstanceIdentity::FailedReads>();
    auto volumeAx = AXPluginInstanceIdentity::makeRecordingRuntime(volumeRecord, runtime.ax, false);
    auto fader = E::findVolumeFader(strip, volumeAx, strict);
    if (fader)
        out.volume = E::readNumericValue(*fader, volumeAx);
    auto panRecord = std::make_shared<AXPluginInstanceIdentity::FailedReads>();
    auto panAx = AXPluginInstanceIdentity::makeRecordingRuntime(panRecord, runtime.ax, false);
    auto pan = E::findPanControl(strip, panAx, strict);
    if (pan)
        out.pan = E::readSliderValue(*pan, panAx);
    // The readbacks go through the plain runtime, so a failure in them does not add to the records
    // tested below.
    out.volumeReadback = readScalarReadback(fader, *volumeRecord, runtime.ax);
    out.panReadback = readScalarReadback(pan, *panRecord, runtime.ax);
    // Proof that a slider is absent, not merely unseen.
    if (strict && volumeRecord->count() == 0 && panRecord->count() == 0 && (!fader || !pan)) {
        // The census answers only when the subtree was wholly readable, so its list can serve as
        // proof. No slider at all proves both controls absent; a single slider that is the fader
        // proves only the pan absent. With two sliders and no pan recognised, one may be the pan,
        // so its readback stays unset.
        if (auto sliders = E::strictSliderCensus(strip, runtime.ax)) {
            if (sliders->empty() && !fader && !pan) {
                out.volumeReadback = Readback::noControl();
                out.panReadback = Readback::noControl();
            } else if (!pan && fader && sliders->size() == 1 && (*sliders)[0] == *fader) {
                out.panReadback = Readback::noControl();
            }
        }
    }
    return out;
}

void AccessibilityChannel::readStripInsertSlots(const AXElement& strip, ChannelStripState& state,
                                                const H::Runtime& ax) {
    auto record = std::make_shared<AXPluginInstanceIdentity::FailedReads>();
    auto recording = AXPluginInstanceIdentity::makeRecordingRuntime(record, ax, false);
    // `pluginSlotStates` sets `pluginsFullyObserved` itself, so the check for failed reads has to
    // follow it. A list may still be returned with the flag withdrawn: the plug-ins in it were
    // seen, but others may have been missed.
    auto plugins = E::pluginSlotStates(strip, recording, state);
    if (record->count() > 0)
        state.pluginsFullyObserved = false;
    if (plugins) {
        state.plugins = std::move(*plugins);
        state.pluginsSource = "ax";
        return;
    }
    H::FreshReads fresh; // an unreadable strip is told apart by reading its children once more
    // This second read only chooses the message. `plugins` and `pluginsSource` stay untouched in
    // both cases.
    state.pluginsReadError =
        E::readChildren(strip, ax)
            ? "the strip's insert slots could not be told apart from its instrument slot or put in screen order"
            : "the strip's children did not read";
}

void AccessibilityChannel::readStripInputSlot(const AXElement& strip, ChannelStripState& state,
                                              const H::Runtime& ax) {
    // Only a source sets `state.input`. A strip without the slot and a slot that did not read both
    // leave it alone, and `inputObservation` tells them apart.
    auto [reading, button] = E::readInputSlot(strip, ax);
    switch (reading.kind) {
    case E::InputSlotReading::Kind::source:
        state.input = reading.source;
        state.inputObservation = InputSlotObservation{InputSlotObservationState::observedSource, reading.source};
        // The slot binding extends the strip's own binding, so an unbound strip still reports its
        // source but carries no proof of which button showed it.
        if (state.physicalBinding && button)
            state.inputSlotBinding = AXMixerInputSlotBinding{*state.physicalBinding, *button, reading.source};
        break;
    case E::InputSlotReading::Kind::noSlot:
        state.inputObservation = InputSlotObservation{InputSlotObservationState::noSlot, std::nullopt};
        break;
    case E::InputSlotReading::Kind::unreadable:
        state.inputObservation = InputSlotObservation{InputSlotObservationState::unreadable, std::nullopt};
        break;
    }
}

std::optional<std::vector<ChannelStripState>>
AccessibilityChannel::readStripStates(const std::vector<AXElement>& strips, const E::Runtime& runtime,
                                      const std::optional<AXElement>& window, const std::optional<AXElement>& mixer,
                                      bool readInserts, bool readRouting, bool allowHelpReads) {
    // The null stop leaves it to task cancellation to end the read between strips.
    return readShared(strips, runtime, window, mixer, readInserts, readRouting, allowHelpReads, nullptr);
}

std::optional<std::vector<ChannelStripState>>
AccessibilityChannel::readStripStatesYielding(const std::vector<AXElement>& strips, const E::Runtime& runtime,
                                              const std::optional<AXElement>& window,
                                              const std::optional<AXElement>& mixer, bool readInserts,
                                              bool readRouting, bool allowHelpReads, const StopPredicate& stop) {
    // The address is never null, so cancellation is not checked directly here: `stop` has to cover
    // it. Passing a pointer to the reference is fine because `readShared` finishes before this
    // returns.
    return readShared(strips, runtime, window, mixer, readInserts, readRouting, allowHelpReads, &stop);
}

// The flag says whether the read was stopped. No list with false means the Mixer or its strips
// could not be read, and no list with true means a stop. A full list can also come with true, when
// the stop turns true after the last strip.
std::pair<std::optional<std::vector<ChannelStripState>>, bool>
AccessibilityChannel::readMixerStripStates(const E::Runtime& runtime, const StopPredicate& stop) {
    if (stop && stop())
        return {std::nullopt, true};
    auto status = E::findMainWindowWithStatus(runtime);
    // Any status other than a window becomes no window, which `locateStrips` answers as a failure.
    const auto* window = std::get_if<AXElement>(&status);
    auto located = locateStrips(window ? std::optional(*window) : std::nullopt, runtime);
    if (located.failure)
        return {std::nullopt, false};
    auto states = readStripStatesYielding(located.strips, runtime, located.window, located.mixer, true, true, true,
                                          stop);
    return {std::move(states), stop && stop()};
}

ChannelResult AccessibilityChannel::readChannelStripInventory(const E::Runtime& runtime) {
    auto located = locateStrips(E::findMainWindow(runtime), runtime);
    if (located.failure)
        return ChannelResult::error(*located.failure);
    std::vector<ChannelStripState> states;
    for (std::size_t i = 0; i < located.strips.size(); ++i) {
        const AXElement& strip = located.strips[i];
        auto memo = freshMemo();
        H::StripHelpSamplesBinding bound(memo);
        // No window or Mixer is passed, so the lookups are not strict and no control is reported
        // as proven absent. The state gets no physical binding either, so `readRouting` records an
        // input source without a slot binding.
        auto scalars = readStripVolumeAndPan(runtime, strip, std::nullopt, std::nullopt);
        ChannelStripState state;
        state.trackIndex = static_cast<std::int64_t>(i);
        state.volume = scalars.volume.value_or(0);
        state.pan = scalars.pan.value_or(0);
        state.volumeReadback = scalars.volumeReadback;
        state.panReadback = scalars.panReadback;
        readName(strip, state, runtime.ax);
        readStripInsertSlots(strip, state, runtime.ax);
        readRouting(strip, state, runtime.ax);
        states.push_back(std::move(state));
    }
    return encodeList(states);
}

ChannelResult AccessibilityChannel::readChannelStrip(const ChannelParams& params, const E::Runtime& runtime) {
    auto it = params.find("index");
    // A missing index and one that does not parse get the same answer, before any read of the
    // interface.
    auto index = it == params.end() ? std::nullopt : parseInteger(it->second);
    if (!index)
        return ChannelResult::error("Missing or invalid 'index' parameter");
    auto located = locateStrips(E::findMainWindow(runtime), runtime);
    if (located.failure)
        return ChannelResult::error(*located.failure);
    // The sign is tested first, so the later cast to an unsigned index cannot wrap. With eight
    // strips, 7 is the last index accepted.
    if (*index < 0 || *index >= static_cast<std::int64_t>(located.strips.size()))
        return ChannelResult::error("Channel strip index " + std::to_string(*index) + " out of range");
    const AXElement& strip = located.strips[static_cast<std::size_t>(*index)];
    ChannelStripState state;
    state.trackIndex = *index;
    // This path takes plain values without readbacks, so a fader that was not found leaves the
    // default volume and one whose value did not read gives 0.
    if (auto fader = E::findVolumeFader(strip, runtime.ax, false))
        state.volume = E::readNumericValue(*fader, runtime.ax).value_or(0);
    if (auto pan = E::findPanControl(strip, runtime.ax, false))
        state.pan = E::readSliderValue(*pan, runtime.ax).value_or(0);
    readName(strip, state, runtime.ax);
    readStripInsertSlots(strip, state, runtime.ax);
    readRouting(strip, state, runtime.ax);
    return encodeJSONResult(toJSON(state));
}

} // namespace corvane
