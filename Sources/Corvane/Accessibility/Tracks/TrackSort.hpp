#pragma once

// What the verified track sort works with beside the criteria: the caller's expected order, the
// strict reading of the arrange window it compares before and after its one press, and the approved
// repair it may run under.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Accessibility/Tracks/TrackSortCriterion.hpp"
#include "Corvane/Accessibility/Tracks/TrackSortExpectedTrack.hpp"

namespace corvane {

// One strict reading of the arrange window's track order.
struct AccessibilityChannel::StrictTrackSortStateRead {
    enum class Kind { read, unreadable, stackStateUnreadable, collapsedStack, unavailable };
    Kind kind = Kind::unavailable;
    std::vector<AXElement> headers;   // read
    std::vector<TrackState> tracks;   // read
    std::string stage, status;        // unreadable
    std::int64_t index = 0;           // stackStateUnreadable, collapsedStack
    std::string name;                 // stackStateUnreadable, collapsedStack
};

// The before order, or the references that name no current track, or those made ambiguous by a
// shared track name.
struct AccessibilityChannel::SortBeforeOrder {
    enum class Kind { order, missing, ambiguous };
    Kind kind = Kind::order;
    std::vector<std::string> references;
    bool operator==(const SortBeforeOrder&) const = default;
};

// The approved session repair a sort may run under: its captured leaf order and the reader of the
// live one. Bound for the span of a repair step on the calling thread; nothing is bound otherwise.
namespace ApprovedSessionRepair {

struct Repair {
    std::optional<std::vector<std::string>> sortLeafOrder;
    // Whether the read succeeded, and the leaf order it read.
    std::function<std::pair<bool, std::vector<std::string>>()> readTrackLeafOrder;
    // The repair's own answer whether it owns a Stereo Output/No Output change of the held pair.
    std::function<bool(const OutputAssignment& current, const OutputAssignment& destination,
                       const HeldSelectionAssociation::Pair& pair)>
        authorizesNoOutputChange;
};

// The repair bound to the calling thread, if any.
const Repair* current();
inline const Repair* boundRepair() { return current(); }

// What an approved repair binds while it runs an output write: whether the approved output's
// retained footprint still holds for the open output pop-up. No repair step of this build binds it,
// so an output write never runs as a repair's canonical step here.
using OutputFootprintCheck = std::function<bool(const AXElement& openMenu)>;
const OutputFootprintCheck* outputFootprintCheck();

// Binds a footprint check to the calling thread for its scope (restoring the one before).
class FootprintCheckBinding {
  public:
    explicit FootprintCheckBinding(const OutputFootprintCheck& check);
    ~FootprintCheckBinding();
    FootprintCheckBinding(const FootprintCheckBinding&) = delete;
    FootprintCheckBinding& operator=(const FootprintCheckBinding&) = delete;

  private:
    const OutputFootprintCheck* previous_;
};
// The retained output-only approval of a No Output or Stereo Output change: only the repair bound to
// this thread, with a footprint check bound, and only as its own authority answers.
bool approvesOutputChange(const Repair& repair, const OutputAssignment& current, const OutputAssignment& destination,
                          const HeldSelectionAssociation::Pair& pair);

class Binding {
  public:
    explicit Binding(const Repair& repair);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

  private:
    const Repair* previous_;
};

} // namespace ApprovedSessionRepair

} // namespace corvane
