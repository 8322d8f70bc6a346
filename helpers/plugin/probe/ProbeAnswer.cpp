/*
 * Decides which of a probe process's records reach the caller, and with what exit status. The
 * path's suffix fixes the expected format and an ordered list of stages; records then move the
 * current stage forward until a failure or an object is accepted. Whatever the process sends is
 * checked against that state, and the first accepted answer or the first bad record settles the
 * matter, so later records are ignored. When the process has ended, finish returns the accepted
 * status or writes a failure for the stage last reached.
 */
#include "plugin/probe/ProbeAnswer.hpp"

#include "plugin/probe/ProbeJson.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <set>
#include <string_view>

namespace orvo_probe {

namespace {

using orvo_plugin_sandbox::RecordKind;
using Json = nlohmann::ordered_json;

// The deepest the object nests: the object, its classes, a class, its sub-categories.
constexpr int kMaxDepth = 4;

// Reads the text once without building it: no member twice in one object, no nesting deeper than
// the object's own, one value. A hostile report may nest deeply or repeat "path".
class Shape : public nlohmann::json_sax<Json> {
 public:
  // A callback that returns false stops the parse at once; plain values pass here, as their types
  // are checked later on the built object.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t&) override { return true; }
  // Objects and arrays share one depth count, but only objects open a set of names. A class's
  // sub-categories sit at depth 4, and anything opened inside them makes 5 and stops the parse.
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return ++depth_ <= kMaxDepth;
  }
  bool end_object() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxDepth; }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Repeats must be caught here, since the built object keeps one member per name and would no
  // longer show them.
  bool key(string_t& name) override { return keys_.back().insert(name).second; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
  std::vector<std::set<std::string>> keys_;
};

// The object's members are exactly `names`, in that order.
bool members(const Json& value, std::initializer_list<std::string_view> names) {
  // Equal sizes are settled first, so the walk over the names cannot run past their end.
  if (!value.is_object() || value.size() != names.size()) return false;
  auto name = names.begin();
  for (auto it = value.begin(); it != value.end(); ++it, ++name)
    if (it.key() != *name) return false;
  return true;
}

bool stringArray(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_string()) return false;
  return true;
}

bool numberOrNull(const Json& value) { return value.is_null() || value.is_number(); }

// The member check comes first because indexing a const object by a name it lacks is undefined;
// the type checks below rely on it.
bool classObject(const Json& c, bool vst3) {
  if (vst3 ? !members(c, {"name", "category", "subCategories", "cid", "version", "sdkVersion"})
           : !members(c, {"name", "category", "subCategories", "cid", "version"}))
    return false;
  for (const char* text : {"name", "category", "cid", "version"})
    if (!c[text].is_string()) return false;
  if (vst3 && !c["sdkVersion"].is_string()) return false;
  if (!vst3 && c["category"] != "clap.plugin") return false;
  return stringArray(c["subCategories"]);
}

bool paramObject(const Json& p, bool vst3) {
  if (vst3 ? !members(p, {"id", "title", "units", "stepCount", "isReadOnly", "isAutomatable",
                          "normalizedDefault"})
           : !members(p, {"id", "title", "units", "isReadOnly", "isAutomatable", "minValue",
                          "maxValue", "normalizedDefault"}))
    return false;
  // A negative or fractional ID is refused, while the step count below may be any integer,
  // negative ones included.
  if (!p["id"].is_number_unsigned() || !p["title"].is_string() || !p["units"].is_string() ||
      !p["isReadOnly"].is_boolean() || !p["isAutomatable"].is_boolean() ||
      !numberOrNull(p["normalizedDefault"]))
    return false;
  if (vst3) return p["stepCount"].is_number_integer();
  return numberOrNull(p["minValue"]) && numberOrNull(p["maxValue"]);
}

}  // namespace

bool isProbeObject(const std::string& text, const std::string& format, const std::string& path) {
  // One line: the caller reads the object as a line.
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  Shape shape;
  // Runs before the parse that builds the value, so deep nesting is turned away before memory is
  // spent on it. The last argument demands the end of the text after the value.
  if (!Json::sax_parse(text, &shape, Json::input_format_t::json, true)) return false;
  const Json object = Json::parse(text, nullptr, false);
  const bool vst3 = format == "vst3";
  if (!vst3 && format != "clap") return false;
  if (vst3 ? !members(object, {"format", "path", "factoryVendor", "factoryUrl", "factoryEmail",
                               "probeClassSubCategories", "classes", "paramCount", "params",
                               "paramsUnavailableReason"})
           : !members(object, {"format", "path", "factoryVendor", "probeClassSubCategories",
                               "classes", "paramCount", "params", "paramsUnavailableReason"}))
    return false;
  // The path must be the very one asked about, so a report cannot speak for another module.
  if (object["format"] != format || !object["path"].is_string() || object["path"] != path ||
      !object["factoryVendor"].is_string())
    return false;
  if (vst3 && (!object["factoryUrl"].is_string() || !object["factoryEmail"].is_string() ||
               !object["probeClassSubCategories"].is_string()))
    return false;
  // A CLAP object lists these as an array of strings, a VST3 object as one string.
  if (!vst3 && !stringArray(object["probeClassSubCategories"])) return false;
  const Json& classes = object["classes"];
  if (!classes.is_array()) return false;
  for (const auto& c : classes)
    if (!classObject(c, vst3)) return false;
  // Both filled, or neither and a reason instead.
  const Json& count = object["paramCount"];
  const Json& params = object["params"];
  const Json& reason = object["paramsUnavailableReason"];
  // Null parameters need a null count and a reason: a count of 3 beside null parameters is
  // refused.
  if (params.is_null()) return count.is_null() && reason.is_string();
  if (!reason.is_null() || !params.is_array()) return false;
  // The count is not compared with the array's length, as the CLAP probe leaves out parameters it
  // could not read.
  if (vst3 ? !count.is_number_integer() : !count.is_number_unsigned()) return false;
  for (const auto& p : params)
    if (!paramObject(p, vst3)) return false;
  return true;
}

// A trailing slash is accepted for bundle folders. A ".component" path is given no format, only
// the two stages at which it can fail, and any other suffix is treated as VST3.
ProbeAnswer::ProbeAnswer(std::string path) : path_(std::move(path)) {
  if (endsWith(path_, ".clap") || endsWith(path_, ".clap/")) {
    format_ = "clap";
    stages_ = {"guard", "dlopen", "dlsym", "version", "entry-init", "factory"};
  } else if (endsWith(path_, ".component") || endsWith(path_, ".component/")) {
    stages_ = {"guard", "format"};
  } else {
    format_ = "vst3";
    stages_ = {"guard", "module-load"};
  }
}

void ProbeAnswer::onRecord(const orvo_plugin_sandbox::Record& record) {
  if (answered_ || corrupted_) return;
  // The search starts at the current stage, so a stage may repeat or be skipped but never go back.
  // For CLAP at "dlsym", index 2, "factory" gives 5, while "dlopen" gives 6, the list's size,
  // which means not found.
  auto reached = [&](std::string_view stage) -> std::size_t {
    for (std::size_t i = stage_; i < stages_.size(); ++i)
      if (stages_[i] == stage) return i;
    return stages_.size();
  };
  switch (record.kind) {
    case RecordKind::stage: {
      std::size_t at = reached(record.payload);
      if (at == stages_.size()) {
        corrupted_ = true;
      } else {
        stage_ = at;
      }
      return;
    }
    case RecordKind::failure: {
      // The payload is the stage name, a zero byte and the message; without the zero byte it is
      // malformed.
      auto split = record.payload.find('\0');
      // Only the stage reached can fail: one before it has passed, one after it was never reached.
      if (split == std::string::npos || record.payload.compare(0, split, stages_[stage_]) != 0) {
        corrupted_ = true;
        return;
      }
      // The message is read up to the next zero byte, and is empty when nothing follows the
      // separator.
      failJson(stages_[stage_].c_str(), record.payload.c_str() + split + 1, path_);
      answered_ = true;
      status_ = 70;
      return;
    }
    case RecordKind::answer:
      if (!isProbeObject(record.payload, format_, path_)) {
        corrupted_ = true;
        return;
      }
      // The check has refused line breaks inside the object, so the one added here ends exactly
      // one line.
      orvo_plugin_sandbox::tellCaller(1, record.payload + "\n");
      answered_ = true;
      status_ = 0;
      return;
  }
}

// An accepted answer stands however the process ended, even if it crashed afterwards. Otherwise
// the stage last reached takes the blame: a CLAP module killed by signal 11 while its factory is
// read gives stage "factory" and "module crashed (signal 11)".
int ProbeAnswer::finish(const orvo_plugin_sandbox::Outcome& outcome) {
  if (answered_) return status_;
  std::string error;
  // Tested before the way the process ended, since a broken report outweighs its signal or status.
  if (corrupted_ || !outcome.reportIntact) {
    error = "module corrupted the probe's report";
  } else if (outcome.signaled) {
    error = "module crashed (signal " + std::to_string(outcome.code) + ")";
  } else {
    error = "module exited early (status " + std::to_string(outcome.code) + ")";
  }
  failJson(stages_[stage_].c_str(), error.c_str(), path_);
  return 70;
}

}  // namespace orvo_probe
