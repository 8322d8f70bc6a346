#include "plugin/probe/ProbeAnswer.hpp"

#include "plugin/probe/ProbeJson.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <string_view>

namespace orvo_probe {

namespace {

using orvo_plugin_sandbox::RecordKind;

constexpr std::array<std::string_view, 8> kStages = {"guard",      "format",  "dlopen",
                                                     "dlsym",      "version", "entry-init",
                                                     "factory",    "module-load"};

bool knownStage(std::string_view stage) {
  for (auto known : kStages)
    if (stage == known) return true;
  return false;
}

// Reads the top level only, without building the document: a hostile report may nest deeply.
class TopLevel : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 1) {
      if (key_ == "format") format = value;
      if (key_ == "path") path = value;
    }
    return scalar();
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && started_) return false;
    started_ = true;
    isObject = isObject || depth_ == 0;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool isObject = false;
  std::string format;
  std::string path;

 private:
  bool scalar() { return depth_ > 0; }
  int depth_ = 0;
  bool started_ = false;
  std::string key_;
};

}  // namespace

bool isProbeObject(const std::string& text, const std::string& format, const std::string& path) {
  // One line: the caller reads the object as a line.
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  TopLevel top;
  if (!nlohmann::json::sax_parse(text, &top, nlohmann::json::input_format_t::json, true))
    return false;
  return top.isObject && top.format == format && top.path == path;
}

ProbeAnswer::ProbeAnswer(std::string path) : path_(std::move(path)) {
  format_ = endsWith(path_, ".clap") || endsWith(path_, ".clap/") ? "clap" : "vst3";
}

void ProbeAnswer::onRecord(const orvo_plugin_sandbox::Record& record) {
  if (answered_ || corrupted_) return;
  switch (record.kind) {
    case RecordKind::stage:
      if (knownStage(record.payload)) {
        stage_ = record.payload;
      } else {
        corrupted_ = true;
      }
      return;
    case RecordKind::failure: {
      auto split = record.payload.find('\0');
      std::string stage = record.payload.substr(0, split);
      if (split == std::string::npos || !knownStage(stage)) {
        corrupted_ = true;
        return;
      }
      failJson(stage.c_str(), record.payload.c_str() + split + 1, path_);
      std::fflush(stderr);
      answered_ = true;
      status_ = 70;
      return;
    }
    case RecordKind::answer:
      if (!isProbeObject(record.payload, format_, path_)) {
        corrupted_ = true;
        return;
      }
      std::fwrite(record.payload.data(), 1, record.payload.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      answered_ = true;
      status_ = 0;
      return;
  }
}

int ProbeAnswer::finish(const orvo_plugin_sandbox::Outcome& outcome) {
  if (answered_) return status_;
  std::string error;
  if (corrupted_ || !outcome.reportIntact) {
    error = "module corrupted the probe's report";
  } else if (outcome.signaled) {
    error = "module crashed (signal " + std::to_string(outcome.code) + ")";
  } else {
    error = "module exited early (status " + std::to_string(outcome.code) + ")";
  }
  failJson(stage_.c_str(), error.c_str(), path_);
  return 70;
}

}  // namespace orvo_probe
