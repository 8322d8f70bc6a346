#pragma once

// The hold a per-track MIDI export keeps on Logic Pro's interface while it drives the export: the
// process, its application element, the window the tracks were bound in and its document, the track
// rail and the ordered headers, with the export's verified bindings of those headers. Made once from a complete
// observation; each checkpoint of the export asks `verify` again, and the first negative answer is
// final. Neither operation says why it failed: a moved window, a renamed track, a restarted Logic Pro
// and a stopped request all count alike.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Export/MIDI/MIDITrackFileExport.hpp"

namespace corvane {

class MIDITrackNativeHold {
  public:
    /// The interface objects pinned at creation. Equal when the process ids are equal, the elements are
    /// the same elements, and the documents equal byte for byte.
    struct Frame {
        std::int32_t pid = 0;
        AXElement app;
        AXElement window;
        std::string document;
        AXElement rail;
        std::vector<AXElement> headers;
        bool operator==(const Frame&) const = default;
    };

    /// True while the request may still read the interface; consulted between reads.
    using PermittingRead = std::function<bool()>;

    /// Nothing unless the observation is complete and bound to a project, two captures in a row agree,
    /// and every binding proves the header at its index.
    static std::unique_ptr<MIDITrackNativeHold> make(MIDITrackFileExport::Observation observation,
                                                     std::vector<AXTrackBinding::Binding> bindings,
                                                     AXLogicProElements::Runtime runtime,
                                                     PermittingRead permittingRead);

    /// The request's cooperative checkpoint as a read permission: true exactly when it passes.
    static bool checkpointPermitsRead();

    /// True while the pinned frame and the bindings still hold. Once false, false for good.
    bool verify();
    bool isIntact() const { return !ended_; }

    const Frame& frame() const { return frame_; }
    const MIDITrackFileExport::Observation& observation() const { return observation_; }

    /// The frame of `window`, the window the tracks were bound in; it must be listed once and show
    /// the project's document.
    static std::optional<Frame> captureFrame(const AXElement& window, const std::optional<std::string>& projectPath,
                                             const std::vector<MIDITrackFileExport::Track>& tracks,
                                             const AXLogicProElements::Runtime& runtime,
                                             const PermittingRead& permittingRead);
    static bool bindingMatches(const AXTrackBinding::Binding& binding, const AXElement& header,
                               const Frame& frame);

  private:
    struct Made {}; // only `make` constructs a hold
  public:
    MIDITrackNativeHold(Made, MIDITrackFileExport::Observation observation,
                        AXLogicProElements::Runtime runtime, PermittingRead permittingRead, Frame frame,
                        std::vector<AXTrackBinding::Binding> bindings);

  private:
    bool bindingsMatch(const Frame& frame) const;

    MIDITrackFileExport::Observation observation_;
    AXLogicProElements::Runtime runtime_;
    PermittingRead permittingRead_;
    Frame frame_;
    std::vector<AXTrackBinding::Binding> bindings_;
    bool ended_ = false;
};

} // namespace corvane
