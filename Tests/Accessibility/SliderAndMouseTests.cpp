#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"

using namespace corvane;
namespace W = corvane::SliderIncrementWalk;
using K = W::WalkOutcome::Kind;

namespace {

// A slider that answers a scripted list of read-backs after its starting reading.
struct ScriptedSlider {
    // The front entry is the starting reading, and an empty optional stands for a failed read.
    std::deque<std::optional<W::Reading>> reads;
    std::vector<double> writes{};
    // Zero-based index of the first write to refuse. A refused write is not recorded, so the count
    // stays at this index and later writes are refused as well.
    std::optional<int> refuseAt{};
    // The returned function keeps a pointer to this slider, so the slider must outlive the walk.
    // The same holds for write().
    W::ReadFn read() {
        return [this]() -> std::optional<W::Reading> {
            if (reads.empty()) return reads.size() ? reads.front() : std::optional<W::Reading>{};
            auto r = reads.front();
            // The last reading is never removed. A list with one entry therefore acts as a slider
            // that does not move.
            if (reads.size() > 1) reads.pop_front();
            return r;
        };
    }
    W::WriteFn write() {
        return [this](double v) {
            if (refuseAt && static_cast<int>(writes.size()) == *refuseAt) return false;
            writes.push_back(v);
            return true;
        };
    }
};

W::Reading raw(double v) { return {v, ""}; }
W::Reading shown(double v, std::string d) { return {v, std::move(d)}; }

} // namespace

TEST(SliderIncrementWalk, ParsingAndDisplayMatch) {
    struct P {
        const char* text;
        std::optional<double> value;
        const char* unit;
    };
    // A comma ends the number, so "1,5 dB" gives 1 with the unit ",5 dB". A sign or point without
    // a digit gives nothing, and neither does "-inf".
    for (auto p : {P{"-12.5 dB", -12.5, " dB"}, P{"100%", 100, "%"}, P{".5", 0.5, ""}, P{"5.", 5, ""},
                   P{"1,5 dB", 1, ",5 dB"}, P{"", std::nullopt, ""}, P{"-", std::nullopt, ""},
                   P{"+.", std::nullopt, ""}, P{"-inf dB", std::nullopt, ""}}) {
        SCOPED_TRACE(p.text);
        auto r = W::parseNumericPrefix(p.text);
        ASSERT_EQ(r.has_value(), p.value.has_value());
        if (r) {
            EXPECT_DOUBLE_EQ(r->first, *p.value);
            EXPECT_EQ(r->second, p.unit);
        }
    }
    // Numbers are compared by value, so -12.0 equals -12. A reading without a unit may match a
    // target that has one, but not the other way round, and the case of the unit counts.
    EXPECT_TRUE(W::isAtTarget(shown(0, "-12.0 dB"), W::DisplayTarget{"-12 dB"}));
    EXPECT_TRUE(W::isAtTarget(shown(0, "5"), W::DisplayTarget{"5 dB"}));
    EXPECT_FALSE(W::isAtTarget(shown(0, "5 dB"), W::DisplayTarget{"5"}));
    EXPECT_FALSE(W::isAtTarget(shown(0, "5 dB"), W::DisplayTarget{"5 db"}));
    // A negative tolerance works by its size: 0.4901 is 0.0099 away from 0.5 and passes, while
    // 0.4899 is 0.0101 away and fails.
    EXPECT_TRUE(W::isAtTarget(raw(0.4901), W::RawTarget{0.5, -0.01}));
    EXPECT_FALSE(W::isAtTarget(raw(0.4899), W::RawTarget{0.5, -0.01}));
}

TEST(SliderIncrementWalk, RawTargetOutcomes) {
    struct Case {
        const char* name;
        std::vector<std::optional<W::Reading>> reads;
        int budget;
        W::WalkOutcome expected;
        std::size_t writes;
    };
    const W::RawTarget t{0.5, 0.01};
    // An outcome holds its kind, the number of writes made and the last reading. Crossing the
    // target does not end a raw walk by itself: 0.4 to 0.6 passes 0.5, and the walk ends only when
    // 0.4 comes back. In "overshot" it ends because 0.9 lies farther off than 0.8.
    const Case cases[] = {
        {"already there", {raw(0.5)}, 3, {K::arrived, 0, raw(0.5)}, 0},
        {"budget zero", {raw(0.2)}, 0, {K::budgetExhausted, 0, raw(0.2)}, 0},
        {"no start reading", {std::nullopt}, 3, {K::readbackLost, 0, std::nullopt}, 0},
        {"stuck", {raw(0.3), raw(0.3)}, 5, {K::noProgress, 1, raw(0.3)}, 1},
        {"overshot", {raw(0.2), raw(0.8), raw(0.9)}, 5, {K::overshot, 2, raw(0.9)}, 2},
        {"oscillates", {raw(0.2), raw(0.4), raw(0.6), raw(0.4)}, 5, {K::noProgress, 3, raw(0.4)}, 3},
        {"arrives", {raw(0.2), raw(0.4), raw(0.505)}, 5, {K::arrived, 2, raw(0.505)}, 2},
        {"budget", {raw(0.1), raw(0.2), raw(0.3)}, 2, {K::budgetExhausted, 2, raw(0.3)}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSlider s{{c.reads.begin(), c.reads.end()}};
        EXPECT_EQ(W::walk(t, s.read(), s.write(), c.budget), c.expected);
        // Compares the slider's own record with the count in the outcome, which also proves that
        // the first three cases write nothing.
        EXPECT_EQ(s.writes.size(), c.writes);
    }
    ScriptedSlider refused{{raw(0.2), raw(0.3)}};
    // The first write moves the slider from 0.2 to 0.3 and the second is refused. Only the
    // accepted one is counted, and the walk stops with budget left.
    refused.refuseAt = 1;
    EXPECT_EQ(W::walk(t, refused.read(), refused.write(), 5), (W::WalkOutcome{K::noProgress, 1, raw(0.3)}));
}

TEST(SliderIncrementWalk, DisplayTargetOutcomes) {
    // A slider that never moves: eight writes, a reversal, eight more.
    for (auto [budget, expected] : {std::pair{16, W::WalkOutcome{K::noProgress, 16, shown(0, "3 dB")}},
                                    std::pair{15, W::WalkOutcome{K::budgetExhausted, 15, shown(0, "3 dB")}}}) {
        // With a budget of 16 both endings would fit, and noProgress wins. With 15 the budget runs
        // out one write before the walk can give up.
        ScriptedSlider s{{shown(0, "3 dB")}};
        EXPECT_EQ(W::walk(W::DisplayTarget{"6 dB"}, s.read(), s.write(), budget), expected);
    }
    // The unit changes from dB to % between two readings, so they can no longer be compared and
    // the walk gives up.
    ScriptedSlider units{{shown(0, "3 dB"), shown(1, "40 %")}};
    EXPECT_EQ(W::walk(W::DisplayTarget{"6 dB"}, units.read(), units.write(), 5).kind, K::noProgress);
    // A display walk ends at the first crossing: -3 to +2 passes 0 after one write. The raw walk
    // above carries on in that situation.
    ScriptedSlider over{{shown(0, "-3 dB"), shown(1, "+2 dB")}};
    EXPECT_EQ(W::walk(W::DisplayTarget{"0 dB"}, over.read(), over.write(), 5),
              (W::WalkOutcome{K::overshot, 1, shown(1, "+2 dB")}));
    ScriptedSlider arrive{{shown(0, "-3 dB"), shown(1, "-1 dB"), shown(2, "0 dB")}};
    auto a = W::walk(W::DisplayTarget{"0 dB"}, arrive.read(), arrive.write(), 5);
    EXPECT_EQ(a.kind, K::arrived);
    // The step is added to the raw value, 0 + 1.0, and not to the displayed -3.
    EXPECT_EQ(arrive.writes.front(), 1.0) << "the first write goes up by 1.0";
}

TEST(AXMouseHelper, TypeNumericString) {
    std::vector<std::uint16_t> keys;
    std::vector<std::uint32_t> sleeps;
    AXMouseHelper::typeNumericString("-12.5", [&](std::uint16_t k) { keys.push_back(k); return true; },
                                     [&](std::uint32_t us) { sleeps.push_back(us); });
    // One key code per character in typing order, with 27 for the minus sign and 47 for the point.
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{27, 18, 19, 47, 23}));
    // A pause follows each key, the last one included, which makes five pauses for five keys.
    EXPECT_EQ(sleeps, std::vector<std::uint32_t>(5, 15000));
    keys.clear();
    // The comma produces no key, so a caller has to pass a point as the decimal mark. The sleep
    // function may be empty.
    AXMouseHelper::typeNumericString("1,5", [&](std::uint16_t k) { keys.push_back(k); return true; }, {});
    EXPECT_EQ(keys.size(), 2u);
}

namespace {

// An event system that records what was posted and can refuse to create events.
struct RecordingEvents : platform::EventSystem {
    std::vector<platform::Event> posted;
    // Makes both event factories fail, while creating a source and posting still work.
    bool failCreate = false;
    // Runs after the event has been recorded, and only from post(), not from postToPid(). It may
    // post further events itself.
    std::function<void()> onPost;
    bool preflightPostEventAccess() override { return true; }
    bool requestPostEventAccess() override { return true; }
    std::expected<platform::EventSource, platform::EventError> createSource(platform::EventSourceState s) override {
        return platform::EventSource{1, s};
    }
    std::expected<platform::KeyboardEvent, platform::EventError> createKeyboardEvent(const platform::EventSource*,
                                                                                   std::uint16_t key,
                                                                                   bool down) override {
        if (failCreate) return std::unexpected(platform::EventError::eventUnavailable);
        platform::KeyboardEvent e;
        e.virtualKey = key;
        e.keyDown = down;
        // New key events start with a flag set, so the test can tell flags that the helper
        // overwrote from flags it left alone.
        e.flags = platform::eventflags::shift; // a physically held Shift
        return e;
    }
    std::expected<platform::MouseEvent, platform::EventError> createMouseEvent(const platform::EventSource*,
                                                                             platform::MouseEventType t, double x,
                                                                             double y, platform::MouseButton) override {
        if (failCreate) return std::unexpected(platform::EventError::eventUnavailable);
        platform::MouseEvent e;
        e.type = t;
        e.x = x;
        e.y = y;
        return e;
    }
    void post(platform::EventTapLocation, const platform::Event& e) override {
        posted.push_back(e);
        if (onPost) onPost();
    }
    void postToPid(std::int32_t, const platform::Event& e) override { posted.push_back(e); }
};

} // namespace

TEST(AXMouseHelper, LiveKeysClicksAndChordMarkers) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that happen at the same time out of each other's directory.
    auto dir = fs::temp_directory_path() / ("corvane-ax-chord-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto events = std::make_shared<RecordingEvents>();
    auto rt = AXMouseHelper::Runtime::live(events, dir, 4242, [](std::uint32_t) {});
    const auto marker = AXMouseHelper::chordMarkerPath(dir, 4242);
    EXPECT_EQ(marker.filename(), "chord-in-flight-4242.json");

    EXPECT_TRUE(rt.postKeyEvent(36));
    ASSERT_EQ(events->posted.size(), 2u);
    EXPECT_EQ(std::get<platform::KeyboardEvent>(events->posted[0]).flags, 0u) << "held Shift is not posted";

    auto click = rt.prepareMouseClick(10, 20, 1);
    ASSERT_TRUE(click);
    // Cleared after the preparation, so the single event counted below is the one postDown()
    // posted.
    events->posted.clear();
    click->postDown();
    ASSERT_EQ(events->posted.size(), 1u);
    EXPECT_EQ(std::get<platform::MouseEvent>(events->posted[0]).type, platform::MouseEventType::leftDown);

    // Overlapping chords: the outer one writes the marker, which exists while any is in flight.
    events->posted.clear();
    // The inner chord's events call onPost too. Without this flag each of them would start another
    // chord, and the recursion would not end.
    bool nestedDone = false;
    std::vector<bool> markerSeen;
    events->onPost = [&] {
        markerSeen.push_back(fs::exists(marker));
        if (!nestedDone) {
            nestedDone = true;
            rt.postFlaggedKeyEvent(1, platform::eventflags::command);
        }
    };
    EXPECT_TRUE(rt.postFlaggedKeyEvent(0, platform::eventflags::command));
    events->onPost = nullptr;
    // Three events for each chord. The outer chord's first event sets off all three of the inner
    // one, then the outer chord posts its remaining two. The marker must therefore survive the end
    // of the inner chord.
    ASSERT_EQ(events->posted.size(), 6u);
    for (bool seen : markerSeen) EXPECT_TRUE(seen);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(AXMouseHelper::chordNestingDepth(), 0);
    // The last event belongs to the outer chord and carries no flags, so Command is not left held
    // down.
    auto third = std::get<platform::KeyboardEvent>(events->posted.back());
    EXPECT_EQ(third.flags, 0u);

    events->failCreate = true;
    // When no event can be created the chord reports failure and leaves no marker behind.
    EXPECT_FALSE(rt.postFlaggedKeyEvent(0, platform::eventflags::command));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(rt.prepareMouseClick(1, 1, 1));
    fs::remove_all(dir);
}
