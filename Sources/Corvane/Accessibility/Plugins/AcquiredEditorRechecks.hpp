#pragma once

// The proofs a verified plug-in operation runs before and between its steps in an acquired editor:
// the track header and Mixer strip are still the held ones, the held insert slot still shows the
// requested plug-in, the editor window and its control are still the acquired ones, the value has
// not moved, and the request may still write. They only read; a failed read is a failed proof.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"
#include "Corvane/Accessibility/Library/PluginInspector.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane::VerifiedPluginChecks {

// An editor opener a caller brings instead of the slot opener: the target slot, the plug-in id, the
// window title and the slider description; it answers the editor or nothing.
using EditorOpener = std::function<std::optional<AXUIElementSendable>(
    const AXUIElementSendable& slot, const std::string& pluginID, const std::string& windowTitle,
    const std::string& sliderDescription, const AXLogicProElements::Runtime& runtime)>;

// What a verified operation does in the acquired editor, as far as acquisition, rechecks and
// closing look at it: a read (of one parameter or of the Channel EQ state) carries the test of its
// target context and may bring its own editor opener; a write carries neither.
struct VerifiedParameterAccess {
    enum class Kind { read, readEQState, write };
    Kind kind = Kind::read;
    std::function<bool()> contextIsCurrent; // reads; absent counts as ended
    EditorOpener openerOverride;            // reads only

    static VerifiedParameterAccess read(std::function<bool()> contextIsCurrent, EditorOpener openerOverride = {}) {
        VerifiedParameterAccess access;
        access.contextIsCurrent = std::move(contextIsCurrent);
        access.openerOverride = std::move(openerOverride);
        return access;
    }
    static VerifiedParameterAccess readEQState(std::function<bool()> contextIsCurrent,
                                               EditorOpener openerOverride = {}) {
        auto access = read(std::move(contextIsCurrent), std::move(openerOverride));
        access.kind = Kind::readEQState;
        return access;
    }
    static VerifiedParameterAccess write() {
        VerifiedParameterAccess access;
        access.kind = Kind::write;
        return access;
    }
    bool isRead() const { return kind != Kind::write; }
    bool contextHolds() const { return contextIsCurrent && contextIsCurrent(); }
};

// The target a request holds once it bound its track and read the strip's inserts.
struct HeldTarget {
    AXPluginTrackBinding::Binding binding;
    int insertIndex = 0;
    std::vector<AXLogicProElements::PluginInsertSlot> inventory;
    std::string pluginID;
    std::string windowTitle;

    // The inventory's slot element at the insert index (callers keep the index inside it).
    const AXElement& heldSlotElement() const;
};

// The acquired editor and its slider.
struct AcquiredSlider {
    AXElement window;
    AXElement slider;
    std::string sliderDescription;
};

// The acquired Controls-view editor and the checkbox bound to its row label.
struct AcquiredCheckbox {
    AXElement window;
    AXElement checkbox;
    std::string rowLabel;
};

// What a slider write expects to find right before it writes: the value it read, and what the saga
// that may be running it approved (its track index, parameter key and the request's texts).
struct SliderWriteExpectation {
    double before = 0;
    int trackIndex = 0;
    std::string paramKey;
    ChannelParams requestParams;
};

// ---- The checks ----

// A fresh binding of the held track index carries the same name, header and strip.
bool trackStillHeld(const HeldTarget& held, const AXLogicProElements::Runtime& runtime);
// The strip's slot at the insert index still shows the requested plug-in, readably, as `slotElement`.
bool slotStillHeld(const HeldTarget& held, const AXElement& slotElement, const AXLogicProElements::Runtime& runtime);
// The unique lookup with the slider description finds exactly the acquired window.
bool windowStillUnique(const HeldTarget& held, const AcquiredSlider& acquired,
                       const AXLogicProElements::Runtime& runtime);
// The windows listed by title and plug-in read and include `window`.
bool windowStillListed(const HeldTarget& held, const AXElement& window, const AXLogicProElements::Runtime& runtime);
// The acquired window's slider with that description is still the acquired slider, and only it.
bool sliderStillHeld(const AcquiredSlider& acquired, const AXHelpers::Runtime& ax);
// The slider reads a finite number exactly equal to `expected`.
bool valueUnmoved(const AcquiredSlider& acquired, double expected, const AXHelpers::Runtime& ax);
// The row label still binds to one checkbox in the acquired window, and it is the acquired one.
bool checkboxStillHeld(const AcquiredCheckbox& acquired, const AXHelpers::Runtime& ax);
// What a verified write acts on, as a saga's approved before-state names it. `param` is what the
// caller's saga records: the slider write's parameter key, the checkbox write's parameter name.
struct SagaWriteTarget {
    int trackIndex = 0;
    int insertIndex = 0;
    std::string pluginID;
    std::string param;
    const ChannelParams* requestParams = nullptr; // its "project_expected_path"; none reads as empty
};
// The before value a write observes right now; none when it cannot be read.
using SagaBeforeObservation = std::function<std::optional<nlohmann::json>()>;

// The one check of a verified write against the saga step that approved it. With no saga
// before-state bound to the task: true, and nothing is observed. Otherwise the state must be for
// this track, insert, plug-in, parameter and the request's expected project path, and the observed
// before value must be exactly the approved one; an unreadable value fails.
bool matchesSagaExpectedBefore(const SagaWriteTarget& target, const SagaBeforeObservation& observeBefore);

// ---- The variants ----

bool recheckTargetInsertSlot(const HeldTarget& held, const AXLogicProElements::Runtime& runtime);
bool acquiredEditorStillProven(const HeldTarget& held, const AcquiredSlider& acquired,
                               const AXLogicProElements::Runtime& runtime);
bool recheckEditorAfterRead(const HeldTarget& held, const AcquiredSlider& acquired,
                            const std::function<bool()>& contextIsCurrent, const AXLogicProElements::Runtime& runtime);
bool recheckBeforeSliderWrite(const HeldTarget& held, const AcquiredSlider& acquired,
                              const SliderWriteExpectation& expected, const AXLogicProElements::Runtime& runtime);
bool recheckControlsViewEditor(const HeldTarget& held, const AcquiredCheckbox& acquired,
                               const std::function<bool()>& contextIsCurrent,
                               const AXLogicProElements::Runtime& runtime);

// Nothing when the unique lookup still finds the acquired window; otherwise the refusal text (a read
// failure, a header naming another plug-in, or the window refusal with `observed`).
std::optional<std::string> recheckAcquiredWindowUnique(const HeldTarget& held, const AcquiredSlider& acquired,
                                                       const std::string& operation,
                                                       const nlohmann::json& targetIdentity,
                                                       const std::string& observed,
                                                       const AXLogicProElements::Runtime& runtime);
// Nothing when the acquired window is still among the windows listed by title and plug-in.
std::optional<std::string> recheckControlsViewHeader(const HeldTarget& held, const AXElement& window,
                                                     const std::string& operation,
                                                     const nlohmann::json& targetIdentity,
                                                     const AXLogicProElements::Runtime& runtime);

// ---- Read context checks ----

// A write: true. A read: false once `contextEnded` is set; otherwise its context, the track and the
// held slot must hold, and any failure sets `contextEnded`.
bool readTargetSlotStillProven(const VerifiedParameterAccess& access, bool& contextEnded, const HeldTarget& held,
                               const AXLogicProElements::Runtime& runtime);
// Asked before every press on the slot. A read: as readTargetSlotStillProven. A write: the request
// must still be allowed to write (not cancelled, still owning the mutation gate, before its
// deadline). Whenever it answers true it marks that an opener action was attempted.
bool readTargetSlotPressGate(const VerifiedParameterAccess& access, bool& contextEnded, bool& openerActionAttempted,
                             const HeldTarget& held, const AXLogicProElements::Runtime& runtime);

} // namespace corvane::VerifiedPluginChecks
