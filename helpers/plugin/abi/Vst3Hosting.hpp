#pragma once

// Our own small VST3 hosting helpers, just what the probe and the editor capture use: opening a
// module, reading its factory's records with every fixed-size text field bounded by its size, the
// host application object, an in-memory stream, UTF-16 to UTF-8, and a provider that brings up one
// class's component and edit controller and takes them down again.

#include "plugin/abi/Vst3.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Steinberg {

// Holds one reference of an interface asked for on another object (a failed query holds none).
template <typename T>
class FUnknownPtr {
 public:
  explicit FUnknownPtr(FUnknown* object) {
    void* found = nullptr;
    if (object != nullptr && object->queryInterface(T::iid.bytes, &found) == kResultOk)
      ptr_ = static_cast<T*>(found);
  }
  ~FUnknownPtr() {
    if (ptr_ != nullptr) ptr_->release();
  }
  FUnknownPtr(const FUnknownPtr&) = delete;
  FUnknownPtr& operator=(const FUnknownPtr&) = delete;
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T* operator->() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

// An in-memory stream: what a component writes with getState, read back by its controller. It
// lives on its owner's stack: references the plug-in takes are counted but never free it.
class MemoryStream : public IBStream {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs_; }
  uint32 release() override { return refs_ > 1 ? --refs_ : 1; }
  tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult seek(int64 pos, int32 mode, int64* result) override;
  tresult tell(int64* pos) override;
  const std::vector<char>& data() const { return data_; }

 private:
  std::vector<char> data_;
  int64 cursor_ = 0;
  uint32 refs_ = 1;
};

namespace Vst {

// The host context every initialize call gets: it answers its name, "Orvo", and makes no objects.
class HostApplication : public IHostApplication {
 public:
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return 1; }
  uint32 release() override { return 1; }
  tresult getName(String128 name) override;
  tresult createInstance(TUID cid, TUID iid, void** obj) override;
};

// The one plug-in context installed for a run.
class PluginContextFactory {
 public:
  static PluginContextFactory& instance();
  void setPluginContext(FUnknown* context) { context_ = context; }
  FUnknown* getPluginContext() const { return context_; }

 private:
  FUnknown* context_ = nullptr;
};

struct StringConvert {
  // UTF-16 up to its first zero or `limit` units, whichever comes first, as UTF-8; an unpaired
  // surrogate becomes U+FFFD.
  static std::string convert(const char16* text, std::size_t limit = 128);
};

}  // namespace Vst
}  // namespace Steinberg

namespace VST3::Hosting {

// A factory's own information, each text read at most its field's size.
class FactoryInfo {
 public:
  FactoryInfo() = default;
  explicit FactoryInfo(const Steinberg::PFactoryInfo& info);
  const std::string& vendor() const { return vendor_; }
  const std::string& url() const { return url_; }
  const std::string& email() const { return email_; }

 private:
  std::string vendor_;
  std::string url_;
  std::string email_;
};

// One class of a factory. The second-version record gives sub-categories, version and SDK version;
// the first-version one leaves them empty.
class ClassInfo {
 public:
  using UID = std::array<std::uint8_t, 16>;
  explicit ClassInfo(const Steinberg::PClassInfo& info);
  explicit ClassInfo(const Steinberg::PClassInfo2& info);
  const UID& ID() const { return id_; }
  const std::string& name() const { return name_; }
  const std::string& category() const { return category_; }
  // The sub-categories as the module wrote them, joined by vertical bars.
  const std::string& subCategoriesString() const { return subCategories_; }
  const std::string& version() const { return version_; }
  const std::string& sdkVersion() const { return sdkVersion_; }

 private:
  UID id_{};
  std::string name_;
  std::string category_;
  std::string subCategories_;
  std::string version_;
  std::string sdkVersion_;
};

// 32 upper-case hexadecimal digits, each byte in storage order, high digit first.
std::string uidHex(const ClassInfo::UID& id);

// Shares one reference of the module's factory.
class PluginFactory {
 public:
  PluginFactory() = default;
  // Takes over the reference the module handed out.
  static PluginFactory adopt(Steinberg::IPluginFactory* factory);
  PluginFactory(const PluginFactory& other);
  PluginFactory& operator=(const PluginFactory& other);
  ~PluginFactory();
  FactoryInfo info() const;
  // Every class whose record the factory gives, in factory order.
  std::vector<ClassInfo> classInfos() const;
  Steinberg::IPluginFactory* get() const { return factory_; }

 private:
  Steinberg::IPluginFactory* factory_ = nullptr;
};

class Module {
 public:
  using Ptr = std::shared_ptr<Module>;
  // A folder is a bundle whose shared object is Contents/x86_64-linux/<folder name without its
  // ".vst3">.so; any other path is the shared object itself. Null with the reason on failure.
  static Ptr create(const std::string& path, std::string& errorDescription);
  // The file create opens for a path.
  static std::string sharedObjectPath(const std::string& path);
  // Calls the module's ModuleExit when it exports one; the library stays loaded until the process
  // ends, so nothing of the module's code can be left pointing into unmapped pages.
  ~Module();
  const PluginFactory& getFactory() const { return factory_; }

 private:
  Module() = default;
  PluginFactory factory_;
  Steinberg::ModuleExitFunc exit_ = nullptr;
};

}  // namespace VST3::Hosting

namespace Steinberg::Vst {

// Brings up one class's component and edit controller with the installed plug-in context, and
// takes them down in its destructor. Each step that fails leaves its reason.
class PlugProvider {
 public:
  PlugProvider(const VST3::Hosting::PluginFactory& factory,
               const VST3::Hosting::ClassInfo& classInfo);
  ~PlugProvider();
  PlugProvider(const PlugProvider&) = delete;
  PlugProvider& operator=(const PlugProvider&) = delete;

  // Creates and initialises the component, finds and initialises the controller (a separate
  // class, or the component itself), connects the two and hands the component's state to the
  // controller. False when the component cannot be made or initialised, or a separate controller
  // cannot be initialised; true with no controller when the module has none.
  bool initialize();
  IComponent* getComponentPtr() const { return component_; }
  IEditController* getControllerPtr() const { return controller_; }
  // Why the last initialize stopped short, or null.
  const char* failure() const { return failure_; }

 private:
  bool componentIsController() const;
  VST3::Hosting::PluginFactory factory_;
  VST3::Hosting::ClassInfo::UID classId_{};
  IComponent* component_ = nullptr;
  IEditController* controller_ = nullptr;
  bool componentInitialised_ = false;
  bool controllerReached_ = false;
  const char* failure_ = nullptr;
};

}  // namespace Steinberg::Vst
