// A VST3 module for the probe's and glimpser's tests, built once per kind (VST3_KIND names it):
// each kind shows one way a real module can be, or misbehave. Every call that matters to the
// host's order (initialise, connect, state, terminate, the last release of each object, the
// editor's steps) is appended as one line to the file ORVO_TEST_MARKER names.
#include "plugin/abi/Vst3.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// VST3_KIND is fixed when the module is built, so each kind branch below goes the same way for the
// life of the binary.
constexpr std::string_view kKind = VST3_KIND;
bool is(std::string_view kind) { return kKind == kind; }
bool isAny(std::initializer_list<std::string_view> kinds) {
  for (auto kind : kinds)
    if (is(kind)) return true;
  return false;
}
// Only decides the class layout, through separateController. Whether a view exists at all depends
// on VST3_EDITOR, so a new editor kind needs both this list and that define.
bool hasEditor() {
  return isAny({"detailed", "uniform", "late", "nosize", "resize", "othertype", "twoaudio"});
}
// Kinds whose controller is a class of its own, listed before the audio class.
bool separateController() {
  return hasEditor() || isAny({"separate", "negative", "compinitfail", "ctrlinitfail"});
}

// Opens, appends and closes on each call, so a line is already in the file if the process is
// killed straight afterwards. Without the variable nothing is recorded and the module behaves the
// same.
void note(const std::string& line) {
  const char* marker = std::getenv("ORVO_TEST_MARKER");
  if (marker == nullptr) return;
  if (FILE* f = std::fopen(marker, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

constexpr Uid kAudioId = {{'\x01', '\xAB', '\x23', '\x45', '\x67', '\x89', '\xCD', '\xEF', '\x10',
                           '\x32', '\x54', '\x76', '\x98', '\xBA', '\xDC', '\xFE'}};
constexpr Uid kSecondId = {{'\x02', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00',
                            '\x00', '\x00', '\x00', '\x00', '\x00', '\xab', '\xcd'}};
// createInstance tells the controller by the address of this object, not by its bytes, so a class
// record must point here and not at a copy.
constexpr Uid kControllerId = {{'\x0C', '\x0C', '\x0C', '\x0C', '\x0C', '\x0C', '\x0C', '\x0C',
                                '\x0C', '\x0C', '\x0C', '\x0C', '\x0C', '\x0C', '\x0C', '\x0C'}};

// Zeroes the whole field, then copies at most N bytes. A text of N or more characters leaves no
// terminator: "abcd" in a field of 4 fills it completely.
template <std::size_t N>
void put(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, N));
}
// Sizes here are in units and memcpy counts bytes, hence the multiplication. As above, a text that
// fills the field has no closing zero.
template <std::size_t N>
void put(char16 (&field)[N], std::u16string_view text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), N) * sizeof(char16));
}

// Holds only pointers to constants and literals, so records can be copied and outlive the list
// they came from.
struct ClassRecord {
  const Uid* id;
  const char* category;
  const char* name;
  const char* subCategories;
};

// The position in this list is the class index the host asks for. It is rebuilt on each call with
// the same content, so countClasses and the getClassInfo methods agree.
std::vector<ClassRecord> classes() {
  const ClassRecord audio = {&kAudioId, "Audio Module Class", "Delay One", "Fx||Delay|"};
  const ClassRecord controller = {&kControllerId, "Component Controller Class", "Delay One UI", ""};
  if (is("empty")) return {};
  // This category differs from the usual one only by its last character, so a host that compares
  // just the beginning would take it for an audio class.
  if (is("v1only")) return {{&kAudioId, "Audio Module Class2", "Delay One", ""}};
  if (is("twoaudio"))
    return {controller, audio, {&kSecondId, "Audio Module Class", "Delay Two", "Fx"}};
  if (separateController()) return {controller, audio};
  return {audio};
}

// ---- The editor view ----

#if defined(VST3_EDITOR)
unsigned long rgb(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }

// The view counts its own references and deletes itself at zero. It draws through an X connection
// of its own, which exists only between a successful attached and removed.
class View final : public IPlugView {
 public:
  tresult queryInterface(const TUID iid, void** obj) override {
    if (sameUid(iid, FUnknown::iid.bytes) || sameUid(iid, IPlugView::iid.bytes)) {
      addRef();
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return ++refs_; }
  uint32 release() override {
    if (--refs_ != 0) return refs_;
    note("view.free");
    delete this;
    return 0;
  }
  tresult isPlatformTypeSupported(FIDString type) override {
    // This kind accepts only the Windows handle type, so an X11 host is told no for the type it
    // offers.
    if (is("othertype")) return std::strcmp(type, "HWND") == 0 ? kResultTrue : kResultFalse;
    return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
  }
  tresult attached(void* parent, FIDString type) override {
    note(std::string("view.attached ") + type);
    // The pointer is not an address: its value is the X id of the host's window.
    parent_ = Window(reinterpret_cast<std::uintptr_t>(parent));
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return kResultFalse;
    attached_ = true;
    // These sizes agree with getSize, except for "resize", which draws 800x600 while getSize says
    // 640x480, and "nosize", which draws 640x480 but reports no size.
    unsigned w = is("detailed") ? 1280 : isAny({"late", "resize"}) ? 800 : 640;
    unsigned h = is("detailed") ? 720 : isAny({"late", "resize"}) ? 600 : 480;
    window_ = XCreateSimpleWindow(display_, parent_, 0, 0, w, h, 0, 0, rgb(40, 120, 200));
    XMapWindow(display_, window_);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    if (!is("uniform")) {
      for (unsigned y = 0; y < h; y += 40)
        for (unsigned x = 0; x < w; x += 40) {
          // Neighbouring cells differ, so the picture has many colours: the cell at x=40, y=0 gets
          // red 280 % 256 = 24, green 0 and blue 200. The "uniform" kind keeps the plain
          // background.
          XSetForeground(display_, gc, rgb((x * 7) % 256, (y * 5) % 256, ((x + y) / 40 % 2) * 200));
          XFillRectangle(display_, window_, gc, int(x), int(y), 40, 40);
        }
    }
    XFreeGC(display_, gc);
    // Xlib buffers requests. The round trip makes the server carry out the mapping and drawing
    // before attached returns, so another connection can already see them.
    XSync(display_, False);
    // Needs setFrame to have come before attached; with no frame these steps are skipped and leave
    // no lines.
    if (is("resize") && frame_ != nullptr) {
      void* found = nullptr;
      std::string answers = "frame";
      answers += " IPlugFrame " + std::to_string(frame_->queryInterface(IPlugFrame::iid.bytes, &found));
      answers += found == frame_ ? " self" : " other";
      answers += " FUnknown " + std::to_string(frame_->queryInterface(FUnknown::iid.bytes, &found));
      answers += found == frame_ ? " self" : " other";
      // found still holds what the second query left, so " null" after a successful query appears
      // only if the frame clears the pointer when it refuses.
      answers += " IPlugView " + std::to_string(frame_->queryInterface(IPlugView::iid.bytes, &found));
      answers += found == nullptr ? " null" : " set";
      note(answers);
      note("resizeView none -> " + std::to_string(frame_->resizeView(this, nullptr)) + windowSize());
      // The first three sizes each take one side to an extreme and keep the other ordinary; the
      // last equals the size drawn above.
      for (auto [w2, h2] : {std::pair{15, 300}, {9000, 600}, {800, 15}, {800, 600}}) {
        ViewRect r{0, 0, w2, h2};
        tresult result = frame_->resizeView(this, &r);
        note("resizeView " + std::to_string(w2) + "x" + std::to_string(h2) + " -> " +
             std::to_string(result) + windowSize());
      }
    }
    return kResultOk;
  }
  tresult removed() override {
    note("view.removed");
    // A second call, or one after a failed attached, finds no display and skips the X calls. The
    // window has to go before the connection that made it.
    if (display_ != nullptr) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
      display_ = nullptr;
    }
    attached_ = false;
    return kResultOk;
  }
  tresult onWheel(float) override { return kResultFalse; }
  tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
  tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
  tresult getSize(ViewRect* size) override {
    if (is("nosize")) return kResultFalse;
    *size = ViewRect{0, 0, 640, 480};
    if (is("detailed")) *size = ViewRect{0, 0, 1280, 720};
    // Before attached the rectangle is empty, 0x0, and afterwards it is 800x600, so a host that
    // asks only once beforehand never learns the real size.
    if (is("late")) *size = attached_ ? ViewRect{0, 0, 800, 600} : ViewRect{};
    return kResultOk;
  }
  tresult onSize(ViewRect* newSize) override {
    note("view.onSize " + std::to_string(newSize->getWidth()) + "x" +
         std::to_string(newSize->getHeight()) + windowSize());
    // Its own answer, so the host can be seen passing it on.
    return is("resize") ? kResultFalse : kResultOk;
  }
  tresult onFocus(TBool) override { return kResultOk; }
  tresult setFrame(IPlugFrame* frame) override {
    note(frame != nullptr ? "view.setFrame frame" : "view.setFrame null");
    // The pointer is borrowed: no reference is added, so the frame must outlive its use here.
    frame_ = frame;
    return kResultOk;
  }
  // The "resize" kind says no as well: its size changes come from its own resizeView calls.
  tresult canResize() override { return kResultFalse; }
  tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

 private:
  // The host window's size as the X server has it.
  std::string windowSize() const {
    XWindowAttributes attributes{};
    // With no connection the text is empty, so lines noted before attached or after removed simply
    // lack the window part.
    if (display_ == nullptr || XGetWindowAttributes(display_, parent_, &attributes) == 0) return "";
    return " window " + std::to_string(attributes.width) + "x" + std::to_string(attributes.height);
  }
  // Starts at one because createView hands the new view out without addRef; that reference belongs
  // to the caller.
  uint32 refs_ = 1;
  IPlugFrame* frame_ = nullptr;
  Display* display_ = nullptr;
  Window parent_ = 0;
  Window window_ = 0;
  bool attached_ = false;
};
#endif

// ---- Component and controller: one class, three roles ----

enum class Role { component, controller };

// Role decides which interfaces an object admits to, although the class implements all three. Both
// roles share the reference count and the marker prefix, so a test can tell the two objects' lines
// apart.
class Plug final : public IComponent, public IEditController, public IConnectionPoint {
 public:
  explicit Plug(Role role) : role_(role), name_(role == Role::component ? "component" : "controller") {}

  tresult queryInterface(const TUID iid, void** obj) override {
    // One object serves as component and controller unless the kind lists a separate class or has
    // no controller. For "single" the component answers IEditController; for "separate" it
    // refuses.
    const bool unified = role_ == Role::component && !separateController() && !is("nocontroller");
    void* found = nullptr;
    // FUnknown is reachable through several bases, so the role picks one, and the same object
    // always gives the same pointer for it. Each base has its own address, so the cast to the
    // interface must come before the one to void*.
    if (sameUid(iid, FUnknown::iid.bytes) || sameUid(iid, IPluginBase::iid.bytes))
      found = role_ == Role::component ? static_cast<void*>(static_cast<IComponent*>(this))
                                       : static_cast<void*>(static_cast<IEditController*>(this));
    else if (sameUid(iid, IComponent::iid.bytes) && role_ == Role::component)
      found = static_cast<IComponent*>(this);
    else if (sameUid(iid, IEditController::iid.bytes) && (role_ == Role::controller || unified))
      found = static_cast<IEditController*>(this);
    else if (sameUid(iid, IConnectionPoint::iid.bytes))
      found = static_cast<IConnectionPoint*>(this);
    *obj = found;
    // Here *obj is already null, and a refusal must not count a reference.
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
  }
  uint32 addRef() override { return ++refs_; }
  uint32 release() override {
    if (--refs_ != 0) return refs_;
    note(name_ + ".free");
    delete this;
    return 0;
  }

  tresult initialize(FUnknown* context) override {
    std::string host = "no host";
    void* found = nullptr;
    if (context != nullptr && context->queryInterface(IHostApplication::iid.bytes, &found) == kResultOk) {
      String128 name{};
      static_cast<IHostApplication*>(found)->getName(name);
      host.clear();
      // Keeps the low byte of each unit, which is enough for an ASCII host name. The bound of 128
      // covers a name that fills the array with no zero.
      for (int i = 0; i < 128 && name[i] != 0; ++i) host += char(name[i]);
      static_cast<IHostApplication*>(found)->release();
    }
    // Refuses a second call without a terminate between them; after terminate the flag is clear
    // and the object can be initialised anew.
    if (initialised_) {
      note(name_ + ".initialize again");
      return kResultFalse;
    }
    note(name_ + ".initialize " + host);
    // Returns before the flag is set, so a retry is noted as a first initialise, not as "again".
    if ((role_ == Role::component && is("compinitfail")) ||
        (role_ == Role::controller && is("ctrlinitfail")))
      return kResultFalse;
    initialised_ = true;
    return kResultOk;
  }
  tresult terminate() override {
    // Noted whether or not the object was initialised, so a missing, doubled or needless terminate
    // shows up in the marker file.
    note(name_ + ".terminate");
    initialised_ = false;
    return kResultOk;
  }

  // IComponent
  tresult getControllerClassId(TUID classId) override {
    // Refused both when this object is its own controller and for "nocontroller"; a host tells
    // those apart by querying for IEditController.
    if (!separateController()) return kResultFalse;
    std::memcpy(classId, kControllerId.bytes, 16);
    return kResultOk;
  }
  tresult setIoMode(IoMode) override { return kResultOk; }
  int32 getBusCount(MediaType, BusDirection) override { return 0; }
  tresult getBusInfo(MediaType, BusDirection, int32, BusInfo&) override { return kResultFalse; }
  tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kResultFalse; }
  tresult activateBus(MediaType, BusDirection, int32, TBool) override { return kResultFalse; }
  tresult setActive(TBool) override {
    note(name_ + ".setActive");
    return kResultOk;
  }
  tresult setState(IBStream*) override { return kResultOk; }
  tresult getState(IBStream* state) override {
    // Four bytes with no zero. When the host passes them on, the controller's line ends in "STAT".
    char bytes[] = {'S', 'T', 'A', 'T'};
    int32 written = 0;
    return state->write(bytes, 4, &written);
  }

  // IEditController
  tresult setComponentState(IBStream* state) override {
    // One byte more than is read and all zero, so the text stays terminated. A short or failed
    // read shows as a shorter or empty text in the note.
    char bytes[5] = {};
    int32 read = 0;
    state->read(bytes, 4, &read);
    note(name_ + ".setComponentState " + bytes);
    return kResultOk;
  }
  int32 getParameterCount() override {
    // With -2 the range check in getParameterInfo refuses each index, 0 included.
    if (is("negative")) return -2;
    if (is("single")) return 3;
    return 1;
  }
  tresult getParameterInfo(int32 index, ParameterInfo& info) override {
    // Leaves a hole in the middle: of the three parameters counted, only 0 and 2 can be read, so a
    // host must not stop at the first refusal.
    if (is("single") && index == 1) return kResultFalse;
    if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
    // Ids differ from indexes on purpose of lookup: index 2 has id 102.
    info.id = ParamID(100 + index);
    put(info.title, u"Mix");
    put(info.units, u"%");
    info.stepCount = 0;
    info.defaultNormalizedValue = 0.5;
    info.flags = ParameterInfo::kCanAutomate;
    // Reached only by "single", the one kind that counts three parameters. NaN fails every ordered
    // comparison, so a check such as "below 0 or above 1" would let this default through.
    if (index == 2) {
      put(info.title, u"Mode");
      put(info.units, u"");
      info.stepCount = 3;
      info.defaultNormalizedValue = std::nan("");
      info.flags = ParameterInfo::kIsReadOnly;
    }
    if (is("longname")) {
      // Every unit of the title used, no zero: the short title right behind must not leak in.
      for (auto& unit : info.title) unit = u'T';
      put(info.shortTitle, u"leak");
      // Mixes an unpaired high surrogate before x, a valid pair (0xD83D 0xDE00 is U+1F600) and an
      // unpaired low one, so a converter meets both broken forms and a good one.
      const char16 units[] = {u'd', u'B', 0xD800, u'x', 0xD83D, 0xDE00, 0xDC00, 0};
      std::memcpy(info.units, units, sizeof units);
    }
    return kResultOk;
  }
  tresult getParamStringByValue(ParamID, ParamValue, String128) override { return kResultFalse; }
  tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
  ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
  ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
  ParamValue getParamNormalized(ParamID) override { return 0; }
  tresult setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
  tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
  IPlugView* createView(FIDString name) override {
#if defined(VST3_EDITOR)
    // The new view's first reference passes to the caller. Other names, null, and builds without
    // VST3_EDITOR give null.
    if (name != nullptr && std::strcmp(name, ViewType::kEditor) == 0) return new View();
#else
    (void)name;
#endif
    return nullptr;
  }

  // IConnectionPoint
  tresult connect(IConnectionPoint* other) override {
    // The other side is not stored, so no reference is held between connect and disconnect.
    note(name_ + ".connect" + (other == nullptr ? " null" : ""));
    return kResultOk;
  }
  tresult disconnect(IConnectionPoint* other) override {
    note(name_ + ".disconnect" + (other == nullptr ? " null" : ""));
    return kResultOk;
  }
  tresult notify(IMessage*) override { return kResultOk; }

 private:
  Role role_;
  std::string name_;
  // The creating reference, which createInstance gives up once its query is done.
  uint32 refs_ = 1;
  bool initialised_ = false;
};

// ---- The factory ----

class Factory final : public IPluginFactory2 {
 public:
  tresult queryInterface(const TUID iid, void** obj) override {
    // For "v1only" the newer interface is denied although the class implements it, so the host has
    // to manage with getClassInfo.
    if (sameUid(iid, FUnknown::iid.bytes) || sameUid(iid, IPluginFactory::iid.bytes) ||
        (sameUid(iid, IPluginFactory2::iid.bytes) && !is("v1only"))) {
      addRef();
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return ++refs_; }
  uint32 release() override {
    // Never deletes, as the factory is a static object. The line appears each time the count falls
    // to zero, so it can repeat if the factory is fetched again.
    if (--refs_ == 0) note("factory.released");
    return refs_;
  }
  tresult getFactoryInfo(PFactoryInfo* info) override {
    put(info->vendor, "Test Vendor");
    put(info->url, "https://example.test");
    put(info->email, "info@example.test");
    if (is("longname")) {
      // The url follows the vendor in the struct, so a reader that expects a zero runs on into
      // "behind".
      std::memset(info->vendor, 'v', sizeof info->vendor);
      put(info->url, "behind");
    }
    info->flags = 0;
    return kResultOk;
  }
  int32 countClasses() override { return int32(classes().size()); }
  tresult getClassInfo(int32 index, PClassInfo* info) override {
    auto list = classes();
    if (index < 0 || std::size_t(index) >= list.size()) return kInvalidArgument;
    std::memcpy(info->cid, list[index].id->bytes, 16);
    info->cardinality = 0x7FFFFFFF;
    put(info->category, list[index].category);
    put(info->name, list[index].name);
    return kResultOk;
  }
  tresult getClassInfo2(int32 index, PClassInfo2* info) override {
    auto list = classes();
    if (index < 0 || std::size_t(index) >= list.size()) return kInvalidArgument;
    std::memcpy(info->cid, list[index].id->bytes, 16);
    info->cardinality = 0x7FFFFFFF;
    put(info->category, list[index].category);
    put(info->name, list[index].name);
    info->classFlags = 0;
    put(info->subCategories, list[index].subCategories);
    put(info->vendor, "Test Vendor");
    put(info->version, "1.2.3");
    put(info->sdkVersion, "VST 3.7.0");
    if (is("longname")) {
      // 64 bytes of name and no zero; the flags right behind are printable bytes.
      std::memset(info->name, 'L', sizeof info->name);
      // Each byte is the letter K, so an overrun of the name shows as "KKKK" after the Ls.
      info->classFlags = 0x4B4B4B4B;
    }
    return kResultOk;
  }
  // Finds the class by id, makes the object for its role and lets the query choose the interface.
  // The id is typed as a string but is raw bytes, and kSecondId contains zeros, so string
  // functions would not do.
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
    *obj = nullptr;
    if (is("createnull")) return kResultFalse;
    for (const auto& record : classes()) {
      if (!sameUid(cid, record.id->bytes)) continue;
      // Both audio classes become components; only the controller's own record gives the other
      // role.
      Role role = record.id == &kControllerId ? Role::controller : Role::component;
      Plug* plug = new Plug(role);
      tresult result = plug->queryInterface(iid, obj);
      // The count goes 1, then 2 after a successful query, then 1 for the host. After a refused
      // query it drops to 0 here, so the marker gets a ".free" line and no "create" line.
      plug->release();  // the query holds the one reference left, or none
      if (result == kResultOk) note(std::string("create ") + record.name);
      return result;
    }
    return kResultFalse;
  }

 private:
  uint32 refs_ = 0;  // the module hands out every reference
};

// Lives as long as the module stays loaded, so the host must be done with its pointer before
// unloading.
Factory factory;

}  // namespace

extern "C" {

// C linkage and default visibility keep the plain name in the symbol table, where dlsym can find
// it. The handle is only tested for null.
__attribute__((visibility("default"))) bool ModuleEntry(void* handle) {
  note(handle != nullptr ? "ModuleEntry handle" : "ModuleEntry null");
  return true;
}

__attribute__((visibility("default"))) bool ModuleExit() {
  note("ModuleExit");
  return true;
}

#if !defined(VST3_NO_FACTORY)
// Left out when VST3_NO_FACTORY is defined, so looking up the symbol fails. Each call adds a
// reference that the caller has to release.
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
  factory.addRef();
  return &factory;
}
#endif
}
