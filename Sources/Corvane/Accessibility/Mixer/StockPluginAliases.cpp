// The stock plug-in aliases the editor-window match looks texts up in: trimmed, lower-case names
// and ids to stock plug-in ids; every id is its own alias.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

namespace corvane {

const std::map<std::string, std::string>& stockPluginAliasTable() {
    static const std::map<std::string, std::string> table{
        {"gain", "logic.stock.effect.gain"},
        {"logic.stock.effect.gain", "logic.stock.effect.gain"},
        {"channel eq", "logic.stock.effect.channel_eq"},
        {"channeleq", "logic.stock.effect.channel_eq"},
        {"logic.stock.effect.channel_eq", "logic.stock.effect.channel_eq"},
        {"compressor", "logic.stock.effect.compressor"},
        {"logic.stock.effect.compressor", "logic.stock.effect.compressor"},
        {"noise gate", "logic.stock.effect.noise_gate"},
        {"noisegate", "logic.stock.effect.noise_gate"},
        {"logic.stock.effect.noise_gate", "logic.stock.effect.noise_gate"},
        {"sample delay", "logic.stock.effect.sample_delay"},
        {"sampledelay", "logic.stock.effect.sample_delay"},
        {"smpledly", "logic.stock.effect.sample_delay"},
        {"logic.stock.effect.sample_delay", "logic.stock.effect.sample_delay"},
    };
    return table;
}

} // namespace corvane
