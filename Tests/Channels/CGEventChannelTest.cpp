/*
 * Runs CGEventChannel and FrontmostGate against a scripted macOS desktop and checks which keys go
 * out and what evidence the result carries. Desktop holds the script and the record, and its hooks
 * read both live, so a test can change a field between two calls on one channel. Keys for a plain
 * letter take an extra path: the input source is read, switched if it is not ASCII-capable, and
 * put back after the key. The position tests add scripted window lists, which the channel compares
 * before and after the opening key to find the dialog. Refusals matter as much as successes here:
 * they must say whether a key had already been posted.
 */
#include "Corvane/Channels/CGEventChannel.hpp"
#include "Corvane/Channels/FrontmostGate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

using namespace corvane;
using nlohmann::json;
using Shortcut = CGEventChannel::Shortcut;

namespace {

// The post hook expects each key to be addressed to this process, so a key sent elsewhere fails
// the test that posted it.
constexpr CGEventChannel::PID kLogicProPID = 4242;

// Builds one entry of a window list. Without a name the kCGWindowName key is left out altogether
// rather than set to an empty string, which is how the untitled-window case is made.
WindowInfoDictionary window(std::int32_t pid, std::int64_t number, std::int64_t layer, std::optional<std::string> name = {}) {
    WindowInfoDictionary d{{"kCGWindowOwnerPID", pid}, {"kCGWindowNumber", number}, {"kCGWindowLayer", layer}};
    if (name) d["kCGWindowName"] = *name;
    return d;
}

// A scripted desktop for the key channel: records every posted key, sleep and input-source selection.
struct Desktop {
    // Separate from `running`: execute reports Logic Pro as not running when this is empty, even
    // while `running` is true, whereas healthCheck follows `running`.
    std::optional<CGEventChannel::PID> pid = kLogicProPID;
    bool canPost = true;
    bool running = true;
    std::deque<bool> frontmostReads; // empty: always true
    bool activationAccepted = true;
    int activations = 0;
    int observations = 0;
    // Read once, when runtime() is called. Changing it later has no effect on a runtime already
    // built.
    bool useObserver = true;
    // The reason an observation gives when its read is true; a false read always reports
    // keyboard_owner_not_logic.
    std::string ownerReason = "logic_owns_keyboard";
    std::vector<Shortcut> posted;
    // Decides per key whether the post is accepted, so a test can refuse all keys or let just the
    // first few through.
    std::function<bool(const Shortcut&)> postSucceeds = [](const Shortcut&) { return true; };
    std::uint64_t sleptMicros = 0;
    int sleeps = 0;

    // Input sources.
    std::optional<CGEventChannel::InputSourceReading> source = CGEventChannel::InputSourceReading{"com.apple.keylayout.US", true};
    std::optional<std::string> asciiLayout = "com.apple.keylayout.ABC";
    // Layouts that count as enabled. An id that is not listed reads as disabled.
    std::map<std::string, bool> enabled{{"com.apple.keylayout.ABC", true}, {"com.apple.keylayout.US", true}};
    // Overrides what a layout types, by layout id and then key code. A layout without an entry
    // types the letters of the channel's own table.
    std::map<std::string, std::map<std::uint16_t, std::string>> letters;
    bool selectAnswers = true;
    bool selectTakesEffect = true;
    // Sources for which a selection is accepted but changes nothing, so that only a fresh reading
    // reveals the failure.
    std::set<std::string> cannotSelectBack;
    std::vector<std::string> selections;
    int sourceReads = 0;

    // Window lists, one per read; the last repeats.
    std::deque<std::optional<WindowList>> windowLists;
    std::optional<CGEventChannel::PID> focused = kLogicProPID;

    // The hooks capture this object by pointer, so the Desktop must stay in place and outlive any
    // channel built from the result.
    CGEventChannel::Runtime runtime() {
        CGEventChannel::Runtime r;
        r.isLogicProRunning = [this] { return running; };
        r.logicProPID = [this] { return pid; };
        r.postKeyEvent = [this](std::uint16_t k, std::uint64_t f, CGEventChannel::PID p) {
            EXPECT_EQ(p, kLogicProPID);
            Shortcut s{k, f};
            // A refused key returns before it is recorded, so `posted` holds accepted keys only.
            if (!postSucceeds(s)) return false;
            posted.push_back(s);
            return true;
        };
        r.sleepMicros = [this](std::uint32_t us) {
            sleptMicros += us;
            ++sleeps;
        };
        // Shared by the plain frontmost check and the observer, so both consume the same script.
        // Once the script runs out the answer is true: {false} means one failed read and success
        // from then on.
        auto read = [this] {
            if (frontmostReads.empty()) return true;
            bool v = frontmostReads.front();
            frontmostReads.pop_front();
            return v;
        };
        r.isLogicFrontmost = read;
        r.activateLogic = [this] {
            ++activations;
            return activationAccepted;
        };
        // Without an observer the hook stays unset, and results then carry no
        // frontmost_observation.
        if (useObserver)
            r.observeFrontmost = [this, read] {
                ++observations;
                bool owns = read();
                std::string reason = owns ? ownerReason : "keyboard_owner_not_logic";
                return CGEventChannel::OwnershipObservation{
                    reason, {{"reason", reason}, {"focus_read", std::string("read")}, {"keyboard_owner_pid", std::int64_t{kLogicProPID}}}};
            };
        r.currentInputSource = [this] {
            ++sourceReads;
            return source;
        };
        r.asciiCapableLayoutID = [this] { return asciiLayout; };
        r.selectInputSource = [this](const std::string& id) {
            // Recorded before the refusal check, so unlike `posted` this list also shows
            // selections that were turned down.
            selections.push_back(id);
            if (!selectAnswers) return false;
            // True when the selection would change the source. For an id in cannotSelectBack the
            // hook then still answers true but leaves the source as it was.
            bool back = source && source->id != id;
            if (selectTakesEffect && !(back && cannotSelectBack.contains(id)))
                source = CGEventChannel::InputSourceReading{id, id.starts_with("com.apple.keylayout.")};
            return true;
        };
        r.layoutLetter = [this](const std::string& id, std::uint16_t key) -> std::optional<std::string> {
            // An override is complete for its layout: with {{15, "k"}} key 15 types k and other
            // keys type nothing, with no fall back to the channel's table.
            if (auto l = letters.find(id); l != letters.end()) {
                auto it = l->second.find(key);
                return it == l->second.end() ? std::nullopt : std::optional(it->second);
            }
            auto us = CGEventChannel::letterForKeyCode().find(key);
            return us == CGEventChannel::letterForKeyCode().end() ? std::nullopt : std::optional(us->second);
        };
        r.layoutIsEnabled = [this](const std::string& id) { return enabled[id]; };
        r.onScreenWindowList = [this]() -> std::optional<WindowList> {
            if (windowLists.empty()) return WindowList{};
            auto v = windowLists.front();
            // The last list is kept, so polling can go on for as long as the channel likes and
            // keep seeing the same windows.
            if (windowLists.size() > 1) windowLists.pop_front();
            return v;
        };
        r.focusedApplicationPID = [this] { return focused; };
        r.canPostEvents = [this] { return canPost; };
        r.goToPositionDialogTitles = [] { return std::vector<std::string>{"Go To Position", "Gehe zu Position"}; };
        return r;
    }
};

// Throws if the text is not JSON. Guard failures such as "Logic Pro is not running" are plain text
// and have to be compared directly.
json parseCGEventResult(const ChannelResult& r) { return json::parse(r.text); }

} // namespace

// The gate wants two true reads in a row. {true, false, true, true} fails on the second read,
// activates once and then passes on the last two; {false} with a refused activation stops after a
// single read.
TEST(FrontmostGatePrepare, Sequences) {
    struct Case {
        std::deque<bool> reads;
        bool activation;
        FrontmostGate::Preparation expected;
        int activations;
    } cases[] = {
        {{true, true}, true, FrontmostGate::Preparation::alreadyFrontmost, 0},
        {{true, false, true, true}, true, FrontmostGate::Preparation::activated, 1},
        {{false}, false, FrontmostGate::Preparation::activationRefused, 1},
        {{false, false, true, true}, true, FrontmostGate::Preparation::activated, 1},
    };
    for (auto& c : cases) {
        int activations = 0;
        auto reads = c.reads;
        auto p = FrontmostGate::prepare(
            [&] {
                // There is no fallback for an empty script, so a case must list at least as many
                // reads as the gate takes.
                bool v = reads.front();
                reads.pop_front();
                return v;
            },
            [&] {
                ++activations;
                return c.activation;
            },
            [](std::uint32_t) {});
        EXPECT_EQ(p, c.expected);
        EXPECT_EQ(activations, c.activations);
    }
    // Reads that alternate after activation never hold twice: 20 attempts, then a time-out.
    int reads = 0, sleeps = 0;
    auto p = FrontmostGate::prepare([&] { return (reads++ % 2) == 1; }, [] { return true; }, [&](std::uint32_t) { ++sleeps; });
    EXPECT_EQ(p, FrontmostGate::Preparation::activationTimedOut);
    // One false read leads to the activation, then each of the 20 attempts reads true and false: 1
    // + 20 * 2 = 41.
    EXPECT_EQ(reads, 41);
    // The raw names are matched by their exact snake_case spelling, so the capitalised form gives
    // no value.
    EXPECT_FALSE(FrontmostGate::preparationFromRaw("Activated"));
    EXPECT_EQ(FrontmostGate::preparationFromRaw("activation_refused"), FrontmostGate::Preparation::activationRefused);
}

// A key with flags 0x120000 is followed by a third event that sets the flags back to zero, while
// one with 0x200000 is just down and up.
TEST(CGEventChannelKeys, EventSpecs) {
    using K = CGEventChannel::KeyEventSpec::Kind;
    auto redo = CGEventChannel::shortcuts().at("edit.redo");
    EXPECT_EQ(CGEventChannel::keyEventSpecs(redo.keyCode, redo.flags),
              (std::vector<CGEventChannel::KeyEventSpec>{{K::keyDown, 6, 0x120000}, {K::keyUp, 6, 0x120000}, {K::flagsChanged, 0, 0}}));
    auto play = CGEventChannel::shortcuts().at("transport.play");
    EXPECT_EQ(CGEventChannel::keyEventSpecs(play.keyCode, play.flags),
              (std::vector<CGEventChannel::KeyEventSpec>{{K::keyDown, 76, 0x200000}, {K::keyUp, 76, 0x200000}}));
    // Pins the size of the table, so adding or removing a shortcut means changing this number as
    // well.
    EXPECT_EQ(CGEventChannel::shortcuts().size(), 31u);
    std::set<std::string> plain;
    for (auto& [op, s] : CGEventChannel::shortcuts())
        if (CGEventChannel::isPlainLetterKey(s)) plain.insert(op);
    // These operations go through the input source check before posting. A new shortcut on a bare
    // letter key has to be added here too.
    EXPECT_EQ(plain, (std::set<std::string>{"transport.record", "transport.toggle_cycle", "transport.toggle_metronome",
                                            "view.toggle_mixer", "view.toggle_piano_roll", "view.toggle_library",
                                            "view.toggle_score_editor", "nav.zoom_to_fit", "automation.toggle_view"}));
}

// Walks the guards from first to last: a process to post to, a mapped shortcut, permission to
// post, then the keyboard owner. The same unmapped operation gives two different errors depending
// on whether the process is there, which proves the order of the first two.
TEST(CGEventChannelExecute, GuardsInOrder) {
    Desktop d;
    d.pid.reset();
    CGEventChannel ch(d.runtime());
    EXPECT_EQ(ch.execute("transport.toggle_count_in", {}).text, "Logic Pro is not running");
    d.pid = kLogicProPID;
    EXPECT_EQ(ch.execute("transport.toggle_count_in", {}).text, "No keyboard shortcut mapped for: transport.toggle_count_in");

    d.canPost = false;
    auto j = parseCGEventResult(ch.execute("transport.stop", {}));
    EXPECT_EQ(j["error"], "permission_denied");
    EXPECT_EQ(j["events_posted"], 0);
    EXPECT_EQ(j["safe_to_retry"], true);
    EXPECT_FALSE(j.contains("frontmost_preparation"));
    // The permission guard comes before the gate, so a refusal neither brings Logic Pro forward
    // nor looks at who owns the keyboard.
    EXPECT_EQ(d.activations, 0);
    EXPECT_EQ(d.observations, 0);

    EXPECT_TRUE(ch.healthCheck().available); // post-event access is not part of health

    d.canPost = true;
    // One false read, then a refused activation. The script is now empty and a further read would
    // be true, so the reason checked below must come from the read that failed.
    d.frontmostReads = {false};
    d.activationAccepted = false;
    j = parseCGEventResult(ch.execute("transport.stop", {}));
    EXPECT_EQ(j["error"], "ax_write_failed");
    EXPECT_EQ(j["frontmost_preparation"], "activation_refused");
    EXPECT_EQ(j["frontmost_observation"]["reason"], "keyboard_owner_not_logic");
    EXPECT_EQ(j["events_posted"], 0);
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_TRUE(d.posted.empty());

    auto health = ch.healthCheck();
    EXPECT_TRUE(health.ready());
    EXPECT_EQ(health.detail, "CGEvent ready");
    d.running = false;
    EXPECT_EQ(ch.healthCheck().detail, "Logic Pro is not running");
}

// A posted key is reported as sent but not verified, since the channel cannot read back its
// effect.
TEST(CGEventChannelExecute, SuccessIsUnverifiedWithEvidence) {
    Desktop d;
    CGEventChannel ch(d.runtime());
    auto r = ch.execute("transport.stop", {});
    ASSERT_TRUE(r.isSuccess());
    // The whole text can be compared because nlohmann::json keeps object keys sorted and dumps
    // them without spaces by default.
    EXPECT_EQ(r.text, R"({"frontmost_observation":{"focus_read":"read","keyboard_owner_pid":4242,"reason":"logic_owns_keyboard"},)"
                      R"("frontmost_preparation":"already_frontmost","method":"cgevent","operation":"transport.stop",)"
                      R"("reason":"readback_unavailable","sent":true,"state":"B","success":true,"verified":false})");
    EXPECT_EQ(d.posted, (std::vector<Shortcut>{{82, 0x200000}}));

    d.useObserver = false;
    CGEventChannel plain(d.runtime());
    auto j = parseCGEventResult(plain.execute("edit.copy", {}));
    EXPECT_FALSE(j.contains("frontmost_observation"));
    EXPECT_FALSE(j.contains("input_source_switched"));
    // Counts across both channels, as they share this desktop: neither shortcut is a plain letter,
    // so the input source is never consulted.
    EXPECT_EQ(d.sourceReads, 0);

    d.postSucceeds = [](const Shortcut&) { return false; };
    CGEventChannel failing(Desktop{}.runtime());
    Desktop f;
    f.postSucceeds = [](const Shortcut&) { return false; };
    CGEventChannel failingObserved(f.runtime());
    // The gate passed before the post failed, so the error still carries the preparation and the
    // observation.
    j = parseCGEventResult(failingObserved.execute("edit.undo", {}));
    EXPECT_EQ(j["message"], "Failed to post CGEvent for edit.undo");
    EXPECT_EQ(j["frontmost_preparation"], "already_frontmost");
    EXPECT_TRUE(j.contains("frontmost_observation"));
}

TEST(CGEventChannelLayout, AsciiSourcePostsUnchanged) {
    Desktop d;
    CGEventChannel ch(d.runtime());
    auto j = parseCGEventResult(ch.execute("view.toggle_mixer", {}));
    // Present and false, because the source was read and found suitable. For shortcuts that skip
    // the check the field is missing instead.
    EXPECT_EQ(j["input_source_switched"], false);
    EXPECT_TRUE(d.selections.empty());
    EXPECT_EQ(d.posted, (std::vector<Shortcut>{{7, 0}}));
}

// Follows a full round trip: Korean is read as not ASCII-capable, ABC is selected, the key is
// posted, and Korean is selected again and read back.
TEST(CGEventChannelLayout, SwitchesAndRestores) {
    Desktop d;
    d.source = CGEventChannel::InputSourceReading{"com.apple.inputmethod.Korean.2SetKorean", false};
    CGEventChannel ch(d.runtime());
    auto sleepsBefore = d.sleptMicros;
    auto r = ch.execute("transport.record", {});
    ASSERT_TRUE(r.isSuccess()) << r.text;
    auto j = json::parse(r.text);
    EXPECT_EQ(j["input_source_switched"], true);
    EXPECT_EQ(j["input_source_before"], "com.apple.inputmethod.Korean.2SetKorean");
    EXPECT_EQ(j["input_source_switched_to"], "com.apple.keylayout.ABC");
    EXPECT_EQ(j["input_source_restored"], true);
    EXPECT_EQ(j["input_source_after"], "com.apple.inputmethod.Korean.2SetKorean");
    // The hint is only needed when the user has to act, so a restore that reads back leaves it
    // out.
    EXPECT_FALSE(j.contains("hint"));
    EXPECT_EQ(d.selections, (std::vector<std::string>{"com.apple.keylayout.ABC", "com.apple.inputmethod.Korean.2SetKorean"}));
    // Gate (one 50 ms read pause) plus two 100 ms settle waits.
    EXPECT_EQ(d.sleptMicros - sleepsBefore, 50'000u + 2 * 100'000u);
}

// Selecting the old source is answered with true but changes nothing. The channel goes by the
// reading, so it reports the restore as failed, yet the call succeeds because the key did go out.
TEST(CGEventChannelLayout, RestoreThatDoesNotReadBackIsReported) {
    Desktop d;
    d.source = CGEventChannel::InputSourceReading{"com.apple.inputmethod.Korean.2SetKorean", false};
    d.cannotSelectBack = {"com.apple.inputmethod.Korean.2SetKorean"};
    CGEventChannel ch(d.runtime());
    auto r = ch.execute("transport.record", {});
    ASSERT_TRUE(r.isSuccess());
    auto j = json::parse(r.text);
    EXPECT_EQ(j["input_source_restored"], false);
    EXPECT_EQ(j["input_source_after"], "com.apple.keylayout.ABC");
    EXPECT_EQ(j["hint"], "The key went out under com.apple.keylayout.ABC, selected in place of "
                         "com.apple.inputmethod.Korean.2SetKorean because com.apple.inputmethod.Korean.2SetKorean is not "
                         "ASCII-capable. Selecting com.apple.inputmethod.Korean.2SetKorean again did not read back: the "
                         "input source reads com.apple.keylayout.ABC. Select com.apple.inputmethod.Korean.2SetKorean again.");
}

// No key may be posted unless the letter is known to come out right. An empty `failure` or
// `restored` means the case expects no such outcome; for `restored` the field must then be absent
// from the result.
TEST(CGEventChannelLayout, Refusals) {
    const std::string korean = "com.apple.inputmethod.Korean.2SetKorean";
    struct Case {
        const char* name;
        std::function<void(Desktop&)> setup;
        std::string reason;
        std::optional<std::string> failure;
        std::optional<bool> restored;
    } cases[] = {
        {"unreadable", [](Desktop& d) { d.source.reset(); }, "input_source_unreadable", std::nullopt, std::nullopt},
        {"nameless", [](Desktop& d) { d.source = CGEventChannel::InputSourceReading{std::nullopt, false}; },
         "input_source_blocks_plain_letters", "source_id_unreadable", std::nullopt},
        {"no ascii layout", [](Desktop& d) { d.asciiLayout.reset(); }, "input_source_blocks_plain_letters",
         "no_ascii_capable_layout", std::nullopt},
        {"layouts type other letters", [](Desktop& d) {
             // With ABC disabled only US is left, and there key 15 types k, so no candidate gives
             // the wanted letter.
             d.enabled["com.apple.keylayout.ABC"] = false;
             d.letters["com.apple.keylayout.US"] = {{15, "k"}};
         }, "input_source_blocks_plain_letters", "layout_types_another_letter", std::nullopt},
        {"select refused", [](Desktop& d) { d.selectAnswers = false; }, "input_source_blocks_plain_letters",
         "select_failed", true},
        {"select without effect", [](Desktop& d) { d.selectTakesEffect = false; }, "input_source_blocks_plain_letters",
         "switch_not_verified", true},
    };
    for (auto& c : cases) {
        Desktop d;
        d.source = CGEventChannel::InputSourceReading{korean, false};
        // Runs after the Korean source is set so that a case can replace it.
        c.setup(d);
        CGEventChannel ch(d.runtime());
        auto r = ch.execute("transport.record", {});
        ASSERT_FALSE(r.isSuccess()) << c.name;
        auto j = json::parse(r.text);
        EXPECT_EQ(j["error"], "not_supported") << c.name;
        EXPECT_EQ(j["reason"], c.reason) << c.name;
        EXPECT_EQ(j["events_posted"], 0);
        EXPECT_TRUE(j.contains("frontmost_preparation")) << c.name;
        EXPECT_TRUE(d.posted.empty()) << c.name;
        if (c.failure) {
            EXPECT_EQ(j["input_source_switch_failure"], *c.failure) << c.name;
        }
        if (c.restored) {
            // When a selection was tried, restored is true even if it never took effect, because
            // the source reads as the previous one.
            EXPECT_EQ(j["input_source_restored"], *c.restored) << c.name;
        } else {
            EXPECT_FALSE(j.contains("input_source_restored")) << c.name;
        }
        if (std::string(c.name) == "nameless") {
            EXPECT_NE(j["hint"].get<std::string>().find("The active input source (unnamed) is not ASCII-capable"), std::string::npos);
        }
        if (std::string(c.name) == "select without effect") {
            // The reading already showed the previous source: it is not selected a second time.
            EXPECT_EQ(d.selections, (std::vector<std::string>{"com.apple.keylayout.ABC"}));
            EXPECT_NE(j["hint"].get<std::string>().find(" The input source reads " + korean + " again."), std::string::npos);
        }
    }
}

// The layout the system offers is US, which is disabled, so the choice moves on to ABC. Calling
// selectLetterLayout directly leaves the gate and the key out of it.
TEST(CGEventChannelLayout, CandidateOrderAndEnabledCheck) {
    Desktop d;
    d.source = CGEventChannel::InputSourceReading{"x.korean", false};
    d.asciiLayout = "com.apple.keylayout.US";
    d.enabled["com.apple.keylayout.US"] = false; // installed but not enabled: skipped even though it types the letter
    CGEventChannel ch(d.runtime());
    auto choice = ch.selectLetterLayout(std::string("x.korean"), 15);
    EXPECT_TRUE(choice.switched);
    EXPECT_EQ(choice.selectedID, "com.apple.keylayout.ABC");
}

// A failed post must not leave the user on the switched layout: the old source is restored all the
// same, and the message mentions both the switch and the restore.
TEST(CGEventChannelLayout, FailedPostAfterSwitchSaysSo) {
    Desktop d;
    d.source = CGEventChannel::InputSourceReading{"x.korean", false};
    d.postSucceeds = [](const Shortcut&) { return false; };
    CGEventChannel ch(d.runtime());
    auto j = parseCGEventResult(ch.execute("transport.record", {}));
    EXPECT_EQ(j["message"], "Failed to post CGEvent for transport.record. The input source was switched to "
                            "com.apple.keylayout.ABC for the key and reads x.korean again.");
}

TEST(CGEventGoToPosition, KeySequences) {
    auto seq = CGEventChannel::goToPositionKeySequence("12.3.1.1");
    ASSERT_TRUE(seq);
    std::vector<int> codes;
    for (auto& k : *seq) codes.push_back(k.keyCode);
    EXPECT_EQ(codes, (std::vector<int>{44, 18, 19, 47, 20, 47, 18, 47, 18, 36}));
    auto colon = CGEventChannel::goToPositionKeySequence("01:00:00:00");
    ASSERT_TRUE(colon);
    // Index 3 is the first colon, after the opener and the digits 0 and 1. It is the same key code
    // with flags, not a plain key.
    EXPECT_EQ((*colon)[3], (Shortcut{41, 0x20000}));
    // A single character without a key, such as a space or a minus sign, rejects the whole text.
    EXPECT_FALSE(CGEventChannel::goToPositionKeySequence("1 1"));
    EXPECT_FALSE(CGEventChannel::goToPositionKeySequence("-1"));
    EXPECT_EQ(CGEventChannel::goToPositionKeySequence("")->size(), 2u);
}

namespace {
WindowList mainOnly() { return {window(kLogicProPID, 1, 0, "Demo - Tracks")}; }
// Adds window 9 to the list from mainOnly(), so when the two are read in turn exactly one window
// has appeared.
WindowList withDialog(std::string title = "Go To Position") {
    return {window(kLogicProPID, 9, 8, title), window(kLogicProPID, 1, 0, "Demo - Tracks")};
}
} // namespace

// The first list is the baseline taken before the opener. The next is read straight after it and
// counts as poll 0, so a dialog in the fourth list gives polls = 2. The title matches despite its
// lower case, and `time` is accepted in place of `position`.
TEST(CGEventGoToPosition, TypesIntoTheIdentifiedDialog) {
    Desktop d;
    d.windowLists = {mainOnly(), mainOnly(), mainOnly(), withDialog("go to position")};
    CGEventChannel ch(d.runtime());
    auto r = ch.execute("transport.goto_position", {{"time", "2.1"}});
    ASSERT_TRUE(r.isSuccess()) << r.text;
    auto j = json::parse(r.text);
    EXPECT_EQ(j["position"], "2.1");
    EXPECT_EQ(j["dialog_observation"]["polls"], 2);
    EXPECT_EQ(j["dialog_observation"]["read"]["dialog"], "identified_ours");
    EXPECT_EQ(j["dialog_observation"]["read"]["keyboard_owner"], "logic");
    EXPECT_EQ(j["dialog_observation"]["read"]["appeared_windows"][0]["number"], 9);
    EXPECT_EQ(d.posted, (std::vector<Shortcut>{{44, 0}, {19, 0}, {47, 0}, {18, 0}, {36, 0}}));
}

TEST(CGEventGoToPosition, DefaultsAndUnsupportedText) {
    Desktop d;
    d.windowLists = {mainOnly(), withDialog()};
    CGEventChannel ch(d.runtime());
    auto j = parseCGEventResult(ch.execute("transport.goto_position", {}));
    EXPECT_EQ(j["position"], "1.1.1.1");
    // The dialog is already in the first list read after the opener, so no polling wait was
    // needed.
    EXPECT_EQ(j["dialog_observation"]["polls"], 0);
    Desktop e;
    CGEventChannel ch2(e.runtime());
    EXPECT_EQ(ch2.execute("transport.goto_position", {{"position", "1 -1"}}).text,
              "Unsupported position format for CGEvent fallback: 1 -1");
    // The text is checked before the gate, so a bad position disturbs neither the desktop nor the
    // dialog.
    EXPECT_EQ(e.observations, 0);
    EXPECT_TRUE(e.posted.empty());
}

// What separates the cases is whether the opener went out. Before it, a retry or another route is
// safe; after it, a dialog may be open, so the result must say fallback_unsafe and list the key.
// Unreadable lists and unknown windows end the poll at once, while a missing or blocked dialog
// uses up all 30 waits.
TEST(CGEventGoToPosition, FailureOutcomes) {
    struct Case {
        const char* name;
        std::deque<std::optional<WindowList>> lists;
        std::string reason;
        bool openerPosted;
        int sleepsOfPolling;
    } cases[] = {
        {"list unreadable before opener", {std::nullopt}, "window_list_unreadable", false, 0},
        {"list unreadable while polling", {mainOnly(), std::nullopt}, "window_list_unreadable", true, 0},
        {"two windows", {mainOnly(), WindowList{window(kLogicProPID, 9, 0, "A"), window(kLogicProPID, 10, 0, "B"), window(kLogicProPID, 1, 0)}},
         "unidentified_window_appeared", true, 0},
        {"untitled window", {mainOnly(), WindowList{window(kLogicProPID, 9, 0), window(kLogicProPID, 1, 0)}},
         "unidentified_window_appeared", true, 0},
        {"menu stays open", {mainOnly(), WindowList{window(kLogicProPID, 30, 101), window(kLogicProPID, 9, 8, "Go To Position"), window(kLogicProPID, 1, 0)}},
         "dialog_not_typable", true, 30},
        {"never appears", {mainOnly()}, "dialog_not_observed", true, 30},
    };
    for (auto& c : cases) {
        Desktop d;
        d.windowLists = c.lists;
        CGEventChannel ch(d.runtime());
        auto before = d.sleeps;
        auto r = ch.execute("transport.goto_position", {{"position", "3"}});
        ASSERT_FALSE(r.isSuccess()) << c.name;
        auto j = json::parse(r.text);
        EXPECT_EQ(j["error"], "dialog_not_found") << c.name;
        EXPECT_EQ(j["reason"], c.reason) << c.name;
        EXPECT_EQ(j["dialog_opener_posted"], c.openerPosted) << c.name;
        EXPECT_EQ(j["events_posted"], c.openerPosted ? 1 : 0) << c.name;
        EXPECT_EQ(j["write_attempted"], c.openerPosted) << c.name;
        EXPECT_EQ(j["fallback_unsafe"], c.openerPosted) << c.name;
        EXPECT_EQ(j["safe_to_retry"], !c.openerPosted) << c.name;
        EXPECT_EQ(d.posted.size(), c.openerPosted ? 1u : 0u) << c.name;
        if (c.openerPosted) {
            EXPECT_EQ(j["posted_keys"], json::array({{{"key_code", 44}, {"flags", 0}}})) << c.name;
        }
        // One gate pause, then the polling waits.
        EXPECT_EQ(d.sleeps - before, 1 + c.sleepsOfPolling) << c.name;
        if (std::string(c.name) == "list unreadable before opener") {
            // The baseline read failed before any polling, so there is no dialog reading to
            // report.
            EXPECT_TRUE(j["dialog_observation"].is_null());
        }
    }
}

// Position "12" needs four keys: 44, 18, 19 and 36. The first two are accepted and the third is
// refused, which leaves an open dialog with half a position in it, so the result must rule out a
// fallback.
TEST(CGEventGoToPosition, PartialTypingIsFallbackUnsafeAndSaysWhatWentOut) {
    Desktop d;
    d.windowLists = {mainOnly(), withDialog()};
    int posts = 0;
    // Counts attempts, not successes, so every key after the second is refused as well.
    d.postSucceeds = [&](const Shortcut&) { return ++posts <= 2; };
    CGEventChannel ch(d.runtime());
    auto r = ch.execute("transport.goto_position", {{"position", "12"}});
    ASSERT_FALSE(r.isSuccess());
    auto j = json::parse(r.text);
    EXPECT_EQ(j["hint"], "Failed to post CGEvent sequence for transport.goto_position");
    EXPECT_EQ(j["events_posted"], 2);
    EXPECT_EQ(j["write_attempted"], true);
    EXPECT_EQ(j["fallback_unsafe"], true);
    EXPECT_EQ(j["posted_keys"].size(), 2u);

    Desktop e;
    e.windowLists = {mainOnly()};
    e.postSucceeds = [](const Shortcut&) { return false; };
    CGEventChannel ch2(e.runtime());
    j = parseCGEventResult(ch2.execute("transport.goto_position", {}));
    // Here the opener itself was refused and nothing went out, so the text comes as an ordinary
    // message instead of the hint used above.
    EXPECT_EQ(j["message"], "Failed to post CGEvent sequence for transport.goto_position");
}
