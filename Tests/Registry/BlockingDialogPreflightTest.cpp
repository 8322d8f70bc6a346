/*
 * Checks the error body returned when an operation is refused because a blocking dialog is, or may
 * be, on screen. A caller can pass the dialog it saw, which then supplies the name, buttons and
 * advice, or pass none, in which case a fresh read of the windows decides the wording. The
 * fixture's refuse() asserts the fields common to both routes and returns the parsed body, so each
 * test only adds what is particular to its case.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Tools/Registry/BlockingDialogPreflight.hpp"
#include "UILookup/LookupFixture.hpp"

namespace {

using nlohmann::json;
using corvane::AXValue;
namespace AXL = corvane::AXLogicProElements;

struct PreflightFixture : corvane::testing::LookupFixture {
    // The hook is set through a free function and not on the fixture, so the destructor clears it
    // to keep the no-op from reaching later tests.
    PreflightFixture() { AXL::setCensusSleepForTesting([](double) {}); }
    ~PreflightFixture() { AXL::setCensusSleepForTesting(nullptr); }
    // Uses EXPECT throughout because gtest's fatal ASSERT macros cannot be used in a function that
    // returns a value.
    json refuse(const std::string& operation, const std::optional<AXL::BlockingDialogInfo>& dialog) {
        auto result = corvane::refuseWhileBlockingDialog(operation, dialog, runtime());
        EXPECT_TRUE(result.isError);
        auto body = json::parse(result.text);
        EXPECT_EQ(body["error"], "unsupported_state");
        EXPECT_EQ(body["failure_stage"], "preflight_blocking_dialog");
        EXPECT_EQ(body["blocking_dialog_present"], true);
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(body["safe_to_retry"], true);
        EXPECT_EQ(body["dialog_presence_reason_source"], "re_read_at_refusal");
        return body;
    }
};

} // namespace

TEST(BlockingDialogPreflight, WithTheCallersDialog) {
    PreflightFixture f;
    // No windows exist while the caller still holds a dialog, so the two sources disagree on
    // purpose: the reason reports the re-read, while the hint and refusal_names_an_actual_dialog
    // follow the caller.
    f.windows({});
    AXL::BlockingDialogInfo save{"Save", "AXSheet", "Demo - Tracks", {"Save", "Cancel"}, "Press Cancel to dismiss."};
    auto body = f.refuse("project.open", save);
    EXPECT_EQ(body["hint"], "Refusing project.open: a blocking Logic dialog/sheet is present (Save). Press Cancel to dismiss.");
    EXPECT_EQ(body["refusal_names_an_actual_dialog"], true);
    EXPECT_EQ(body["dialog_presence_reason"], "no_blocking_window");
    EXPECT_EQ(body["dialog_buttons"], json::array({"Save", "Cancel"}));
    EXPECT_EQ(body["owning_window"], "Demo - Tracks");
    EXPECT_FALSE(body.contains("dialog_presence_census"));
    EXPECT_TRUE(body["windows_read_ax_error"].is_null());

    // With no title the hint falls back to the role, so "(Save)" becomes "(AXSheet)".
    save.title = "";
    EXPECT_EQ(f.refuse("project.open", save)["hint"],
              "Refusing project.open: a blocking Logic dialog/sheet is present (AXSheet). Press Cancel to dismiss.");
}

TEST(BlockingDialogPreflight, WithoutADialogTheCensusDecides) {
    {
        PreflightFixture f;
        // The sheet is a child of an ordinary window, so finding it takes a look below the top
        // level.
        f.windows({f.node("AXWindow", {}, {f.node("AXSheet")})});
        auto body = f.refuse("project.save", std::nullopt);
        EXPECT_EQ(body["dialog_presence_reason"], "blocking_window_found");
        EXPECT_EQ(body["refusal_names_an_actual_dialog"], true);
        EXPECT_EQ(body["hint"], "Refusing project.save while a blocking Logic dialog/sheet is present. Dismiss crash, "
                                "save, bounce, import, or other modal dialogs, then retry.");
        EXPECT_TRUE(body.contains("dialog_presence_census"));
    }
    {
        PreflightFixture f;
        f.windows({f.node("AXWindow")});
        // The forced error stands for a window list that cannot be read. It must not pass for an
        // empty list: the operation is still refused, but the hint may not claim that a dialog
        // exists.
        f.forceRead(f.app, "AXWindows", corvane::platform::AXError::apiDisabled);
        auto body = f.refuse("project.save", std::nullopt);
        EXPECT_EQ(body["dialog_presence_reason"], "windows_read_failed");
        EXPECT_EQ(body["windows_read_ax_error"], -25211);
        EXPECT_EQ(body["refusal_names_an_actual_dialog"], false);
        EXPECT_EQ(body["hint"],
                  "Refusing project.save: the blocking-dialog preflight could not establish whether a dialog is present "
                  "(windows_read_failed), so it fails closed. Nothing was touched. No modal was identified \u2014 do not "
                  "go looking for one to dismiss; retry in a moment, and if it persists check that Logic is running and "
                  "that this process has Accessibility access.");
    }
}
