/*
 * Gives the compiler the vtable shapes, record layouts and identifiers needed to call objects that
 * live in a separately built VST3 module. An IPluginFactory lists classes and creates objects by
 * class and interface identifier; every interface descends from FUnknown, so queryInterface leads
 * from one interface of an object to another and addRef and release govern its lifetime.
 * IComponent and IEditController are the two halves of a plug-in, and the controller makes the
 * IPlugView. A virtual function added, removed or reordered, a virtual destructor included, shifts
 * the slots after it and makes calls reach the wrong function.
 */
#pragma once

// The COM-style interfaces of the VST3 plug-in interface that the probe and the editor capture
// call, written from the interface's public description: abstract classes whose virtual functions
// sit in the interface's slot order (one vtable pointer first, the Itanium C++ layout the Linux
// modules use), the records they pass, the interface identifiers and the result codes. Slots the
// helpers never call keep their place with their declared signature.

#include <cstdint>
#include <cstring>

namespace Steinberg {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using tresult = int32;
using FIDString = const char8*;
using TUID = char[16];

// The result codes as Linux modules give them.
enum : tresult {
  // The only negative code here. A test for success has to compare with kResultOk, because the
  // failures lie on both sides of zero.
  kNoInterface = -1,
  kResultOk = 0,
  // The same value as kResultOk, so a yes-or-no answer and plain success cannot be told apart; a
  // no is kResultFalse, which is not zero.
  kResultTrue = kResultOk,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// An interface identifier in its stored order: on Linux each of the four 32-bit words most
// significant byte first.
struct Uid {
  // Wrapped in a struct because a bare array such as TUID can be neither returned from a function
  // nor assigned.
  char bytes[16];
};
// Shifts by 24, 16, 8 and 0 take each word from its top byte down, whatever the byte order of the
// machine: 0x7A4D811C becomes 7A 4D 81 1C. Being constexpr, it can initialise the iid members in
// their class bodies.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  Uid uid{};
  const uint32 words[4] = {l1, l2, l3, l4};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) uid.bytes[w * 4 + b] = char((words[w] >> (24 - 8 * b)) & 0xFF);
  return uid;
}
// Compares all 16 bytes. A string comparison would stop at the first zero byte, and FUnknown's
// identifier begins with eight of them.
inline bool sameUid(const char* a, const char* b) { return std::memcmp(a, b, 16) == 0; }

class FUnknown {
 public:
  // On success the caller owns one reference to what obj receives and must release it; FUnknownPtr
  // in the hosting helpers relies on this.
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
  // Each interface declares its own iid, hiding the inherited one. A class without it would still
  // compile in FUnknownPtr but would query for its base.
  static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

class IPluginBase : public FUnknown {
 public:
  // Slot 3, after the three of FUnknown. The context is the host's object, which the plug-in may
  // query for IHostApplication.
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
  static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

class IBStream : public FUnknown {
 public:
  // The values run from 0 to 2 without a gap, which lets MemoryStream::seek check a mode with a
  // simple range test.
  enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
  static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

struct PFactoryInfo {
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo {
  // Raw bytes with no terminator. The record is 16 + 4 + 32 + 64 = 116 bytes, and PClassInfo2
  // opens with the same four fields before adding its own.
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
 public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both identifiers are typed as strings but point to 16 raw bytes, which may include zeros, so
  // they must not be handled as text.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
  static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

class IPluginFactory2 : public IPluginFactory {
 public:
  // Follows the seven inherited slots, so it may only be called on a pointer obtained by querying
  // for this interface's iid; an older factory has nothing at that place.
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
  static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

struct ViewRect {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;
  // The edges are coordinates, not sizes: left 10 and right 810 give 800. Nothing here keeps the
  // result from being negative.
  int32 getWidth() const { return right - left; }
  int32 getHeight() const { return bottom - top; }
};

inline constexpr FIDString kPlatformTypeNSView = "NSView";
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Declared ahead because the view and the frame name each other in their signatures.
class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // The type says how parent is to be read: for kPlatformTypeX11EmbedWindowID the pointer's value
  // is itself the window id.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
  static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown {
 public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
  static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

namespace Vst {

using TChar = char16;
using String128 = TChar[128];
using ParamID = uint32;
using ParamValue = double;
using UnitID = int32;
using MediaType = int32;
using BusDirection = int32;
using IoMode = int32;

inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

// Incomplete types are enough, since the signatures below pass them only by reference or pointer;
// calling with a real record would need its full definition.
struct BusInfo;
struct RoutingInfo;
class IMessage;
class IComponentHandler;

class IComponent : public IPluginBase {
 public:
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

struct ParameterInfo {
  // These bit positions belong to this interface alone: read-only is 2 here but 8 among the CLAP
  // flags, so the two masks cannot be mixed.
  enum ParameterFlags : int32 { kCanAutomate = 1 << 0, kIsReadOnly = 1 << 1 };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Zero means a continuous parameter; otherwise there are stepCount + 1 states, so 1 describes a
  // switch.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

class IEditController : public IPluginBase {
 public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string,
                                        ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // Returns a view with a reference that the caller must release, or null when the controller has
  // no view of that name.
  virtual IPlugView* createView(FIDString name) = 0;
  static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IConnectionPoint : public FUnknown {
 public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
  static constexpr Uid iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

class IHostApplication : public FUnknown {
 public:
  virtual tresult getName(String128 name) = 0;
  // An array parameter is really a pointer, so cid and iid arrive as addresses of 16 bytes and
  // their length is not checked by the compiler.
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
  static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

namespace ViewType {
inline constexpr FIDString kEditor = "editor";
}

}  // namespace Vst

// The module's exported entry points (Linux).
extern "C" {
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryFunc = bool (*)(void* sharedLibraryHandle);
using ModuleExitFunc = bool (*)();
}

}  // namespace Steinberg
