// set_instrument's parameters, refused before Logic Pro is touched: the path forms, the
// category/preset pair, and the index forms (an index past the tracks proves how it was read).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Library/LibraryOperations.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

using namespace corvane;
using nlohmann::json;

TEST(LibraryInstrumentParams, RefusedBeforeAnyClick) {
    const std::string invalidPath = "Invalid 'path': must have at least 2 segments (e.g. 'Bass/Sub Bass' or "
                                    "'Synthesizer/Bass/Acid Etched Bass')";
    const std::string missing = "Missing path or (category+preset) for track.set_instrument";
    struct Case {
        ChannelParams params;
        std::string text;   // a plain refusal, or empty
        std::string error;  // the State C error code
        std::string hint;
    };
    const Case cases[] = {
        {{{"path", "Bass"}}, invalidPath, "", ""},
        {{{"path", "Bass/"}}, invalidPath, "", ""},
        {{{"path", "Bass//Sub"}}, invalidPath, "", ""},
        {{{"path", ""}, {"category", "Bass"}}, missing, "", ""},
        {{{"category", "Bass"}, {"index", "0"}}, missing, "", ""},
        {{{"path", "Bass/Sub"}, {"index", ""}}, "", "invalid_params", "track.set_instrument 'index' must be a non-negative integer"},
        {{{"path", "Bass/Sub"}, {"index", "-1"}}, "", "invalid_params", "track.set_instrument 'index' must be a non-negative integer"},
        {{{"path", "Bass/Sub"}, {"index", " 1"}}, "", "invalid_params", "track.set_instrument 'index' must be a non-negative integer"},
        {{{"path", "Bass/Sub"}, {"index", "+2"}}, "", "element_not_found", "Track at index 2 not found"},
        {{{"path", "Bass/Sub"}, {"index", "-0"}}, "", "element_not_found", "Track at index 0 not found"},
        {{{"path", "Synth\\/Pad/Warm"}, {"category", "X"}, {"preset", "Y"}, {"index", "3"}}, "", "element_not_found",
         "Track at index 3 not found"},
    };
    AXLogicProElements::Runtime rt; // no Logic Pro: no track rows, nothing to press
    int clicks = 0;
    InstrumentLoadServices services;
    services.browser.click = [&](LibraryAccessor::Point) { return ++clicks, true; };
    for (const auto& c : cases) {
        auto r = setInstrument(c.params, rt, LibraryPanelHooks{}, [] { return true; }, services);
        ASSERT_FALSE(r.isSuccess()) << r.text;
        if (!c.text.empty()) {
            EXPECT_EQ(r.text, c.text);
            continue;
        }
        auto body = json::parse(r.text);
        EXPECT_EQ(body["error"], c.error) << r.text;
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["state"], "C");
    }
    // The request keys name the path as given and its first and last segments.
    auto r = setInstrument({{"path", "Synth\\/Pad/Warm"}, {"index", "3"}}, rt, {}, [] { return true; }, services);
    auto body = json::parse(r.text);
    EXPECT_EQ(body["requested_category"], "Synth/Pad");
    EXPECT_EQ(body["requested_patch_name"], "Warm");
    EXPECT_EQ(body["requested_path"], "Synth\\/Pad/Warm");
    EXPECT_EQ(body["target_track_index"], 3);
    EXPECT_EQ(body["target_track_name"], nullptr);
    EXPECT_EQ(clicks, 0);
}
