#pragma once

// The verified track rename's records: the requested rename, its outcome and receipt, what an undo
// of it needs, the coupled capture of a track header with its Mixer strip, and the custody of the
// track-header rail that a coupled rename binds while it writes. Every record is a plain value
// except the rail custody's binding, which lives on the calling thread for its scope.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {
class TargetRegistry;
class StateCache;
} // namespace corvane

namespace corvane::ExactTrackNameAdapter {

// One requested rename; the four fields are the write's "project_ref", "target_ref",
// "expected_name" and "name", compared and sent as exact bytes.
struct Action {
    TargetReference projectReference;
    TargetReference targetReference;
    std::string expectedBefore;
    std::string desiredAfter;
};

enum class Status { applied, alreadySatisfied, rejectedBeforeWrite, attemptedUnverified };

std::string_view statusRawValue(Status status);
// Only the four raw values exactly as written give a status: no case folding, no trimming.
std::optional<Status> statusFromRawValue(std::string_view raw);

// Proves one track header and one Mixer strip show the same track, with the names every other
// header and strip showed when it was taken.
struct CoupledMirror {
    HeldSelectionAssociation::Pair pair;
    TargetReference reference;
    TargetRegistrySnapshot snapshot;
    std::vector<TrackState> preservedTracks;
    std::vector<ChannelStripState> preservedStrips;
    std::optional<AXMixerStripBinding::Binding> registryStrip;
    std::optional<std::string> retainedStripName;
};

// What an undo of one rename needs.
struct OwnedInverse {
    TargetReference project;
    TargetReference target;
    std::string before;
    std::string written;
    std::shared_ptr<TargetRegistry> registry;
    std::shared_ptr<StateCache> cache;
    std::optional<CoupledMirror> mirror;
    std::optional<AXTrackBinding::Binding> selectionOrigin;
    std::optional<std::string> stripBefore;
    bool restoresMixerFocus = false;
};

// The undo's request: the same track, expecting the written name and writing the old one back.
Action undoAction(const OwnedInverse& inverse);

struct Receipt {
    Status status = Status::rejectedBeforeWrite;
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::optional<TargetReference> survivingReference;
    std::optional<OwnedInverse> inverse;
    ToolResult result;
};

struct CapturedCoupledRead {
    Action action;
    std::shared_ptr<TargetRegistry> registry;
    CoupledMirror mirror;
};

struct VerifiedNameEffect {
    HeldSelectionAssociation::Pair pair;
    std::string trackName;
    std::string stripName;
};

} // namespace corvane::ExactTrackNameAdapter

namespace corvane {

// The custody of the track-header rail a coupled rename holds while it writes: the rail element and
// its complete children at capture time, in Logic Pro's order.
struct MenuRailCustody {
    HeldSelectionAssociation::Pair pair;
    AXElement rail;
    std::vector<AXElement> headers;

    // The custody bound on this thread, or none.
    static const MenuRailCustody* current();
    class Binding;
};

class MenuRailCustody::Binding {
  public:
    explicit Binding(MenuRailCustody custody);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

  private:
    MenuRailCustody custody_;
    const MenuRailCustody* previous_;
};

} // namespace corvane

template <> struct std::hash<corvane::ExactTrackNameAdapter::Status> {
    // A status hashes as its raw value does.
    std::size_t operator()(corvane::ExactTrackNameAdapter::Status status) const noexcept {
        return std::hash<std::string_view>{}(corvane::ExactTrackNameAdapter::statusRawValue(status));
    }
};
