/*
 * Checks the plug-in hosting layer without loading a real plug-in: class ids as bytes and as hex
 * text, UTF-16 to UTF-8 conversion, the host and stream objects handed to a plug-in, and the path
 * from a bundle to its shared object. The tests share no state. The string converter is also used
 * to read back the host's name, and the last test takes a bundle path through to a failed load in
 * a scratch folder.
 */
#include "plugin/abi/Vst3Hosting.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(Vst3Uids, InterfaceIdsAreStoredWordByWordMostSignificantFirst) {
  const char expected[16] = {'\xE8', '\x31', '\xFF', '\x31', '\xF2', '\xD5', '\x43', '\x01',
                             '\x92', '\x8E', '\xBB', '\xEE', '\x25', '\x69', '\x78', '\x02'};
  EXPECT_TRUE(sameUid(IComponent::iid.bytes, expected));
  EXPECT_FALSE(sameUid(IComponent::iid.bytes, IEditController::iid.bytes));
  VST3::Hosting::ClassInfo::UID id{};
  std::memcpy(id.data(), IComponent::iid.bytes, 16);
  EXPECT_EQ(VST3::Hosting::uidHex(id), "E831FF31F2D54301928EBBEE25697802");
  // The ten bytes not listed are zero, so the text ends in twenty zeros; 0x01 and 0x0F show that
  // each byte keeps its leading zero digit.
  id = {0x01, 0xAB, 0x00, 0x0F, 0xF0, 0xFF};
  EXPECT_EQ(VST3::Hosting::uidHex(id), "01AB000FF0FF00000000000000000000");
}

TEST(Vst3StringConvert, Utf16ToUtf8WithinTheField) {
  struct Case {
    std::u16string in;
    std::size_t limit;
    std::string out;
  };
  // The limit counts UTF-16 units, not output bytes: two units become five bytes in the accented
  // case. Conversion ends at the limit or at a zero unit, whichever comes first, and an unpaired
  // surrogate becomes U+FFFD (EF BF BD).
  const std::vector<Case> cases = {
      {u"", 128, ""},
      {u"Gain", 128, "Gain"},
      {u"Gain", 2, "Ga"},
      {u"\u00e9\u20ac", 128, "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", 128, "\xF0\x9F\x98\x80"},
      // A pair cut by the field's end is an unpaired high surrogate.
      {u"a\U0001F600", 2, "a\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDC00)) + u"x", 128, "\xEF\xBF\xBDx"},
      {std::u16string(1, char16_t(0xD800)) + u"x", 128, "\xEF\xBF\xBDx"},
      {std::u16string(u"ab\0cd", 5), 128, "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringConvert::convert(c.in.data(), c.limit), c.out) << c.out;
  EXPECT_EQ(StringConvert::convert(nullptr), "");
}

TEST(Vst3HostObjects, HostNameStreamAndQueries) {
  HostApplication host;
  String128 name;
  // Filled with nonzero units so that the name reads back as four letters only if getName writes
  // the terminator itself.
  std::memset(name, 0xFF, sizeof name);
  ASSERT_EQ(host.getName(name), kResultOk);
  EXPECT_EQ(StringConvert::convert(name), "Orvo");
  void* obj = &host;
  EXPECT_EQ(host.queryInterface(IHostApplication::iid.bytes, &obj), kResultOk);
  EXPECT_EQ(obj, static_cast<IHostApplication*>(&host));
  // The pointer still holds the previous answer here, so the null below shows that a failed query
  // clears it.
  EXPECT_EQ(host.queryInterface(IPlugFrame::iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);

  MemoryStream stream;
  char text[] = "STATE";
  int32 n = 0;
  ASSERT_EQ(stream.write(text, 5, &n), kResultOk);
  EXPECT_EQ(n, 5);
  int64 at = -1;
  // Writing left the position at 5, the end of the data, so reading needs a rewind first.
  EXPECT_EQ(stream.seek(0, IBStream::kIBSeekSet, &at), kResultOk);
  EXPECT_EQ(at, 0);
  char back[8] = {};
  // Asking for 8 bytes when 5 remain succeeds with a count of 5; the zeroed buffer supplies the
  // terminator for the comparison.
  EXPECT_EQ(stream.read(back, 8, &n), kResultOk);
  EXPECT_EQ(n, 5);
  EXPECT_STREQ(back, "STATE");
  EXPECT_EQ(stream.seek(-2, IBStream::kIBSeekEnd, &at), kResultOk);
  EXPECT_EQ(at, 3);
  // A target before the start is refused and the position stays at 3 (5 - 2).
  EXPECT_EQ(stream.seek(-1, IBStream::kIBSeekSet, &at), kInvalidArgument);
  EXPECT_EQ(stream.tell(&at), kResultOk);
  EXPECT_EQ(at, 3);
}

TEST(Vst3Module, BundleFoldersNameTheirSharedObject) {
  char scratch[] = "/tmp/orvo-vst3-path.XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  // Copied only after mkdtemp has replaced the X's in place.
  const std::string base = scratch;
  fs::create_directories(base + "/T.vst3");
  fs::create_directories(base + "/A.b.vst3");
  fs::create_directories(base + "/plain");
  std::ofstream(base + "/file.vst3") << "x";
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {base + "/T.vst3", base + "/T.vst3/Contents/x86_64-linux/T.so"},
      {base + "/T.vst3//", base + "/T.vst3/Contents/x86_64-linux/T.so"},
      {base + "/A.b.vst3", base + "/A.b.vst3/Contents/x86_64-linux/A.b.so"},
      {base + "/plain", base + "/plain/Contents/x86_64-linux/plain.so"},
      {base + "/file.vst3", base + "/file.vst3"},
      {base + "/missing.vst3", base + "/missing.vst3"},
  };
  for (const auto& c : cases) EXPECT_EQ(VST3::Hosting::Module::sharedObjectPath(c.in), c.out);
  std::string error = "stale";
  // The bundle folder is empty, so loading fails, and the loader's message must replace the old
  // text rather than follow it.
  EXPECT_EQ(VST3::Hosting::Module::create(base + "/T.vst3", error), nullptr);
  EXPECT_EQ(error, base + "/T.vst3/Contents/x86_64-linux/T.so: cannot open shared object file: "
                          "No such file or directory");
  fs::remove_all(base);
}

}  // namespace
