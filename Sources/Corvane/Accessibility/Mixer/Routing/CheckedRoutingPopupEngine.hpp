#pragma once

// The state of one run of the verified routing pop-up engine, shared by its stages: the read
// (Mixer/Routing/CheckedRoutingPopupEngine.cpp), the send write's decision and leaf press
// (Mixer/Routing/CheckedRoutingSendWrite.cpp) and what follows the press
// (Mixer/Routing/CheckedRoutingSendVerdict.cpp).
// Private to the engine's sources.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::CheckedRoutingEngine {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using FE = HonestContract::FailureError;
using json = nlohmann::json;

bool offers(const AXElement& element, const char* action, const AXHelpers::Runtime& ax);

// The one checked entry the open menu shows, in the form the request reads it. A send slot with no
// destination shows "No Send" checked instead.
struct Mark {
    std::optional<OutputAssignment> output;
    std::optional<InputAssignment> input;
    bool noSend = false;
    std::vector<int> buses;
    bool busesSeen = false;
    bool present() const { return output.has_value() || input.has_value() || noSend; }
    bool operator==(const Mark& other) const {
        return output == other.output && input == other.input && noSend == other.noSend;
    }
};

// A send's destination: the one destination its menu checks (a bus, a physical pair or the stereo
// output); nothing when none, an unreadable mark or two different ones.
std::optional<OutputAssignment> sendDestination(const AXElement& menu, const AXHelpers::Runtime& ax);

// What the send write captured before its slot was pressed, compared again after the leaf press.
struct SendWriteCapture {
    std::vector<AXElement> population;             // the Mixer's strips in order
    AC::SendCensus footprint;                      // the held strip's census
    std::optional<AC::SingleOccupiedSend> occupancy; // its one occupied send, when it has exactly one
    std::optional<AC::PeerCensuses> peers;         // a mode change: every strip's census, same order
};

// What the open send pop-up showed once its two reads agreed.
struct SendWriteRead {
    Mark first;
    Mark second;
    std::optional<std::vector<std::string>> nonRouting;
    std::optional<AC::SendModeState> mode;
    bool custodyAtRead = false;
};

// What the clean-up of a cancelled read got done.
struct CleanupOutcome {
    bool cancelPressed = false; // AXCancel pressed and reported success
    bool menuClosed = false;    // no menu under the Mixer area and no pop-up window of Logic Pro left
    bool focusInWindow = false; // the original focus back inside the held window
};

struct Run {
    Run(const AC::RoutingPopupRead& r, const E::Runtime& rt) : read(r), runtime(rt) {}
    const AC::RoutingPopupRead& read;
    const E::Runtime& runtime;
    AC::EvidenceCell evidence = std::make_shared<json>(json::object());
    AC::EffectsCell effects = std::make_shared<std::optional<SessionPopulationObservation::UIEffects>>();
    AXMixerStripBinding::Binding held;
    std::int32_t pid = 0;
    AXElement control;
    std::optional<E::AssignedSendMenuControl> sendControl;
    std::optional<AXMixerInputSlotBinding> inputSlot;
    std::optional<AXElement> menu;
    bool native = false;
    std::optional<AC::NativeOutputReadPopup> nativePopup; // the native pop-up as found, when `native`
    bool menusUnreadable = false; // the last look could not read the Mixer area's menus
    // Captured before the press and proven again at every checkpoint after it.
    std::optional<AC::HeldRoutingReadTransport> transport;
    std::optional<AC::PassiveRoutingReadFocus> headerFocus;
    std::optional<AXElement> app;
    std::optional<AXElement> originalFocus;
    std::string originalLabel;
    std::optional<SendWriteCapture> capture; // send writes only
    bool cancelSent = false; // the read's own AXCancel was pressed and reported success
    bool popupClosed = false; // the clean-up saw no menu and no pop-up window of Logic Pro left
    bool custodyAtRead = false; // both checkmark reads agreed and the pop-up's custody held after them
    // An input read whose strip Logic Pro rebuilt: the renewal through the original header and the
    // renewed strip's input control, adopted only when provably the same.
    std::shared_ptr<const AC::OriginalHeaderSourceRenewal> renewal;
    std::optional<AXMixerInputSlotBinding> adoptedSlot;

    const AC::SendReplacement* replacement() const { return read.replacement.get(); }
    bool writesSend() const { return read.replacement != nullptr; }
    // A fresh send or the inverse of a removal: the write fills the strip's empty slot.
    bool creates() const {
        return writesSend() && (replacement()->creation.has_value() || replacement()->restoration.has_value());
    }
    const E::EmptySendMenuControl& emptySlot() const {
        return replacement()->creation ? replacement()->creation->empty : replacement()->restoration->empty;
    }

    AC::RoutingSourceSubject subject() const;
    // The source facts compare the slot's label; a send's destination button shows its destination
    // as a title and may carry no label, so a send is held by its control and the focus, and by the
    // source facts (control, transport, modal state) before the press and at a write's decision points.
    bool labelled() const { return read.notASend; }
    bool focusHolds() const;
    bool sendSourceCore() const;
    bool sourceAroundPopup() const;
    bool sourceFacts(const std::optional<AXElement>& open) const;

    AC::CheckedOutputReading refuse(FE code, const std::string& message) const {
        return AC::makeRefusedCheckedOutputReading(code, message, evidence, effects);
    }
    void note(const char* key, json value) const { (*evidence)[key] = std::move(value); }

    AC::CheckedOutputReading run();
    std::optional<AC::CheckedOutputReading> gates();
    std::optional<AC::CheckedOutputReading> acquisitionCheckpoints();
    std::optional<AC::CheckedOutputReading> locateControl();
    bool inputNeedsKeyboardOwnership() const;
    bool logicOwnsKeyboard() const;
    std::optional<AC::CheckedOutputReading> finalCheckpoints();
    bool controlStillHeld() const;
    bool menuStillOwned() const;
    bool menuCustody() const;
    std::optional<AXElement> lookForMenu(int& opened);
    std::optional<AXElement> awaitMenu(int& opened);
    Mark readMark(const AXElement& open) const;
    void cleanUp();
    bool cleanupSourceProof() const;
    CleanupOutcome cancelOwnedPopup();
    AC::CheckedOutputReading finishCancelled();
    bool sourceFactsAfter() const;
    bool inputFactsAfter() const;
    bool renewInputSource();
    std::optional<AXMixerInputSlotBinding> establishedInputSlot() const;
    AC::CheckedOutputReading afterPress();

    // ---- The send write (Mixer/Routing/CheckedRoutingSendWrite.cpp) ----
    std::optional<AC::CheckedOutputReading> captureSendWrite();
    // A removal may be pressed only on the strip's one send of a singleton footprint, with the
    // original-header pair that renews the strip Logic Pro rebuilds on removal.
    bool removalAuthorityHolds() const;
    // The send's source, its slot and the saga's strip guard still hold, with no blocking window.
    bool sendSourceFacts() const;
    // The Mixer as captured: its strips, the held strip's census and control, and for a mode change
    // or a fresh send every other strip's sends.
    bool sendCustodyHolds() const;
    // The proof each decision point of a send write repeats: the source facts around the custody.
    bool sendModeSourceFacts() const;
    AC::CheckedOutputReading ownedRefusal(FE code, const std::string& message);
    AC::CheckedOutputReading sendWrite(const SendWriteRead& shown);
    AC::CheckedOutputReading matchingSendNoChange(const SendWriteRead& shown);
    AC::DestinationMenuChoice chooseSendMenuLeaf(const AXElement& open) const;

    // ---- After the leaf press (Mixer/Routing/CheckedRoutingSendVerdict.cpp) ----
    AC::CheckedOutputReading afterLeafPress(const json& dismissal, const SendWriteRead& shown);
};

// The post-press facts that steer what follows a send's leaf press.
struct PostPressFacts {
    bool context = false; // the source facts hold
    bool control = false; // the slot still shows the original send control
    bool axPopupAbsent = false;
    bool cgPopupAbsent = false;
    bool all() const { return context && control && axPopupAbsent && cgPopupAbsent; }
};

// What the routes after a send's press read of its send replacement.
struct SendWriteShape {
    bool restoration = false;
    bool creation = false;
    bool modeChange = false;
    bool occupiedInverse = false;
    std::optional<OutputAssignment> expected;
    std::optional<OutputAssignment> destination;
    static SendWriteShape of(const AC::SendReplacement& replacement);
};

// Which way a send's leaf press is verified: the three completion stages, the refusal of an
// occupied change without its original control, or the route choice of an occupied change.
enum class SendPressRoute { restoration, creation, removal, controlUnavailable, occupiedChange };
SendPressRoute sendPressRoute(const SendWriteShape& shape, bool originalControlAvailable);

// How an occupied change is verified once its facts are in: the deciding read on the held strip,
// or the renewal through the original header with the changed-send flag and the slot-still-owned
// flag as given.
struct OccupiedChangeRoute {
    bool decidingRead = false;
    bool changedSendEvidence = false;
    bool askSlotStillOwned = false; // the slot-still-owned flag is asked (all four facts held)
};
OccupiedChangeRoute occupiedChangeRoute(const SendWriteShape& shape, const PostPressFacts& facts,
                                        bool changedSendObserverBound);

// 2 when either destination is absent; 1 for a bus to another bus, a bus or physical pair to the
// stereo output, or the stereo output to a bus or physical pair; 0 otherwise.
int classifySendDestinationChange(const std::optional<OutputAssignment>& expected,
                                  const std::optional<OutputAssignment>& destination);

// The post-press refusal of an occupied send: State B "readback_unavailable" with the hint, the
// acquisition state and the checkpoint when named, and its log line.
AC::CheckedOutputReading refuseOccupiedSendVerification(const std::string& hint,
                                                        const std::optional<std::string>& checkpoint,
                                                        const AC::EvidenceCell& evidence);

json uiEffectsEvidence(const SessionPopulationObservation::UIEffects& effects);

} // namespace corvane::CheckedRoutingEngine
