/*
 * Hosts one VST3 editor just long enough to photograph it. captureVst3 stores each thing it
 * acquires in a Vst3Capture, so a failure at any step unwinds through the same takeDown as
 * success. The view sits in the shared capture window, which is sized from the view and again
 * whenever the view asks through CaptureFrame. The chosen class id goes into exactClass, which
 * glimpser's child reports along with the PNG.
 */
#include "plugin/capture/Vst3Capture.hpp"

#include "plugin/abi/Vst3Hosting.hpp"
#include "plugin/capture/Capture.hpp"
#include "plugin/capture/Photograph.hpp"

#include <memory>
#include <vector>

namespace orvo_glimpser {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Factories may also list other categories, such as edit controllers; only this one counts as a
// candidate.
constexpr const char* kAudioModuleClass = "Audio Module Class";
// On Linux an editor embeds into an X window given by its id.
constexpr FIDString kPlatformType = kPlatformTypeX11EmbedWindowID;

// Everything one capture makes, taken down in one fixed order whether the capture ends well or a
// failure unwinds it.
struct Vst3Capture {
  // Members are destroyed in reverse order, so the host context and frame outlive whatever may
  // still point at them.
  HostApplication host;
  CaptureFrame frame;
  VST3::Hosting::Module::Ptr module;
  VST3::Hosting::PluginFactory factory;
  std::unique_ptr<PlugProvider> provider;
  IEditController* controller = nullptr;
  IPlugView* view = nullptr;
  bool framed = false;
  bool attached = false;

  // The context is in place before the module is loaded, so the component and controller can be
  // given it when they are initialized.
  Vst3Capture() { PluginContextFactory::instance().setPluginContext(&host); }
  ~Vst3Capture() { takeDown(); }

  // Safe to run twice, as happens on success, because each step clears its flag or pointer. The
  // view leaves its parent and frame before it is released, and the module goes last because the
  // code behind the other objects lives in it.
  void takeDown() {
    if (attached) view->removed();
    attached = false;
    if (framed) view->setFrame(nullptr);
    framed = false;
    PluginContextFactory::instance().setPluginContext(nullptr);
    if (view != nullptr) view->release();
    view = nullptr;
    if (controller != nullptr) controller->release();
    controller = nullptr;
    provider.reset();
    factory = VST3::Hosting::PluginFactory();
    module.reset();
  }
};

}  // namespace

// The pointer is handed out without counting, since addRef and release do nothing here.
tresult CaptureFrame::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (sameUid(iid, IPlugFrame::iid.bytes) || sameUid(iid, FUnknown::iid.bytes)) {
    *obj = this;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult CaptureFrame::resizeView(IPlugView* view, ViewRect* newSize) {
  if (view == nullptr || newSize == nullptr) return kInvalidArgument;
  auto inRange = [](int32 v) { return v >= 16 && v <= 8192; };
  if (!inRange(newSize->getWidth()) || !inRange(newSize->getHeight())) return kInvalidArgument;
  // The window changes size before the view is told, so the view lays itself out in a parent that
  // already fits.
  resizeHost(newSize->getWidth(), newSize->getHeight());
  return view->onSize(newSize);
}

void captureVst3(const std::string& path, const std::string& classId, const std::string& output) {
  Vst3Capture capture;
  std::string error;
  capture.module = VST3::Hosting::Module::create(path, error);
  if (!capture.module) fail(error.empty() ? "cannot load VST3 module" : error);
  capture.factory = capture.module->getFactory();

  std::vector<VST3::Hosting::ClassInfo> candidates;
  for (const auto& info : capture.factory.classInfos()) {
    if (info.category() != kAudioModuleClass) continue;
    if (!classId.empty() && VST3::Hosting::uidHex(info.ID()) != classId) continue;
    candidates.push_back(info);
  }
  // Without a class id, a module with two audio classes is refused rather than guessed at.
  require(candidates.size() == 1, "select an exact VST3 audio class; none or multiple matched");
  exactClass = VST3::Hosting::uidHex(candidates.front().ID());

  capture.provider = std::make_unique<PlugProvider>(capture.factory, candidates.front());
  require(capture.provider->initialize(), "VST3 component/controller initialization failed");
  capture.controller = capture.provider->getControllerPtr();
  require(capture.controller != nullptr, "VST3 has no edit controller");
  // This reference is the one takeDown releases, before the provider is reset.
  capture.controller->addRef();

  capture.view = capture.controller->createView(ViewType::kEditor);
  require(capture.view != nullptr && capture.view->isPlatformTypeSupported(kPlatformType) == kResultTrue,
          "VST3 has no embeddable Cocoa editor");

  // Some views know their size only once attached. A usable size found here is applied before
  // attaching; otherwise it is asked for again afterwards.
  ViewRect rect;
  bool sized = capture.view->getSize(&rect) == kResultOk && rect.getWidth() > 0 && rect.getHeight() > 0;
  if (sized) resizeHost(rect.getWidth(), rect.getHeight());
  // The frame is set before attaching, so a resize request made during attachment already has
  // something to answer it.
  capture.view->setFrame(&capture.frame);
  capture.framed = true;
  void* parent = reinterpret_cast<void*>(captureWindow.window);
  require(capture.view->attached(parent, kPlatformType) == kResultOk, "VST3 editor attachment failed");
  // Set only after success, so that takeDown never calls removed() on a view that refused the
  // window.
  capture.attached = true;
  if (!sized) {
    rect = ViewRect();
    require(capture.view->getSize(&rect) == kResultOk, "VST3 editor has no size");
    resizeHost(rect.getWidth(), rect.getHeight());
  }
  capture.view->onSize(&rect);

  photograph(output);
  // The view is detached here, before the caller closes the capture window that is its parent.
  capture.takeDown();
}

}  // namespace orvo_glimpser
