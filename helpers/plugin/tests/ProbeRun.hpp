#pragma once

// The probe's tests share this: the built probe installed for a throwaway user, its test modules, and
// the texts it answers with.
#include "plugin/probe/ProbeJson.hpp"
#include "testing/ThrowawayUser.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvo_probe_tests {

namespace fs = std::filesystem;
using orvo_helper_testing::RunResult;
using orvo_helper_testing::ThrowawayUser;
using orvo_probe::jsonString;

inline const std::string kPlugIns = "Library/Audio/Plug-Ins/CLAP/";

class ProbeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = orvo_helper_testing::throwawayUnavailable(); !why.empty()) GTEST_SKIP() << why;
    user_ = std::make_unique<ThrowawayUser>();
    user_->write("Documents/x", "private");
    user_->write("Library/Audio/ok", "plug-in data");
    probe_ = user_->install(PROBE_PROGRAM, kPlugIns + "orvo-plugin-probe");
    char scratch[] = "/tmp/orvo-probe-test.XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    scratch_ = scratch;
    fs::create_directory(scratch_ + "/out");
    user_->giveAway(scratch_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  // Copies the test module of one kind below the home folder; returns its absolute path.
  std::string module(const std::string& kind, const std::string& relative = "") {
    return user_->install(std::string(TEST_MODULE_DIR) + "/t." + kind + ".clap",
                          relative.empty() ? kPlugIns + "t." + kind + ".clap" : relative);
  }
  std::string marker() const { return scratch_ + "/out/loaded"; }
  // What the probe is started with: the test's words to the module (extra_) after the usual.
  std::vector<std::string> environment() const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ORVO_TEST_MARKER=" + marker()};
    env.insert(env.end(), extra_.begin(), extra_.end());
    return env;
  }

  RunResult probe(const std::vector<std::string>& args, bool merge = false,
                  bool passwdEntry = true) {
    ThrowawayUser::Options options;
    options.passwdEntry = passwdEntry;
    options.mergeStreams = merge;
    options.environment = environment();
    return user_->run(probe_, args, options);
  }
  RunResult scan(const std::string& path, bool merge = false) {
    return probe({"scan-one", path}, merge);
  }

  std::unique_ptr<ThrowawayUser> user_;
  std::vector<std::string> extra_;
  std::string probe_;
  std::string scratch_;
};

#define NEED_SANDBOX()                                  \
  if (orvo_helper_testing::landlockAbi() < 1)           \
  GTEST_SKIP() << "this kernel has no Landlock: the probe refuses to load anything here"

inline std::string failure(const std::string& error, const std::string& stage,
                           const std::string& path) {
  return "{\"error\":" + jsonString(error.c_str()) + ",\"stage\":\"" + stage +
         "\",\"path\":" + jsonString(path.c_str()) + "}\n";
}

// The success object of "t.one" (or a copy of it) probed at `path`.
inline std::string oneObject(const std::string& path) {
  return "{\"format\":\"clap\",\"path\":" + jsonString(path.c_str()) +
         ",\"factoryVendor\":\"V\",\"probeClassSubCategories\":[\"audio-effect\",\"\"],"
         "\"classes\":[{\"name\":\"One\",\"category\":\"clap.plugin\","
         "\"subCategories\":[\"audio-effect\",\"\"],\"cid\":\"t.one\",\"version\":\"1.0.0\"}],"
         "\"paramCount\":1,\"params\":[{\"id\":7,\"title\":\"Gain\",\"units\":\"\","
         "\"isReadOnly\":false,\"isAutomatable\":true,\"minValue\":0,\"maxValue\":10,"
         "\"normalizedDefault\":0.25}],\"paramsUnavailableReason\":null}\n";
}

}  // namespace orvo_probe_tests
