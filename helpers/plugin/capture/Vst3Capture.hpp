#pragma once

#include "plugin/abi/Vst3.hpp"

#include <string>

namespace orvo_glimpser {

// The host frame handed to a VST3 editor view: it answers the view's resize requests by resizing
// the capture window. No state, no reference count; it lives as long as the capture.
class CaptureFrame : public Steinberg::IPlugFrame {
 public:
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override { return 1; }
  Steinberg::uint32 release() override { return 1; }
  // 16 to 8192 each way: the capture window takes the size and the view's own onSize answers;
  // anything else (or a missing view or rectangle) is kInvalidArgument, the window unchanged.
  Steinberg::tresult resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
};

// The "vst3" capture: opens the module, picks exactly one audio class (by its upper-case class id
// when one is given), brings up its component and controller, embeds the controller's editor in
// the capture window and photographs it.
void captureVst3(const std::string& path, const std::string& classId, const std::string& output);

}  // namespace orvo_glimpser
