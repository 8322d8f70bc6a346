#pragma once

// The verified send level write ("mixer.set_send_level_verified") and what it holds while it works:
// the transport controls it took custody of, whether its first click moved focus onto the strip,
// whether the editor closed; the proofs every step repeats; and the evidence of a verified level
// change it hands to a bound observer. The observation is a value: the held selection association
// is its only shared part, and its holder proves it again with `readChangedSendLevel` before
// relying on it. (Accessibility/Mixer/Routing/AccessibilityChannel+SendLevel.cpp, SendLevelCustody.cpp,
// SendNumericEditor.cpp, ChangedSendLevel.cpp.)

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/TaskLocal.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SendLevelWrite {

using AC = AccessibilityChannel;
using Snapshot = AC::SendBypassSnapshot;
using Census = AC::SendCensus;

struct Cells {
    std::optional<AC::HeldRoutingReadTransport> transport; // empty until the transport is held
    bool stripFocused = false; // the first click moved keyboard focus onto the strip
    bool editorClosed = false; // a field proof saw the editor gone after the commit
};

struct ChangedSendLevelObservation {
    AC::HeldSelectionAssociation::Pair pair; // the retained original-header pair of the written strip
    Snapshot snapshot;                       // the send as read back after the commit
    AC::PeerCensuses peerFootprints;         // one per strip of snapshot.population; the written one after
    std::string before;                      // normalised level before
    std::string after;                       // normalised level set
    std::shared_ptr<AC::HeldSelectionAssociation> observation;
    AXMouseHelper::Runtime mouse;            // carried for whoever writes the inverse
    std::function<bool()> canPostEvents;
};

using ChangedSendLevelObserver = std::function<void(const ChangedSendLevelObservation&)>;
struct ChangedSendLevelObserverTag;
// Bound by the send level saga step around its one dispatch; unbound otherwise.
using ChangedSendLevelObserverTaskLocal = TaskLocal<ChangedSendLevelObserverTag, ChangedSendLevelObserver>;

enum class CustodyForm { mixerArea, knobWindow };
enum class EditorPhase { beforeCommit, afterCommit };

ChannelResult setSendLevelVerified(const ChannelParams& params, const AXLogicProElements::Runtime& runtime,
                                   const std::optional<AXMouseHelper::Runtime>& mouse,
                                   const std::function<bool()>& canPostEvents);
// State B with the message as hint once "write_attempted" is true; State C with the code before.
ChannelResult sendLevelRefusal(HonestContract::FailureError code, const std::string& message,
                               nlohmann::json& evidence);
std::optional<double> readSendKnobValue(const AXElement& knob, const AXHelpers::Runtime& ax);
// The held strip's send at `ordinal` with its checked destination (one engine read of its pop-up);
// nothing when any read fails.
std::optional<Snapshot> captureSendBypassSnapshot(std::int64_t ordinal,
                                                  const std::shared_ptr<const AXLogicProElements::Runtime>& runtime);

bool proveSendLevelTransportStopped(bool held, const Cells& cells, const Snapshot& snapshot,
                                    const AXLogicProElements::Runtime& runtime);
bool proveSendLevelFocus(const AXElement& app, const AXLogicProElements::Runtime& runtime, const Snapshot& snapshot,
                         const AXElement& knob, bool stripFocused);
bool proveSendLevelSourceCustody(bool masked, CustodyForm form, const AXLogicProElements::Runtime& runtime,
                                 const AXElement& knob, const Snapshot& snapshot, const AXElement& app,
                                 std::int64_t ordinal);
bool proveSendKnobWindow(const AXElement& knob, const AXLogicProElements::Runtime& runtime, const Snapshot& snapshot,
                         const AXElement& app);
// Equal censuses; masked, the level and level text of the slot at `ordinal` may differ.
bool sendSlotsMatch(const Census& a, const Census& b, std::int64_t ordinal, bool masked);
bool proveSendNumericEditorField(const std::string& expected, EditorPhase phase, Cells& cells,
                                 const Snapshot& snapshot, const AXLogicProElements::Runtime& runtime,
                                 const AXElement& knob, const AXElement& app, std::int64_t ordinal,
                                 const AXElement& editor, const std::vector<AXElement>& windowsBefore,
                                 const AXElement& field);

bool readChangedSendLevel(const ChangedSendLevelObservation& observation);

} // namespace corvane::SendLevelWrite
