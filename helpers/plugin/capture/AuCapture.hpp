#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <string>

// The Audio Unit capture and the component registry it looks units up in. Linux has no system
// registry of Audio Units: the one glimpser uses is empty, so every lookup ends "not found"; tests
// hand in their own.
namespace orvo_glimpser {

struct AudioComponentDescription {
  std::uint32_t componentType = 0;
  std::uint32_t componentSubType = 0;
  std::uint32_t componentManufacturer = 0;
  std::uint32_t componentFlags = 0;
  std::uint32_t componentFlagsMask = 0;
};

// The instance's editor descriptor as the Cocoa UI property holds it: the view bundle's URL, then
// the view-factory class names, of which the first is used.
struct AudioUnitCocoaViewInfo {
  const char* bundleLocation;
  const char* viewClass[1];
};

constexpr std::uint32_t kAudioUnitProperty_CocoaUI = 31;
constexpr std::uint32_t kAudioUnitScope_Global = 0;

// An editor view the factory made: its frame, placed in and taken out of a parent window.
class AudioUnitView {
 public:
  virtual ~AudioUnitView() = default;
  virtual double frameWidth() const = 0;
  virtual double frameHeight() const = 0;
  virtual void addToParent(Display* display, Window parent) = 0;
  virtual void removeFromSuperview() = 0;
};

class AudioUnitViewFactory {
 public:
  virtual ~AudioUnitViewFactory() = default;
  // Null when the factory makes no view.
  virtual AudioUnitView* uiViewForAudioUnit(void* unit, double width, double height) = 0;
};

class AudioUnitRegistry {
 public:
  virtual ~AudioUnitRegistry() = default;
  // The first component after `after` (null: from the start) that matches; null when none.
  virtual const void* findNext(const void* after, const AudioComponentDescription& description) = 0;
  // A new instance in this process; a non-zero status on failure.
  virtual std::int32_t instanceNew(const void* component, void** unit) = 0;
  virtual std::int32_t getPropertyInfo(void* unit, std::uint32_t property, std::uint32_t scope,
                                       std::uint32_t element, std::uint32_t* size) = 0;
  virtual std::int32_t getProperty(void* unit, std::uint32_t property, std::uint32_t scope,
                                   std::uint32_t element, void* data, std::uint32_t* size) = 0;
  virtual void instanceDispose(void* unit) = 0;
  // Opens and loads the bundle at a URL; false when there is none or it does not load.
  virtual bool loadBundle(const char* url) = 0;
  // A new instance of a class of a loaded bundle that answers the view-factory call; null when the
  // class, the instance or the answer is missing.
  virtual AudioUnitViewFactory* viewFactory(const char* url, const char* className) = 0;
};

// The registry of this system: empty.
AudioUnitRegistry& systemAudioUnitRegistry();

// The "au" capture: finds the unit by its three codes, makes an instance, embeds its editor view in
// the capture window and photographs it. Options: "--au-type", "--au-subtype", "--au-manufacturer",
// and "--class-id" to check the identity "type:subtype:manufacturer".
void captureAu(const std::map<std::string, std::string>& options, const std::string& output,
               AudioUnitRegistry& registry = systemAudioUnitRegistry());

}  // namespace orvo_glimpser
