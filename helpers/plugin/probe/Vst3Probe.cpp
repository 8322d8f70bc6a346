/*
 * Loads a VST3 module into the calling process and gathers its factory data, its classes and one
 * class's parameters as pieces of JSON text, joined into a single object at the end. Only a failed
 * load is reported as a failure. Trouble with the parameters ends up inside the object as nulls
 * and a reason, and the scan still returns 0. A crash before the object is sent leaves
 * "module-load" as the last stage reported.
 */
#include "plugin/probe/Vst3Probe.hpp"

#include "plugin/abi/Vst3Hosting.hpp"
#include "plugin/probe/ProbeJson.hpp"

#include <cstring>
#include <optional>

namespace orvo_probe {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// "Fx||Delay" gives "Fx","Delay": empty pieces are skipped, and an empty input gives an empty
// list. The last piece sets `bar` to the size, so `start` passes it and the loop ends.
std::string subCategoryArray(const std::string& joined) {
  std::string out;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t bar = joined.find('|', start);
    if (bar == std::string::npos) bar = joined.size();
    if (bar > start) {
      if (!out.empty()) out += ",";
      out += jsonString(joined.substr(start, bar - start));
    }
    start = bar + 1;
  }
  return out;
}

// The parent accepts the members only in their set order, so a change here needs the same change
// in isProbeObject.
std::string classObject(const VST3::Hosting::ClassInfo& info) {
  return "{\"name\":" + jsonString(info.name()) + ",\"category\":" + jsonString(info.category()) +
         ",\"subCategories\":[" + subCategoryArray(info.subCategoriesString()) +
         "],\"cid\":" + jsonString(VST3::Hosting::uidHex(info.ID())) +
         ",\"version\":" + jsonString(info.version()) +
         ",\"sdkVersion\":" + jsonString(info.sdkVersion()) + "}";
}

std::string paramObject(const ParameterInfo& info) {
  return "{\"id\":" + std::to_string(info.id) +
         ",\"title\":" + jsonString(StringConvert::convert(info.title, 128)) +
         ",\"units\":" + jsonString(StringConvert::convert(info.units, 128)) +
         ",\"stepCount\":" + std::to_string(info.stepCount) +
         ",\"isReadOnly\":" + ((info.flags & ParameterInfo::kIsReadOnly) ? "true" : "false") +
         ",\"isAutomatable\":" + ((info.flags & ParameterInfo::kCanAutomate) ? "true" : "false") +
         ",\"normalizedDefault\":" + jsonNumber(info.defaultNormalizedValue) + "}";
}

}  // namespace

int scanVst3(const std::string& path) {
  // The host context lives until the process ends.
  static HostApplication host;
  PluginContextFactory::instance().setPluginContext(&host);

  // The loading stage lasts until the object is reported.
  reachStage("module-load");
  std::string error;
  // Declared outside the provider's block, so the module stays loaded until the provider is gone.
  VST3::Hosting::Module::Ptr module = VST3::Hosting::Module::create(path, error);
  if (!module) {
    reportFailure("module-load", error.empty() ? "cannot load module" : error);
    return 70;
  }
  VST3::Hosting::PluginFactory factory = module->getFactory();
  VST3::Hosting::FactoryInfo factoryInfo = factory.info();
  std::vector<VST3::Hosting::ClassInfo> classInfos = factory.classInfos();

  std::string classes;
  std::optional<VST3::Hosting::ClassInfo> probeClass;
  for (const auto& info : classInfos) {
    if (!classes.empty()) classes += ",";
    classes += classObject(info);
    // Keeps the first audio class; later ones are still listed in `classes`.
    if (!probeClass && info.category() == kVstAudioEffectClass) probeClass = info;
  }

  // These hold finished JSON text. Either count and params are filled in and the reason stays
  // null, or the reverse.
  std::string paramCount = "null";
  std::string params = "null";
  std::string reason = "null";
  if (!probeClass) {
    reason = jsonString("no kVstAudioEffectClass in factory");
  } else {
    PlugProvider provider(factory, *probeClass);
    if (!provider.initialize() || provider.getControllerPtr() == nullptr) {
      reason = jsonString(provider.failure());
    } else {
      IEditController* controller = provider.getControllerPtr();
      int32 count = controller->getParameterCount();
      // The count is the controller's own claim. If it says 3 and index 1 fails, paramCount is 3
      // but params has two entries.
      paramCount = std::to_string(count);
      params = "[";
      // Index 0 may be skipped too, so the comma depends on what was written, not on `i`.
      bool first = true;
      for (int32 i = 0; i < count; ++i) {
        ParameterInfo info;
        // Fields the module leaves unset then read as zero or empty.
        std::memset(&info, 0, sizeof info);
        if (controller->getParameterInfo(i, info) != kResultOk) continue;
        if (!first) params += ",";
        first = false;
        params += paramObject(info);
      }
      params += "]";
    }
  }  // the provider's clean-up runs here, before the object is written

  // `classes` gets its brackets here, while `params` brings its own because it may be null.
  reportObject(formatted(
      "{\"format\":\"vst3\",\"path\":%s,\"factoryVendor\":%s,\"factoryUrl\":%s,"
      "\"factoryEmail\":%s,\"probeClassSubCategories\":%s,\"classes\":[%s],"
      "\"paramCount\":%s,\"params\":%s,\"paramsUnavailableReason\":%s}",
      jsonString(path).c_str(), jsonString(factoryInfo.vendor()).c_str(),
      jsonString(factoryInfo.url()).c_str(), jsonString(factoryInfo.email()).c_str(),
      jsonString(probeClass ? probeClass->subCategoriesString() : std::string()).c_str(),
      classes.c_str(), paramCount.c_str(), params.c_str(), reason.c_str()));
  return 0;
}

}  // namespace orvo_probe
