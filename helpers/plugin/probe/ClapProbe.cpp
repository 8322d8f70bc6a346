/*
 * Loads a CLAP module into the calling process and describes it as one JSON object. A stage is
 * announced before each step that may run module code, so a module that ends the process can be
 * placed at the last stage announced. The descriptors are read first, then one plug-in instance is
 * made to read its parameters. A missing library, entry or factory ends the probe as a failure,
 * while trouble with the instance only leaves the parameters null beside a reason.
 */
#include "plugin/probe/ClapProbe.hpp"

#include "plugin/abi/Clap.hpp"
#include "plugin/probe/ProbeJson.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

namespace orvo_probe {

using namespace orvo_clap;

namespace {

// A plug-in that asks the host for any extension is told there is none, so it has to get by with
// the bare host.
const void* hostGetExtension(const clap_host_t*, const char*) { return nullptr; }
void hostRequestRestart(const clap_host_t*) {}
void hostRequestProcess(const clap_host_t*) {}
void hostRequestCallback(const clap_host_t*) {}

// Static because a plug-in may keep the host pointer for as long as it lives.
const clap_host_t kHost = {
    {1, 2, 10},          nullptr,           "orvo-plugin-probe", "Orvo",
    "https://orvoaudio.com", "0.0.0",       hostGetExtension,    hostRequestRestart,
    hostRequestProcess,  hostRequestCallback,
};

// Gives the elements without brackets, which the callers add; a null or empty list gives empty
// text, hence "[]".
std::string featureArray(const char* const* features) {
  std::string out;
  for (const char* const* f = features; f != nullptr && *f != nullptr; ++f) {
    if (f != features) out += ",";
    out += jsonString(*f);
  }
  return out;
}

std::string paramObject(const clap_param_info_t& info) {
  double range = info.max_value - info.min_value;
  // The default's place within its range: -60 to 12 with default 0 gives 60 / 72, about 0.83. An
  // empty or reversed range gives 0 instead of a division by zero.
  double normalized = range > 0 ? (info.default_value - info.min_value) / range : 0.0;
  return "{\"id\":" + std::to_string(info.id) +
         ",\"title\":" + jsonString(info.name, sizeof info.name) +
         ",\"units\":" + jsonString(info.module, sizeof info.module) +
         ",\"isReadOnly\":" + ((info.flags & CLAP_PARAM_IS_READONLY) ? "true" : "false") +
         ",\"isAutomatable\":" + ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) ? "true" : "false") +
         ",\"minValue\":" + jsonNumber(info.min_value) + ",\"maxValue\":" +
         jsonNumber(info.max_value) + ",\"normalizedDefault\":" + jsonNumber(normalized) + "}";
}

}  // namespace

std::string clapExecutablePath(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined is returned as it is, so the loader's own message explains the
  // failure.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path;
  // Trailing slashes go first, or the last component would be empty: "/p/Foo.clap/" becomes
  // "/p/Foo.clap/Contents/MacOS/Foo".
  std::string folder = path;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  auto slash = folder.find_last_of('/');
  std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (auto suffix = name.rfind(".clap"); suffix != std::string::npos) name.resize(suffix);
  return folder + "/Contents/MacOS/" + name;
}

int scanClap(const std::string& path) {
  reachStage("dlopen");
  // RTLD_NOW resolves all function symbols here, so a missing one fails at this stage and not in
  // some later call.
  void* library = dlopen(clapExecutablePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* message = dlerror();
    reportFailure("dlopen", message != nullptr ? message : "dlopen failed");
    return 70;
  }
  reachStage("dlsym");
  auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
  if (entry == nullptr) {
    reportFailure("dlsym", "no clap_entry symbol");
    return 70;
  }
  reachStage("version");
  // Tested before any function of the entry is called, since an incompatible entry may be laid out
  // differently.
  if (entry->clap_version.major == 0) {
    reportFailure("version", "incompatible clap_version");
    return 70;
  }
  reachStage("entry-init");
  // The module gets the path as given, the bundle folder for a bundle, not the executable inside
  // it.
  if (!entry->init(path.c_str())) {
    reportFailure("entry-init", "entry init failed");
    return 70;
  }
  // The factory's stage lasts until the object is reported: a module that ends the process while its
  // classes or parameters are read fails there.
  reachStage("factory");
  auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(kPluginFactoryId));
  if (factory == nullptr) {
    reportFailure("factory", "no clap.plugin-factory");
    return 70;
  }

  std::string vendor;
  std::string classes;
  std::string probeFeatures;
  // Points into the module's own descriptor, not a copy; it is used below while the module is
  // still initialised. The first descriptor with an ID is the one instantiated.
  const char* probeId = nullptr;
  std::uint32_t count = factory->get_plugin_count(factory);
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap_plugin_descriptor_t* desc = factory->get_plugin_descriptor(factory, i);
    if (desc == nullptr) continue;
    if (vendor.empty() && desc->vendor != nullptr) vendor = desc->vendor;
    std::string features = featureArray(desc->features);
    if (!classes.empty()) classes += ",";
    classes += "{\"name\":" + jsonString(desc->name) + ",\"category\":\"clap.plugin\"" +
               ",\"subCategories\":[" + features + "],\"cid\":" + jsonString(desc->id) +
               ",\"version\":" + jsonString(desc->version) + "}";
    if (probeId == nullptr && desc->id != nullptr) {
      probeId = desc->id;
      probeFeatures = features;
    }
  }

  // These three hold finished JSON, so "null" is the literal and a reason is already quoted.
  std::string paramCount = "null";
  std::string params = "null";
  std::string reason = "null";
  // Each failing branch fills only the reason and still ends in a reported object with status 0.
  // Wherever an instance was created, the branch destroys it, even after a failed init.
  if (probeId == nullptr) {
    reason = jsonString("factory exposes no plugin descriptors");
  } else if (const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, probeId);
             plugin == nullptr) {
    reason = jsonString("create_plugin returned null");
  } else if (!plugin->init(plugin)) {
    reason = jsonString("plugin init failed");
    plugin->destroy(plugin);
  } else if (auto* ext = static_cast<const clap_plugin_params_t*>(
                 plugin->get_extension(plugin, kParamsExtensionId));
             ext == nullptr) {
    reason = jsonString("plugin does not implement clap.params");
    plugin->destroy(plugin);
  } else {
    std::uint32_t n = ext->count(plugin);
    paramCount = std::to_string(n);
    params = "[";
    bool first = true;
    for (std::uint32_t i = 0; i < n; ++i) {
      clap_param_info_t info;
      // Fields the module leaves unset then read as zero or empty text, not as leftover stack
      // bytes.
      std::memset(&info, 0, sizeof info);
      // A parameter that cannot be read is left out while the count keeps the module's figure: 5
      // announced and one refused gives a count of 5 and four objects.
      if (!ext->get_info(plugin, i, &info)) continue;
      if (!first) params += ",";
      first = false;
      params += paramObject(info);
    }
    params += "]";
    plugin->destroy(plugin);
  }

  // Path and vendor are quoted here; the other values are JSON already and would be escaped twice.
  // The report precedes deinit, which runs module code once more.
  reportObject(formatted(
      "{\"format\":\"clap\",\"path\":%s,\"factoryVendor\":%s,"
      "\"probeClassSubCategories\":[%s],\"classes\":[%s],\"paramCount\":%s,"
      "\"params\":%s,\"paramsUnavailableReason\":%s}",
      jsonString(path).c_str(), jsonString(vendor).c_str(), probeFeatures.c_str(), classes.c_str(),
      paramCount.c_str(), params.c_str(), reason.c_str()));
  entry->deinit();
  return 0;
}

}  // namespace orvo_probe
