/*
 * Looks up one Audio Unit through a registry object, makes an instance and photographs its editor
 * inside the shared capture window. Control runs straight down: three four-byte codes pick a
 * component, the component gives a unit, the unit's Cocoa UI property names a bundle and a class,
 * and that class supplies the factory that makes the view. A step that fails throws through
 * require, so each later step can rely on the earlier results. The size goes to captureWindow,
 * which photograph reads, and the identity to exactClass.
 */
#include "plugin/capture/AuCapture.hpp"

#include "plugin/capture/Capture.hpp"
#include "plugin/capture/Photograph.hpp"

#include <vector>

namespace orvo_glimpser {

namespace {

// Answers each query with failure, so captureAu ends at findNext's null. instanceNew still clears
// the handle, which leaves no stale pointer with a caller.
class EmptyRegistry : public AudioUnitRegistry {
 public:
  const void* findNext(const void*, const AudioComponentDescription&) override { return nullptr; }
  std::int32_t instanceNew(const void*, void** unit) override {
    *unit = nullptr;
    return -1;
  }
  std::int32_t getPropertyInfo(void*, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t*) override {
    return -1;
  }
  std::int32_t getProperty(void*, std::uint32_t, std::uint32_t, std::uint32_t, void*,
                           std::uint32_t*) override {
    return -1;
  }
  void instanceDispose(void*) override {}
  bool loadBundle(const char*) override { return false; }
  AudioUnitViewFactory* viewFactory(const char*, const char*) override { return nullptr; }
};

// The reference points into the map, so it holds only while the options live unchanged.
const std::string& valueOf(const std::map<std::string, std::string>& options, const char* name) {
  auto found = options.find(name);
  require(found != options.end(), "map::at:  key not found");  // libstdc++'s own text for at()
  return found->second;
}

// Four bytes, not four characters: the first byte is the most significant.
std::uint32_t fourCharCode(const std::string& value) {
  require(value.size() == 4, "AU identity fields must contain four characters");
  std::uint32_t code = 0;
  // "aufx" becomes 0x61756678. The unsigned byte matters: a signed one above 0x7f would
  // sign-extend and overwrite the bytes already shifted up.
  for (unsigned char byte : value) code = (code << 8) | byte;
  return code;
}

}  // namespace

AudioUnitRegistry& systemAudioUnitRegistry() {
  static EmptyRegistry registry;
  return registry;
}

void captureAu(const std::map<std::string, std::string>& options, const std::string& output,
               AudioUnitRegistry& registry) {
  const std::string& type = valueOf(options, "--au-type");
  const std::string& subtype = valueOf(options, "--au-subtype");
  const std::string& manufacturer = valueOf(options, "--au-manufacturer");
  AudioComponentDescription description;
  description.componentType = fourCharCode(type);
  description.componentSubType = fourCharCode(subtype);
  description.componentManufacturer = fourCharCode(manufacturer);

  const void* component = registry.findNext(nullptr, description);
  require(component != nullptr, "AU registry component was not found");
  void* unit = nullptr;
  require(registry.instanceNew(component, &unit) == 0, "AU instance initialization failed");

  // The property can be longer than one descriptor, so its size is asked first and rounded up to
  // whole descriptors: with 16-byte descriptors, 24 bytes take two. A size below one descriptor is
  // refused, which keeps front() valid.
  std::uint32_t size = 0;
  require(registry.getPropertyInfo(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &size) == 0 &&
              size >= sizeof(AudioUnitCocoaViewInfo),
          "AU has no Cocoa editor");
  // Whole descriptors, zero-filled, so the first two pointers are always well aligned.
  std::vector<AudioUnitCocoaViewInfo> buffer((size + sizeof(AudioUnitCocoaViewInfo) - 1) /
                                             sizeof(AudioUnitCocoaViewInfo),
                                             AudioUnitCocoaViewInfo{nullptr, {nullptr}});
  require(registry.getProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                               buffer.data(), &size) == 0,
          "cannot read AU Cocoa editor descriptor");
  const AudioUnitCocoaViewInfo& info = buffer.front();

  require(info.bundleLocation != nullptr && registry.loadBundle(info.bundleLocation),
          "cannot load AU Cocoa view bundle");
  // A null class name is caught here and never reaches the registry; it ends in the same message
  // as a missing factory.
  AudioUnitViewFactory* factory =
      info.viewClass[0] == nullptr ? nullptr
                                   : registry.viewFactory(info.bundleLocation, info.viewClass[0]);
  require(factory != nullptr, "AU Cocoa view factory is unavailable");
  // 640 by 480 is only the size proposed to the factory; the frame of the returned view decides
  // the window's size.
  AudioUnitView* view = factory->uiViewForAudioUnit(unit, 640, 480);
  require(view != nullptr, "AU Cocoa factory returned no editor");

  resizeHost(view->frameWidth(), view->frameHeight());
  view->addToParent(captureWindow.display, captureWindow.window);
  exactClass = type + ":" + subtype + ":" + manufacturer;
  // Checked before the photograph, so a mismatch leaves no picture behind.
  if (auto wanted = options.find("--class-id"); wanted != options.end())
    require(wanted->second == exactClass, "AU class identity differs from requested component");

  photograph(output);
  // The view was made for this unit, so it leaves the window before the unit goes.
  view->removeFromSuperview();
  registry.instanceDispose(unit);
}

}  // namespace orvo_glimpser
