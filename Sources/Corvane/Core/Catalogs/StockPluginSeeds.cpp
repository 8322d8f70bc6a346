/*
 * Holds the built-in table of stock plug-ins and the text forms of their type and write
 * capability. The table is assembled once, on first use: helpers append rows with default
 * capability and no notes, then a second pass raises the capability of a few entries and attaches
 * notes. Lookup by id and the set of known ids both read that finished table, so they cannot
 * disagree with it. Building it also consults the Channel EQ parameter list, which must therefore
 * not call back into the table.
 */
#include "Corvane/Core/Catalogs/StockPluginSeeds.hpp"

#include "Corvane/Core/Catalogs/StockPluginParameters.hpp"

#include <array>
#include <utility>

namespace corvane {

namespace {

// Serves both directions of conversion, so each text must be unique. A new enumerator needs a row
// and a larger array size; without a row, rawValue returns an empty view for it.
constexpr std::array<std::pair<StockPluginType, std::string_view>, 5> typeTexts{{{StockPluginType::effect, "effect"},
                                                                                  {StockPluginType::instrument, "instrument"},
                                                                                  {StockPluginType::midiEffect, "midi_effect"},
                                                                                  {StockPluginType::utility, "utility"},
                                                                                  {StockPluginType::metering, "metering"}}};
// Texts for the write capability, searched in the same two directions as the type texts.
constexpr std::array<std::pair<StockPluginSafeWriteCapability, std::string_view>, 4> writeTexts{
    {{StockPluginSafeWriteCapability::none, "none"},
     {StockPluginSafeWriteCapability::insertOnly, "insert_only"},
     {StockPluginSafeWriteCapability::parameterWriteUnverified, "parameter_write_unverified"},
     {StockPluginSafeWriteCapability::parameterWriteReadback, "parameter_write_readback"}}};

using StockPluginCatalog::Seed;
using W = StockPluginSafeWriteCapability;

// One category of Audio FX: id "logic.stock.effect." + key, menu "Audio FX", category, name.
void audioFX(std::vector<Seed>& out, StockPluginType type, const std::string& category,
             std::initializer_list<std::pair<const char*, const char*>> rows) {
    // The row ("channel_eq", "Channel EQ") in category "EQ" becomes id
    // logic.stock.effect.channel_eq with path Audio FX, EQ, Channel EQ. Keys must keep to
    // lowercase letters, digits and underscores to fit the validator's id pattern.
    for (const auto& [key, name] : rows)
        out.push_back(Seed{"logic.stock.effect." + std::string(key), name, type, category,
                           {"Audio FX", category, name}, W::none, {}});
}

// Unlike Audio FX, the category is kept out of the insert path: Alchemy has category Synthesizer
// but the path Instrument, Alchemy.
void instruments(std::vector<Seed>& out, std::initializer_list<std::array<const char*, 3>> rows) {
    for (const auto& [key, name, category] : rows)
        out.push_back(Seed{"logic.stock.instrument." + std::string(key), name, StockPluginType::instrument, category,
                           {"Instrument", name}, W::none, {}});
}

// Appends the complete table first and edits entries afterwards. The order of the calls is the
// order in which seeds() presents the plug-ins.
std::vector<Seed> buildSeeds() {
    using T = StockPluginType;
    std::vector<Seed> s;
    audioFX(s, T::effect, "EQ",
            {{"channel_eq", "Channel EQ"}, {"linear_phase_eq", "Linear Phase EQ"}, {"match_eq", "Match EQ"},
             {"single_band_eq", "Single Band EQ"}, {"vintage_console_eq", "Vintage Console EQ"},
             {"vintage_graphic_eq", "Vintage Graphic EQ"}, {"vintage_tube_eq", "Vintage Tube EQ"}});
    audioFX(s, T::effect, "Dynamics",
            {{"adaptive_limiter", "Adaptive Limiter"}, {"compressor", "Compressor"}, {"deesser_2", "DeEsser 2"},
             {"enveloper", "Enveloper"}, {"expander", "Expander"}, {"limiter", "Limiter"},
             {"multipressor", "Multipressor"}, {"noise_gate", "Noise Gate"}});
    audioFX(s, T::effect, "Reverb",
            {{"chromaverb", "ChromaVerb"}, {"quantec_room_simulator", "Quantec Room Simulator"},
             {"silververb", "SilverVerb"}, {"space_designer", "Space Designer"}});
    audioFX(s, T::effect, "Delay",
            {{"delay_designer", "Delay Designer"}, {"echo", "Echo"}, {"sample_delay", "Sample Delay"},
             {"stereo_delay", "Stereo Delay"}, {"tape_delay", "Tape Delay"}});
    audioFX(s, T::effect, "Modulation",
            {{"chorus", "Chorus"}, {"ensemble", "Ensemble"}, {"flanger", "Flanger"}, {"microphaser", "Microphaser"},
             {"modulation_delay", "Modulation Delay"}, {"phaser", "Phaser"}, {"ringshifter", "Ringshifter"},
             {"rotor_cabinet", "Rotor Cabinet"}, {"scanner_vibrato", "Scanner Vibrato"}, {"spreader", "Spreader"},
             {"tremolo", "Tremolo"}});
    audioFX(s, T::effect, "Distortion",
            {{"bitcrusher", "Bitcrusher"}, {"chromaglow", "ChromaGlow"}, {"clip_distortion", "Clip Distortion"},
             {"distortion", "Distortion"}, {"distortion_ii", "Distortion II"}, {"overdrive", "Overdrive"},
             {"phase_distortion", "Phase Distortion"}});
    audioFX(s, T::effect, "Filter",
            {{"autofilter", "AutoFilter"}, {"evoc_20_filterbank", "EVOC 20 Filterbank"}, {"fuzz_wah", "Fuzz-Wah"},
             {"spectral_gate", "Spectral Gate"}});
    audioFX(s, T::effect, "Imaging", {{"direction_mixer", "Direction Mixer"}, {"stereo_spread", "Stereo Spread"}});
    audioFX(s, T::effect, "Pitch",
            {{"pitch_correction", "Pitch Correction"}, {"pitch_shifter", "Pitch Shifter"},
             {"vocal_transformer", "Vocal Transformer"}});
    // Utility and metering plug-ins still get the logic.stock.effect. prefix, so the type cannot
    // be derived from the id: logic.stock.effect.gain has type utility.
    audioFX(s, T::utility, "Utility", {{"gain", "Gain"}, {"io", "I/O"}, {"test_oscillator", "Test Oscillator"}});
    audioFX(s, T::metering, "Metering",
            {{"correlation_meter", "Correlation Meter"}, {"level_meter", "Level Meter"},
             {"loudness_meter", "Loudness Meter"}, {"multimeter", "MultiMeter"}, {"tuner", "Tuner"}});
    audioFX(s, T::effect, "Specialized", {{"exciter", "Exciter"}, {"subbass", "SubBass"}});
    audioFX(s, T::effect, "Multi Effects",
            {{"beat_breaker", "Beat Breaker"}, {"phat_fx", "Phat FX"}, {"remix_fx", "Remix FX"}, {"step_fx", "Step FX"}});
    audioFX(s, T::effect, "Amps and Pedals",
            {{"amp_designer", "Amp Designer"}, {"bass_amp_designer", "Bass Amp Designer"}, {"pedalboard", "Pedalboard"}});
    instruments(s, {{"alchemy", "Alchemy", "Synthesizer"},
                    {"drum_kit_designer", "Drum Kit Designer", "Drums"},
                    {"drum_machine_designer", "Drum Machine Designer", "Drums"},
                    {"drum_synth", "Drum Synth", "Drums"},
                    {"efm1", "EFM1", "Synthesizer"},
                    {"es_e", "ES E", "Synthesizer"},
                    {"es_m", "ES M", "Synthesizer"},
                    {"es_p", "ES P", "Synthesizer"},
                    {"es1", "ES1", "Synthesizer"},
                    {"es2", "ES2", "Synthesizer"},
                    {"evoc_20_polysynth", "EVOC 20 PolySynth", "Synthesizer"},
                    {"external_instrument", "External Instrument", "Utility"},
                    {"playback", "Playback", "Utility"},
                    {"quick_sampler", "Quick Sampler", "Sampler"},
                    {"retro_synth", "Retro Synth", "Synthesizer"},
                    {"sample_alchemy", "Sample Alchemy", "Sampler"},
                    {"sampler", "Sampler", "Sampler"},
                    {"sculpture", "Sculpture", "Synthesizer"},
                    {"studio_bass", "Studio Bass", "Bass"},
                    {"studio_horns", "Studio Horns", "Orchestral"},
                    {"studio_piano", "Studio Piano", "Keyboards"},
                    {"studio_strings", "Studio Strings", "Orchestral"},
                    {"ultrabeat", "Ultrabeat", "Drums"},
                    {"vintage_b3", "Vintage B3", "Keyboards"},
                    {"vintage_clav", "Vintage Clav", "Keyboards"},
                    {"vintage_electric_piano", "Vintage Electric Piano", "Keyboards"},
                    {"vintage_mellotron", "Vintage Mellotron", "Keyboards"}});
    // Scripter receives its note at construction, while the others start with none. An entry for
    // it in the notes table further down would replace this note, not add to it.
    for (auto [key, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"arpeggiator", "Arpeggiator"}, {"chord_trigger", "Chord Trigger"}, {"modifier", "Modifier"},
             {"modulator", "Modulator"}, {"note_repeater", "Note Repeater"}, {"randomizer", "Randomizer"},
             {"scripter", "Scripter"}, {"transposer", "Transposer"}, {"velocity_processor", "Velocity Processor"}})
        s.push_back(StockPluginCatalog::makeMIDIFXSeed(
            key, name,
            std::string_view(key) == "scripter"
                ? std::vector<std::string>{"the MCP Scripter channel drives this plugin for parameter writes"}
                : std::vector<std::string>{}));

    // Returns a reference into the vector, so it is used only once the last row has been appended;
    // a later push_back could reallocate and leave the reference dangling.
    auto find = [&s](std::string_view id) -> Seed& {
        for (auto& seed : s)
            if (seed.id == id)
                return seed;
        return s.front(); // every id below is a literal of the table above
    };
    // The Channel EQ offers parameter writes only when it has band parameters to write.
    find("logic.stock.effect.channel_eq").write =
        StockPluginCatalog::channelEQParameters().empty() ? W::insertOnly : W::parameterWriteReadback;
    // Set unconditionally, since the Compressor list is compiled in. Gain stays at insertion only
    // because its parameters are read-only, and Noise Gate and Sample Delay keep the default none
    // although they have parameter lists too.
    find("logic.stock.effect.compressor").write = W::parameterWriteReadback;
    find("logic.stock.effect.gain").write = W::insertOnly;
    // The figures in the Channel EQ note are plain text, not computed: 8 bands with 3 parameters
    // give 24, less 6 for the two Cut bands leaves 18. They must be edited by hand if the split in
    // makeChannelEQParameter changes.
    const std::initializer_list<std::pair<const char*, std::vector<std::string>>> notes{
        {"logic.stock.effect.channel_eq",
         {"Channel EQ ranges and increment-walk behavior were measured live on 2026-08-30.",
          "18 of the 24 named band parameters carry a reciprocal write/readback round trip measured live on "
          "2026-09-14: the six bands that are not Low Cut or High Cut.",
          "The 6 parameters of Low Cut and High Cut carry no round trip. Every write to them refused with "
          "increment_walk_no_progress, and why is not established."}},
        {"logic.stock.effect.compressor",
         {"Threshold is verified-writable via its AXSlider (normalized %). Limiter On and Auto Release are "
          "verified-writable via measured Controls-view AXCheckBox press/readback; Controls-view sliders and popups "
          "remain refused."}},
        {"logic.stock.effect.quantec_room_simulator", {"introduced in Logic Pro 11.1; absent on older installs"}},
        {"logic.stock.effect.silververb", {"legacy plugin; may sit in a Legacy submenu depending on Logic version"}},
        {"logic.stock.effect.chromaglow", {"requires Apple silicon; introduced in Logic Pro 11"}},
        {"logic.stock.effect.gain", {"insert path is a hint unless live Logic evidence upgrades this entry"}},
        {"logic.stock.effect.io", {"external hardware insert utility"}},
        {"logic.stock.effect.beat_breaker", {"introduced in Logic Pro 11"}},
        {"logic.stock.instrument.drum_machine_designer", {"hosted via Drum Machine Designer track stacks"}},
        {"logic.stock.instrument.es_e", {"legacy ensemble synth"}},
        {"logic.stock.instrument.es_m", {"legacy mono synth"}},
        {"logic.stock.instrument.es_p", {"legacy poly synth"}},
        {"logic.stock.instrument.playback", {"availability varies by Logic version"}},
        {"logic.stock.instrument.studio_bass", {"introduced in Logic Pro 11"}},
        {"logic.stock.instrument.ultrabeat", {"legacy drum synth"}},
    };
    // Assignment replaces whatever notes the seed had, so a plug-in needs its notes gathered in a
    // single row.
    for (const auto& [id, list] : notes)
        find(id).notes = list;
    return s;
}

} // namespace

// The returned view points at a string literal and stays valid for the whole run. A value without
// a row gives an empty view instead of an error.
std::string_view rawValue(StockPluginType type) {
    for (const auto& [v, t] : typeTexts)
        if (v == type)
            return t;
    return {};
}
// Follows the same rules as the overload for types, including the empty view for an unlisted
// value.
std::string_view rawValue(StockPluginSafeWriteCapability capability) {
    for (const auto& [v, t] : writeTexts)
        if (v == capability)
            return t;
    return {};
}
// Matches the exact, case-sensitive text: "midi_effect" is recognised, while "MIDI_Effect" and the
// id segment "midi_fx" give nullopt.
std::optional<StockPluginType> stockPluginTypeFromRaw(std::string_view text) {
    for (const auto& [v, t] : typeTexts)
        if (t == text)
            return v;
    return std::nullopt;
}
// Unknown text gives nullopt rather than none, so a caller can tell an unreadable capability from
// one that explicitly allows no writes.
std::optional<StockPluginSafeWriteCapability> stockPluginSafeWriteCapabilityFromRaw(std::string_view text) {
    for (const auto& [v, t] : writeTexts)
        if (t == text)
            return v;
    return std::nullopt;
}

namespace StockPluginCatalog {

// Note the two spellings: the id uses midi_fx, whereas the type's text is midi_effect. The name is
// copied, not moved, because it also ends the insert path, as in MIDI FX, Arpeggiator.
Seed makeMIDIFXSeed(std::string_view key, std::string name, std::vector<std::string> notes) {
    return Seed{"logic.stock.midi_fx." + std::string(key), name, StockPluginType::midiEffect, "MIDI FX",
                {"MIDI FX", name}, W::none, std::move(notes)};
}

// The table is const after its first build, so references and pointers into it remain valid until
// program exit.
const std::vector<Seed>& seeds() {
    static const std::vector<Seed> table = buildSeeds();
    return table;
}

// Scans the table for an exact id and returns a pointer that the caller must not delete. An
// unknown id gives nullptr, which callers have to check.
const Seed* seed(std::string_view id) {
    for (const auto& s : seeds())
        if (s.id == id)
            return &s;
    return nullptr;
}

} // namespace StockPluginCatalog

// Derived from the seeds, so a new table row appears here without further edits. The set is sorted
// by id and does not keep the table's order.
const std::set<std::string>& knownStockPluginIDs() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> out;
        for (const auto& s : StockPluginCatalog::seeds())
            out.insert(s.id);
        return out;
    }();
    return ids;
}

} // namespace corvane
