/*
 * Loads a VST3 module, reads what its factory offers and brings one class up to the point where
 * its component and controller share the same state. Module::create opens the library and adopts
 * the factory, PluginFactory copies share it by reference count, and PlugProvider creates objects
 * from it. The host context comes from the single PluginContextFactory, so it has to be installed
 * before PlugProvider::initialize runs. Teardown goes in the opposite order: providers and factory
 * copies must be gone before the Module, whose destructor calls the module's exit function.
 */
#include "plugin/abi/Vst3Hosting.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace Steinberg {

namespace {

// Taking the array by reference lets N follow the field's declared size. A field filled to its
// last character has no terminator, so strnlen stops at N: a 64-byte vendor gives at most 64
// characters.
template <std::size_t N>
std::string bounded(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
  if (sameUid(iid, FUnknown::iid.bytes) || sameUid(iid, IBStream::iid.bytes)) {
    // The reference belongs to the caller, who gives it back through release; that count never
    // drops below the owner's own 1.
    addRef();
    *obj = this;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  // A null buffer is accepted as long as no bytes are asked for.
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  // seek allows a cursor beyond the end: with 10 bytes stored and the cursor at 15 the difference
  // is -5, which becomes 0 bytes available.
  int64 available = std::max<int64>(0, int64(data_.size()) - cursor_);
  // The minimum is taken in 64 bits and cannot exceed numBytes, so narrowing it loses nothing.
  // Asking for 8 with 3 left gives 3 and still kResultOk; only numBytesRead shows the short read.
  int32 n = int32(std::min<int64>(numBytes, available));
  if (n > 0) std::memcpy(buffer, data_.data() + cursor_, std::size_t(n));
  cursor_ += n;
  if (numBytesRead != nullptr) *numBytesRead = n;
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
  std::size_t end = std::size_t(cursor_) + std::size_t(numBytes);
  // Grows but never shrinks, so a write in the middle overwrites and keeps the tail. With 10 bytes
  // and the cursor at 15, writing 2 makes the size 17 and leaves bytes 10 to 14 zero.
  if (end > data_.size()) data_.resize(end);
  // The address is taken after the resize, which may have moved the storage.
  if (numBytes > 0) std::memcpy(data_.data() + cursor_, buffer, std::size_t(numBytes));
  cursor_ = int64(end);
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  // An unknown mode also lands on the size here, but the next line rejects it before the base is
  // used.
  int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? cursor_ : int64(data_.size());
  // A refused seek leaves the cursor where it was. From the end of 10 bytes, -4 gives 6 while -11
  // is refused; positions past the end are accepted.
  if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0) return kInvalidArgument;
  cursor_ = base + pos;
  if (result != nullptr) *result = cursor_;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = cursor_;
  return kResultOk;
}

namespace Vst {

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
  // No addRef is needed because this object's counts are constant and release never frees it; its
  // owner must keep it alive while plug-ins hold it.
  if (sameUid(iid, FUnknown::iid.bytes) || sameUid(iid, IHostApplication::iid.bytes)) {
    *obj = this;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult HostApplication::getName(String128 name) {
  const char16 own[] = u"Orvo";
  // Copies four letters and the terminator, 10 bytes in all, and leaves the rest of the caller's
  // 128 units untouched.
  std::memcpy(name, own, sizeof own);
  return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
  // Cleared so that a caller who looks only at the pointer also sees that nothing was made.
  if (obj != nullptr) *obj = nullptr;
  return kResultFalse;
}

PluginContextFactory& PluginContextFactory::instance() {
  // Built on the first call and shared by all callers; its context is null until setPluginContext
  // is called.
  static PluginContextFactory factory;
  return factory;
}

std::string StringConvert::convert(const char16* text, std::size_t limit) {
  std::string out;
  // Appends one code point as one to four bytes, the leading byte telling the length: 0xE9 takes
  // the second branch and becomes C3 A9.
  auto put = [&out](std::uint32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  };
  if (text == nullptr) return out;
  for (std::size_t i = 0; i < limit && text[i] != 0; ++i) {
    std::uint32_t unit = text[i];
    // The bound is tested before the next unit is read, so a high surrogate in the last permitted
    // place counts as unpaired instead of reading past the limit.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < limit && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written as F0 9F 98 80.
      put(0x10000 + ((unit - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00));
      // Skips the low half, which would otherwise be taken for an unpaired surrogate on the next
      // turn.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(unit);
    }
  }
  return out;
}

}  // namespace Vst
}  // namespace Steinberg

namespace VST3::Hosting {

using namespace Steinberg;

FactoryInfo::FactoryInfo(const PFactoryInfo& info)
    : vendor_(bounded(info.vendor)), url_(bounded(info.url)), email_(bounded(info.email)) {}

ClassInfo::ClassInfo(const PClassInfo& info)
    : name_(bounded(info.name)), category_(bounded(info.category)) {
  // Copied byte for byte, so the identifier can go back to createInstance unchanged.
  std::memcpy(id_.data(), info.cid, 16);
}

ClassInfo::ClassInfo(const PClassInfo2& info)
    : name_(bounded(info.name)),
      category_(bounded(info.category)),
      subCategories_(bounded(info.subCategories)),
      version_(bounded(info.version)),
      sdkVersion_(bounded(info.sdkVersion)) {
  std::memcpy(id_.data(), info.cid, 16);
}

std::string uidHex(const ClassInfo::UID& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t byte : id) {
    // The bytes are unsigned, so the shift gives an index from 0 to 15: 0x4D becomes "4D".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

PluginFactory PluginFactory::adopt(IPluginFactory* factory) {
  PluginFactory out;
  // No addRef here: the reference passes from the module to this object, and the destructor
  // releases it.
  out.factory_ = factory;
  return out;
}

PluginFactory::PluginFactory(const PluginFactory& other) : factory_(other.factory_) {
  if (factory_ != nullptr) factory_->addRef();
}

PluginFactory& PluginFactory::operator=(const PluginFactory& other) {
  // The new reference is taken before the old one is dropped, so assigning an object to itself
  // cannot release the factory's last reference in between.
  if (other.factory_ != nullptr) other.factory_->addRef();
  if (factory_ != nullptr) factory_->release();
  factory_ = other.factory_;
  return *this;
}

PluginFactory::~PluginFactory() {
  if (factory_ != nullptr) factory_->release();
}

FactoryInfo PluginFactory::info() const {
  PFactoryInfo info;
  // Fields the factory leaves unwritten then read as empty text instead of stray memory.
  std::memset(&info, 0, sizeof info);
  if (factory_ == nullptr || factory_->getFactoryInfo(&info) != kResultOk) return FactoryInfo();
  return FactoryInfo(info);
}

std::vector<ClassInfo> PluginFactory::classInfos() const {
  std::vector<ClassInfo> out;
  if (factory_ == nullptr) return out;
  // Empty when the factory has no second version, in which case the loop uses the older records
  // throughout.
  FUnknownPtr<IPluginFactory2> second(factory_);
  int32 count = factory_->countClasses();
  for (int32 i = 0; i < count; ++i) {
    if (second) {
      PClassInfo2 info;
      std::memset(&info, 0, sizeof info);
      if (second->getClassInfo2(i, &info) == kResultOk) {
        out.emplace_back(info);
        continue;
      }
    }
    PClassInfo info;
    std::memset(&info, 0, sizeof info);
    // Also reached when the newer record is refused for this one class. A class that fails both
    // calls is left out, so a position in the result need not be the factory's index.
    if (factory_->getClassInfo(i, &info) == kResultOk) out.emplace_back(info);
  }
  return out;
}

std::string Module::sharedObjectPath(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined is returned unchanged, which leaves it to dlopen to report the
  // reason.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  auto slash = folder.find_last_of('/');
  std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  // Only a name longer than the suffix is cut, so the name never becomes empty: "/p/Foo.vst3/"
  // leads to "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) name.resize(name.size() - 5);
  return folder + "/Contents/x86_64-linux/" + name + ".so";
}

Module::Ptr Module::create(const std::string& path, std::string& errorDescription) {
  errorDescription.clear();
  // RTLD_NOW makes unresolved symbols fail here rather than in a later call, and RTLD_LOCAL keeps
  // the module's symbols from serving libraries loaded after it.
  void* handle = dlopen(sharedObjectPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    errorDescription = text != nullptr ? text : "";
    return nullptr;
  }
  auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
  if (getFactory == nullptr) {
    errorDescription = "module exports no GetPluginFactory";
    return nullptr;
  }
  auto entry = reinterpret_cast<ModuleEntryFunc>(dlsym(handle, "ModuleEntry"));
  // Runs before the factory is asked for. A module that exports no ModuleEntry is accepted and
  // goes straight on.
  if (entry != nullptr && !entry(handle)) {
    errorDescription = "module entry failed";
    return nullptr;
  }
  // Made only after the entry call has passed, so ModuleExit is never run for a module whose entry
  // refused. The private constructor rules out make_shared.
  Ptr module(new Module());
  module->exit_ = reinterpret_cast<ModuleExitFunc>(dlsym(handle, "ModuleExit"));
  IPluginFactory* factory = getFactory();
  if (factory == nullptr) {
    errorDescription = "module gives no plug-in factory";
    return nullptr;  // the destructor still calls ModuleExit
  }
  // The assignment copies and the temporary then releases, so the count goes up by one and back,
  // leaving the one adopted reference.
  module->factory_ = PluginFactory::adopt(factory);
  return module;
}

Module::~Module() {
  // Members are destroyed after this body, so without this line the factory would be released
  // after ModuleExit had run.
  factory_ = PluginFactory();
  if (exit_ != nullptr) exit_();
}

}  // namespace VST3::Hosting

namespace Steinberg::Vst {

PlugProvider::PlugProvider(const VST3::Hosting::PluginFactory& factory,
                           const VST3::Hosting::ClassInfo& classInfo)
    : factory_(factory), classId_(classInfo.ID()) {}

bool PlugProvider::componentIsController() const {
  // Decided by asking the object itself; the reference the query takes is dropped on return.
  FUnknownPtr<IEditController> unified(component_);
  return bool(unified);
}

bool PlugProvider::initialize() {
  FUnknown* context = PluginContextFactory::instance().getPluginContext();
  IPluginFactory* factory = factory_.get();
  void* object = nullptr;
  if (factory == nullptr ||
      factory->createInstance(reinterpret_cast<const char*>(classId_.data()),
                              IComponent::iid.bytes, &object) != kResultOk ||
      object == nullptr) {
    failure_ = "createInstance(IComponent) returned null";
    return false;
  }
  component_ = static_cast<IComponent*>(object);
  // On failure componentInitialised_ stays false, so the destructor releases the component without
  // terminating it.
  if (component_->initialize(context) != kResultOk) {
    failure_ = "component initialize failed";
    return false;
  }
  componentInitialised_ = true;

  TUID controllerId;
  std::memset(controllerId, 0, sizeof controllerId);
  object = nullptr;
  // Tries a separate controller class first; only when the component names none or the factory
  // cannot make it is the component itself queried.
  if (component_->getControllerClassId(controllerId) == kResultOk &&
      factory->createInstance(controllerId, IEditController::iid.bytes, &object) == kResultOk &&
      object != nullptr) {
    controller_ = static_cast<IEditController*>(object);
  } else {
    object = nullptr;
    if (component_->queryInterface(IEditController::iid.bytes, &object) != kResultOk ||
        object == nullptr) {
      failure_ = "no edit controller (separate class or unified)";
      // A missing controller still counts as success: controller_ stays null while failure_ holds
      // the reason, so callers must check the pointer.
      return true;
    }
    controller_ = static_cast<IEditController*>(object);
  }

  controllerReached_ = true;
  // A single-component plug-in is its own controller, already initialised: its refusal is no
  // failure.
  if (controller_->initialize(context) != kResultOk && !componentIsController()) {
    failure_ = "controller initialize failed";
    return false;
  }
  // A unified plug-in has nobody to connect to and already holds its own state.
  if (componentIsController()) return true;

  {
    FUnknownPtr<IConnectionPoint> componentPoint(component_);
    FUnknownPtr<IConnectionPoint> controllerPoint(controller_);
    // Connected both ways, and only if both sides offer the interface, since messages may flow in
    // either direction.
    if (componentPoint && controllerPoint) {
      componentPoint->connect(controllerPoint.get());
      controllerPoint->connect(componentPoint.get());
    }
  }
  MemoryStream stream;
  if (component_->getState(&stream) == kResultOk) {
    // Writing left the cursor at the end, where the controller would read 0 bytes.
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    controller_->setComponentState(&stream);
  }
  failure_ = nullptr;
  return true;
}

PlugProvider::~PlugProvider() {
  if (controllerReached_ && !componentIsController()) {
    FUnknownPtr<IConnectionPoint> componentPoint(component_);
    FUnknownPtr<IConnectionPoint> controllerPoint(controller_);
    // The two sides are parted before either is terminated, so neither is left linked to a peer
    // that has shut down.
    if (componentPoint) componentPoint->disconnect(controllerPoint.get());
    if (controllerPoint) controllerPoint->disconnect(componentPoint.get());
    controller_->terminate();
  }
  if (componentInitialised_) {
    component_->terminate();
    // In a unified plug-in both pointers lead to one object but hold separate references, one from
    // createInstance and one from queryInterface, so each needs its own release.
    if (controller_ != nullptr) controller_->release();
  }
  if (component_ != nullptr) component_->release();
}

}  // namespace Steinberg::Vst
