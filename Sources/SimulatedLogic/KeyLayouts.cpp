/*
 * Supplies the text that keys produce, either one key at a time for the U.S. layout or as a list
 * of whole layouts. The U.S. table feeds usLayoutText and the U.S., ABC and German layouts, so a
 * change to it reaches all of them. The Korean entry is filled separately. Layouts hold copies, so
 * altering one leaves the table as it was.
 */
#include "SimulatedLogic/KeyLayouts.hpp"

#include <map>
#include <utility>

namespace corvane::simlogic {

namespace {
// Maps a virtual key code to its plain and shifted text. The table is built on first use and then
// shared by later calls.
const std::map<std::uint16_t, std::pair<const char*, const char*>>& usKeys() {
    static const std::map<std::uint16_t, std::pair<const char*, const char*>> keys = {
        {0x00, {"a", "A"}}, {0x01, {"s", "S"}}, {0x02, {"d", "D"}}, {0x03, {"f", "F"}}, {0x04, {"h", "H"}},
        {0x05, {"g", "G"}}, {0x06, {"z", "Z"}}, {0x07, {"x", "X"}}, {0x08, {"c", "C"}}, {0x09, {"v", "V"}},
        {0x0B, {"b", "B"}}, {0x0C, {"q", "Q"}}, {0x0D, {"w", "W"}}, {0x0E, {"e", "E"}}, {0x0F, {"r", "R"}},
        {0x10, {"y", "Y"}}, {0x11, {"t", "T"}}, {0x12, {"1", "!"}}, {0x13, {"2", "@"}}, {0x14, {"3", "#"}},
        {0x15, {"4", "$"}}, {0x16, {"6", "^"}}, {0x17, {"5", "%"}}, {0x18, {"=", "+"}}, {0x19, {"9", "("}},
        {0x1A, {"7", "&"}}, {0x1B, {"-", "_"}}, {0x1C, {"8", "*"}}, {0x1D, {"0", ")"}}, {0x1E, {"]", "}"}},
        {0x1F, {"o", "O"}}, {0x20, {"u", "U"}}, {0x21, {"[", "{"}}, {0x22, {"i", "I"}}, {0x23, {"p", "P"}},
        {0x25, {"l", "L"}}, {0x26, {"j", "J"}}, {0x27, {"'", "\""}}, {0x28, {"k", "K"}}, {0x29, {";", ":"}},
        {0x2A, {"\\", "|"}}, {0x2B, {",", "<"}}, {0x2C, {"/", "?"}}, {0x2D, {"n", "N"}}, {0x2E, {"m", "M"}},
        {0x2F, {".", ">"}}, {0x31, {" ", " "}}, {0x32, {"`", "~"}},
    };
    return keys;
}

// Fills both maps from the same entries, so each key with plain text also has shifted text.
platform::KeyboardLayout fromUS(std::string id, std::string name) {
    platform::KeyboardLayout l;
    l.identifier = std::move(id);
    l.localizedName = std::move(name);
    for (const auto& [k, v] : usKeys()) {
        l.keys[k] = v.first;
        l.shiftedKeys[k] = v.second;
    }
    return l;
}
} // namespace

// Key 0x12 gives "1", or "!" with shift. A code missing from the table, such as 0x24, gives an
// empty string.
std::string usLayoutText(std::uint16_t virtualKey, bool shift) {
    auto it = usKeys().find(virtualKey);
    if (it == usKeys().end()) return {};
    return shift ? it->second.second : it->second.first;
}

// Builds a new list on every call, so a caller can change its copy freely.
std::vector<platform::KeyboardLayout> knownKeyboardLayouts() {
    std::vector<platform::KeyboardLayout> out;
    out.push_back(fromUS("com.apple.keylayout.US", "U.S."));
    out.push_back(fromUS("com.apple.keylayout.ABC", "ABC"));
    platform::KeyboardLayout german = fromUS("com.apple.keylayout.German", "German");
    // The German layout swaps Y and Z and moves some punctuation.
    german.keys[0x06] = "y";
    // Plain and shifted texts live in separate maps, so swapping two letters takes four
    // assignments.
    german.shiftedKeys[0x06] = "Y";
    german.keys[0x10] = "z";
    german.shiftedKeys[0x10] = "Z";
    german.keys[0x1B] = "\xC3\x9F"; // ß
    out.push_back(german);
    // Starts blank, not from the U.S. table: only the keys set below have text, and shiftedKeys
    // gets no entries here.
    platform::KeyboardLayout korean;
    korean.identifier = "com.apple.inputmethod.Korean.2SetKorean";
    korean.localizedName = "2-Set Korean";
    korean.asciiCapable = false;
    korean.isKeyboardLayout = false;
    const std::pair<std::uint16_t, const char*> jamo[] = {
        {0x00, "\xE3\x85\x81"}, {0x01, "\xE3\x84\xB4"}, {0x02, "\xE3\x85\x87"}, {0x03, "\xE3\x84\xB9"},
        {0x0C, "\xE3\x85\x82"}, {0x0D, "\xE3\x85\x88"}, {0x0E, "\xE3\x84\xB7"}, {0x0F, "\xE3\x84\xB1"},
        {0x2E, "\xE3\x85\xA1"},
    };
    for (const auto& [k, v] : jamo) korean.keys[k] = v;
    korean.keys[0x31] = " ";
    out.push_back(korean);
    return out;
}

} // namespace corvane::simlogic
