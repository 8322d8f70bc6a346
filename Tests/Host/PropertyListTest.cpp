/*
 * Checks how XML and binary property lists turn into typed values, and which documents are
 * refused. XML cases are literal text, while binary cases are assembled object by object, where
 * each writer call returns the index that containers then refer to. Both formats go through the
 * same parse function, which detects the format itself and returns either a value or an error with
 * a message. The last test skips parsing and checks the number conversions on values built
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BinaryPlistWriter.hpp"
#include "Corvane/Core/Host/PropertyList.hpp"

namespace corvane {
namespace {

using Dictionary = PropertyListValue::Dictionary;

TEST(PropertyList, XMLDocumentWithEveryValueKind) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- a comment -->
	<key>BeatsPerMinute</key>
	<real>120.5</real>
	<key>NumberOfTracks</key>
	<integer>-12</integer>
	<key>LastSavedFrom</key>
	<string>Logic Pro 11.1 &amp; &lt;more&gt; &#x263A;</string>
	<key>Empty</key>
	<string/>
	<key>Flags</key>
	<array><true/><false/></array>
	<key>Blob</key>
	<data>
	aGVsbG8=
	</data>
	<key>When</key>
	<date>2001-01-02T00:00:00Z</date>
	<key>Nested</key>
	<dict><key>A</key><integer>1</integer></dict>
	<key>Nothing</key>
	<dict/>
</dict>
</plist>
)";
    auto parsed = parsePropertyList(xml);
    // Fatal on purpose: the lines below dereference the result, which holds no value after a
    // failed parse.
    ASSERT_TRUE(parsed) << parsed.error().message;
    const auto& d = *parsed->dictionary();
    EXPECT_EQ(d.at("BeatsPerMinute").number(), 120.5);
    EXPECT_EQ(d.at("NumberOfTracks").integer(), -12);
    // The named entities and the hexadecimal character reference must be decoded, the latter to
    // the single character U+263A.
    EXPECT_EQ(*d.at("LastSavedFrom").string(), "Logic Pro 11.1 & <more> \u263A");
    EXPECT_EQ(*d.at("Empty").string(), "");
    EXPECT_EQ(*d.at("Flags").array(), (PropertyListValue::Array{{true}, {false}}));
    // The line breaks around the base64 text are skipped, and the padding is not part of the five
    // decoded bytes.
    EXPECT_EQ(d.at("Blob"), PropertyListValue{PropertyListValue::Data{"hello"}});
    // Dates are held as seconds from 2001-01-01T00:00:00Z, so midnight one day later is 24 * 3600
    // = 86400.
    EXPECT_EQ(d.at("When"), PropertyListValue{PropertyListValue::Date{86400}});
    EXPECT_EQ(d.at("Nested").dictionary()->at("A").integer(), 1);
    EXPECT_TRUE(d.at("Nothing").dictionary()->empty());
}

// Refusal covers the whole document: a fault deep inside yields no partial value. For base64,
// padding ends the data, so even a complete second group after it is an error.
TEST(PropertyList, MalformedXMLIsRefused) {
    for (std::string bad : {
             "<plist><dict><key>A</key></dict></plist>",                       // key without value
             "<plist><dict><integer>1</integer></dict></plist>",               // value without key
             "<plist><dict><key>A</key><integer>x1</integer></dict></plist>",  // bad integer
             "<plist><string>open</plist>",                                     // unclosed
             "<plist><string>a</string><string>b</string></plist>",            // two roots
             "<plist><thing/></plist>",                                         // unknown element
             "<plist><string>&bogus;</string></plist>",                         // unknown entity
             "<plist><string>a</string></plist><plist/>",                       // an element after the root
             "<plist><string>a</string></plist>text",                           // text after the root
             "<plist><data>aGk=aGk=</data></plist>",                            // data after the padding
             "<plist><data>aGk= aA</data></plist>",                             // data after padding and space
             "{ A = 1; }",                                                      // not XML or binary
             "",
         })
        EXPECT_FALSE(parsePropertyList(bad)) << bad;
}

TEST(PropertyList, BinaryDocumentMadeByTheTest) {
    testing::BinaryPlistWriter w;
    int kTempo = w.string("BeatsPerMinute"), vTempo = w.real(96.25);
    int kTracks = w.string("NumberOfTracks"), vTracks = w.integer(24);
    // The emoji lies outside the 16-bit range and is stored as the surrogate pair D83C DFB9, which
    // the parser must join into one character before producing UTF-8.
    int kName = w.string("LastSavedFrom"), vName = w.utf16(u"Logic Pro \u00E9\U0001F3B9");
    int kList = w.string("List"), vList = w.array({w.boolean(true), w.integer(-1), w.data("\x01\x02")});
    // An object marker has room for counts up to 14; longer ones are stored as a separate integer.
    // The key has 35 characters, and 300 also needs more than one byte for the count.
    int kLong = w.string("LongKeyNameThatNeedsAnExtendedCount"), vLong = w.string(std::string(300, 'z'));
    int top = w.dictionary({{kTempo, vTempo}, {kTracks, vTracks}, {kName, vName}, {kList, vList}, {kLong, vLong}});
    auto parsed = parsePropertyList(w.build(top));
    ASSERT_TRUE(parsed) << parsed.error().message;
    const auto& d = *parsed->dictionary();
    EXPECT_EQ(d.at("BeatsPerMinute").number(), 96.25);
    EXPECT_EQ(d.at("NumberOfTracks").integer(), 24);
    EXPECT_EQ(*d.at("LastSavedFrom").string(), "Logic Pro \u00E9\U0001F3B9");
    EXPECT_EQ(*d.at("List").array(), (PropertyListValue::Array{{true}, {std::int64_t{-1}},
                                                               {PropertyListValue::Data{"\x01\x02"}}}));
    EXPECT_EQ(d.at("LongKeyNameThatNeedsAnExtendedCount").string()->size(), 300u);
}

TEST(PropertyList, HostileBinaryDocumentsAreRefused) {
    // An array that contains itself.
    testing::BinaryPlistWriter cyclic;
    // The array needs its own index as an element, so the index is reserved first and the contents
    // are set afterwards.
    int self = cyclic.reserve();
    cyclic.set(self, testing::BinaryPlistWriter::arrayOf({self}));
    EXPECT_FALSE(parsePropertyList(cyclic.build(self)));

    // A reference past the object table, a non-string key, a truncated file.
    testing::BinaryPlistWriter outOfRange;
    // The array is the sole object in the table, so index 0 is the only valid reference and 7
    // points at nothing.
    int arr = outOfRange.array({7});
    EXPECT_FALSE(parsePropertyList(outOfRange.build(arr)));

    testing::BinaryPlistWriter badKey;
    int key = badKey.integer(1), value = badKey.integer(2);
    EXPECT_FALSE(parsePropertyList(badKey.build(badKey.dictionary({{key, value}}))));

    testing::BinaryPlistWriter fine;
    auto bytes = fine.build(fine.string("x"));
    // Shows that the intact bytes parse, so the refusal on the next line can only come from the
    // missing byte.
    EXPECT_TRUE(parsePropertyList(bytes));
    // The 32-byte trailer is located from the end of the file, so losing the last byte shifts all
    // its fields.
    EXPECT_FALSE(parsePropertyList(bytes.substr(0, bytes.size() - 1)));
    // The magic alone is enough to select the binary format, but leaves no room for a trailer.
    EXPECT_FALSE(parsePropertyList("bplist00"));
    // A string whose length runs past the end of the file.
    testing::BinaryPlistWriter longString;
    int s = longString.string("abc");
    auto broken = longString.build(s);
    // Offset 8 is the first object's marker, right after the magic. The high half 5 means an ASCII
    // string and the low half is its length, so 0x53 becomes 0x5E. The real text ends at offset
    // 12, and 14 characters would run on into the offset table and trailer.
    broken[8] = static_cast<char>(0x5E); // claims 14 characters
    EXPECT_FALSE(parsePropertyList(broken));
}

TEST(PropertyList, NumbersReadAsIntegersAndDoubles) {
    // The fraction is dropped, not rounded, since rounding would give 7.
    EXPECT_EQ(PropertyListValue{6.9}.integer(), 6);
    EXPECT_EQ(PropertyListValue{std::int64_t{8}}.number(), 8.0);
    // NaN has no integer counterpart, so the answer is empty instead of an arbitrary number.
    EXPECT_FALSE(PropertyListValue{std::nan("")}.integer());
    // Conversion works between the two numeric kinds only: text is not parsed and a boolean does
    // not count as 0 or 1.
    EXPECT_FALSE(PropertyListValue{std::string("6")}.number());
    EXPECT_FALSE(PropertyListValue{true}.number());
}

} // namespace
} // namespace corvane
