/*
 * Describes plug-in parameters as records that state the unit, the way a value is read back, the
 * on-screen control that carries it and the observation behind the claim. Small factories cover
 * the control shapes that recur, and the list functions join their output with hand-built records
 * where the evidence or labels differ. A list is built on the first call of its function and kept
 * in a local static, so later calls return the same vector. The truth state limits what a record
 * claims: observed ones claim no write round trip, verified ones carry write evidence, and the
 * inferred one gives a reason.
 */
#include "Corvane/Core/Catalogs/StockPluginParameters.hpp"

#include <array>

namespace corvane::StockPluginCatalog {

namespace {

using P = StockPluginParameterMetadata;
using S = StockPluginTruthState;
// Last evidence entry of the Controls-view read-only records. The Compressor and Channel EQ
// records omit it because their evidence makes its own statement about writing.
const std::string readOnlyNote = "read-only metadata; no parameter write qualification";

// Fixes the source to live_logic, so records with another source, such as the Compressor's
// Threshold and checkboxes, fill in their provenance by hand. Passing nullopt leaves the version
// or locale unrecorded.
StockPluginProvenance liveLogic(std::string method, std::string observedAt, std::optional<std::string> logicVersion,
                                std::optional<std::string> locale, std::vector<std::string> evidence) {
    StockPluginProvenance p;
    p.source = "live_logic";
    p.method = std::move(method);
    p.observedAt = std::move(observedAt);
    p.logicVersion = std::move(logicVersion);
    p.locale = std::move(locale);
    p.evidence = std::move(evidence);
    return p;
}

// Starts a record that was seen but not written. Callers add the unit and read-back fields; none
// of them sets a write method, which keeps these records read-only.
P observed(std::string id, std::string displayName, StockPluginProvenance provenance) {
    P p;
    p.id = std::move(id);
    p.displayName = std::move(displayName);
    p.availabilityState = S::observed;
    p.provenance = std::move(provenance);
    return p;
}

} // namespace

// For sliders whose raw position says nothing about the engineering value: the display text is in
// unit, while the raw reading is labelled raw_ax_value. The Gain record below shows the gap, with
// raw=959 displayed as -0.1 dB.
StockPluginParameterMetadata makeControlsViewSliderParameter(std::string id, std::string displayName, std::string unit,
                                                             std::string rowLabel) {
    // The evidence takes its copy of rowLabel here, so the label may be moved from only
    // afterwards, as the assignment further down does.
    auto p = observed(std::move(id), std::move(displayName),
                      liveLogic("controls_view_read_only_observation", "2026-10-24T22:23:23.601Z", std::nullopt, "ko-KR",
                                {rowLabel + " one display-bearing slider, one raw-only slider and its value indicator",
                                 "AXValue is an opaque host value; the engineering display is preserved verbatim",
                                 readOnlyNote}));
    p.unit = std::move(unit);
    p.readbackMethod = "ax_controls_view_slider_display";
    p.readbackUnit = "raw_ax_value";
    p.controlsViewRowLabel = std::move(rowLabel);
    p.controlsViewControlRole = "AXSlider";
    return p;
}

// For rows where the raw value already is the sample count (raw=1 shows 1 samples), so no separate
// raw read-back unit is set. That holds only while the plug-in's unit selector is on Samples. The
// evidence text is fixed to the Left and Right Delay rows and does not vary with rowLabel.
StockPluginParameterMetadata makeSampleCountParameter(std::string id, std::string displayName, std::string rowLabel) {
    auto p = observed(std::move(id), std::move(displayName),
                      liveLogic("controls_view_read_only_observation", "2026-10-24T22:05:20.252Z", std::nullopt, "ko-KR",
                                {"Left Delay: raw=1, display=1 samples; Right Delay: raw=0, display=0 samples",
                                 "Unit: Samples/ms named one-hot radio pair",
                                 "ms mode changes AXValue representation; sample reads require Samples mode without "
                                 "actuating the selector",
                                 readOnlyNote}));
    p.unit = "samples";
    p.readbackMethod = "ax_controls_view_sample_count";
    p.controlsViewRowLabel = std::move(rowLabel);
    p.controlsViewControlRole = "AXSlider";
    return p;
}

// Describes a boolean shown as two radio buttons, of which one is selected. The title order
// carries the meaning: for Mono, "Stereo" is off and "Mono" is on, and swapping the two arguments
// would invert the value read.
StockPluginParameterMetadata makeRadioPairParameter(std::string id, std::string displayName, std::string rowLabel,
                                                    std::string offTitle, std::string onTitle) {
    auto p = observed(std::move(id), std::move(displayName),
                      liveLogic("controls_view_read_only_observation", "2026-10-24T21:21:52.596Z", std::nullopt, "ko-KR",
                                {rowLabel + " radio pair: " + offTitle + ", " + onTitle + "; AXValue 0/1", readOnlyNote}));
    p.unit = "boolean";
    p.readbackMethod = "ax_controls_view_radio_pair";
    p.readbackOffTitle = std::move(offTitle);
    p.readbackOnTitle = std::move(onTitle);
    p.controlsViewRowLabel = std::move(rowLabel);
    p.controlsViewControlRole = "AXRadioButton";
    return p;
}

// Looks up the pair of values between which a write was observed, by parameter name. Frequency
// yields 500->560 and 560->500. A name other than Frequency, Gain or Q yields an empty list, so a
// new kind of parameter needs its own observed pair here before it can be presented as verified.
std::vector<std::string> channelEQWriteEvidence(const ChannelEQBandCatalog::Parameter& band) {
    std::pair<int, int> pair;
    // Q has two pairs, told apart by an exact comparison of the band's upper limit. With an upper
    // limit of 52 the pair is 20 and 26; the other pair, 50 and 63, would leave that range.
    // Changing a band's limit can therefore change the evidence chosen.
    if (band.parameterName == "Frequency")
        pair = {500, 560};
    else if (band.parameterName == "Gain")
        pair = {200, 240};
    else if (band.parameterName == "Q")
        pair = band.upper == 52.0 ? std::pair{20, 26} : std::pair{50, 63};
    else
        return {};
    auto [a, b] = pair;
    // Both directions are listed because the claim is a reciprocal round trip. The write_method
    // entry must stay equal to the writeMethod that makeChannelEQParameter sets.
    return {"raw_axvalue_range_measured_live_2026-08-30",
            "axvalue_increment_walk_measured_live_2026-08-30",
            "operation=logic_plugins.set_eq_band_verified",
            "write_method=ax_slider_increment_walk",
            "observed_transition=" + std::to_string(a) + "->" + std::to_string(b),
            "observed_transition=" + std::to_string(b) + "->" + std::to_string(a),
            "idempotent_rewrite_verified_live_2026-09-14",
            "readback_matched_request_live_2026-09-14"};
}

// Copies identity, range and units from the band catalogue, then decides how much may be claimed
// about writing. Range and tolerance are in raw slider units, and the zero tolerance allows no
// deviation on read-back.
StockPluginParameterMetadata makeChannelEQParameter(const ChannelEQBandCatalog::Parameter& band) {
    P p;
    p.id = band.id;
    p.displayName = band.displayName;
    p.axDescription = band.axDescription;
    p.unit = band.rawUnit;
    p.acceptedUnits = band.acceptedUnits();
    p.valueRange = StockPluginValueRange{band.lower, band.upper, std::nullopt};
    // Set for the Cut bands as well, so the presence of a write method does not show that writing
    // was proven; the truth state does.
    p.writeMethod = "ax_slider_increment_walk";
    p.readbackMethod = "ax_slider_axvalue";
    p.tolerance = 0.0;
    // The case-sensitive suffix picks out Low Cut and High Cut, where the increment walk made no
    // progress. Renaming such a band so that it no longer ends in "Cut" would move it to the
    // verified branch and credit it with round trips that were not observed.
    if (band.bandName.ends_with("Cut")) {
        p.availabilityState = S::observed;
        p.provenance = liveLogic("ax_slider_range_and_increment_measurement", "2026-08-30T00:00:00Z", std::nullopt,
                                 std::nullopt,
                                 {"raw_axvalue_range_measured_live_2026-08-30",
                                  "axvalue_increment_walk_measured_live_2026-08-30", "no_write_round_trip_claimed",
                                  "write_round_trip_refused_live_2026-09-13_increment_walk_no_progress"});
    } else {
        p.availabilityState = S::verified;
        p.provenance = liveLogic("set_eq_band_verified_reciprocal_write_readback", "2026-09-14T00:00:00Z", "12.3",
                                 "ko-KR", channelEQWriteEvidence(band));
    }
    return p;
}

// Nine sliders come from one table and the filter mode is added by hand. The static is initialised
// once, even with concurrent first callers, and the returned reference stays valid until program
// exit.
const std::vector<StockPluginParameterMetadata>& noiseGateParameters() {
    static const std::vector<P> list = [] {
        std::vector<P> out;
        // The row label is the display name plus a colon, as in "Threshold" and "Threshold:". A
        // row whose on-screen label differs from its display name cannot go in this table.
        for (auto [id, name, unit] : std::initializer_list<std::array<const char*, 3>>{
                 {"threshold", "Threshold", "dB"},   {"hysteresis", "Hysteresis", "dB"},
                 {"reduction", "Reduction", "dB"},   {"attack", "Attack", "ms"},
                 {"hold", "Hold", "ms"},             {"release", "Release", "ms"},
                 {"high_cutoff", "High Cutoff", "Hz"}, {"low_cutoff", "Low Cutoff", "Hz"},
                 {"lookahead", "Lookahead", "ms"}})
            out.push_back(makeControlsViewSliderParameter(id, name, unit, std::string(name) + ":"));
        // The on-screen label is "Characteristics:", unlike the display name. The value is the
        // selected entry of the closed pop-up, so reading it changes nothing, and it does not tell
        // whether the filter is enabled.
        auto mode = observed("sidechain_filter_mode", "Sidechain Filter Mode",
                             liveLogic("controls_view_read_only_observation", "2026-10-24T22:23:23.601Z", std::nullopt,
                                       "ko-KR",
                                       {"Characteristics: AXPopUpButton selected AXValue=Band Reject",
                                        "observed choices: Bandpass, Band Reject; read-only access never opens the popup",
                                        "configured filter selection and cutoff values do not establish whether the "
                                        "filter is enabled",
                                        readOnlyNote}));
        mode.unit = "string";
        mode.readbackMethod = "ax_controls_view_popup_value";
        mode.readbackChoices = std::vector<std::string>{"Bandpass", "Band Reject"};
        mode.controlsViewRowLabel = "Characteristics:";
        mode.controlsViewControlRole = "AXPopUpButton";
        out.push_back(std::move(mode));
        return out;
    }();
    return list;
}

// Covers two layouts of the same plug-in: Left and Right Delay rows, or a single Delay row on an
// explicit mono instance. The row that is found tells which layout is present; the track's channel
// mode does not.
const std::vector<StockPluginParameterMetadata>& sampleDelayParameters() {
    static const std::vector<P> list = [] {
        std::vector<P> out{makeSampleCountParameter("left_delay", "Left Delay", "Left Delay:"),
                           makeSampleCountParameter("right_delay", "Right Delay", "Right Delay:")};
        // Built by hand because makeSampleCountParameter would attach the Left and Right Delay
        // evidence to this mono row. The read-back fields are otherwise the same as there.
        auto delay = observed("delay", "Delay",
                              liveLogic("controls_view_read_only_observation", "2026-10-25T20:39:03.412Z", "12.3",
                                        "ko-KR",
                                        {"explicit mono Sample Delay instance: Delay: raw=35, display=35 samples",
                                         "one display-bearing slider, one raw-only slider and its value indicator",
                                         "Unit: Samples=1, ms=0; sample reads require stable Samples selection without "
                                         "switching units",
                                         "instance format is established by the observed row, not the track channel mode",
                                         readOnlyNote}));
        delay.unit = "samples";
        delay.readbackMethod = "ax_controls_view_sample_count";
        delay.controlsViewRowLabel = "Delay:";
        delay.controlsViewControlRole = "AXSlider";
        out.push_back(std::move(delay));
        return out;
    }();
    return list;
}

const std::vector<StockPluginParameterMetadata>& gainParameters() {
    static const std::vector<P> list = [] {
        std::vector<P> out;
        auto gain = observed("gain", "Gain",
                             liveLogic("controls_view_read_only_observation", "2026-10-24T21:21:52.596Z", std::nullopt,
                                       "ko-KR",
                                       {"Gain: AXSlider raw=959; AXValueDescription=-0.1 dB",
                                        "one display-bearing slider, one raw-only slider and its value indicator",
                                        readOnlyNote}));
        gain.unit = "dB";
        // The limits are in displayed dB, not raw slider units: the observed -0.1 dB lies inside
        // them, while its raw value 959 does not. Having a range does not make the parameter
        // writable, as no write method is set.
        gain.valueRange = StockPluginValueRange{-96.0, 24.0, 0.0};
        gain.readbackMethod = "ax_controls_view_slider_display";
        gain.readbackUnit = "raw_ax_value";
        gain.controlsViewRowLabel = "Gain:";
        gain.controlsViewControlRole = "AXSlider";
        out.push_back(std::move(gain));
        // Label and display name are passed separately because they differ on screen, for example
        // "Phase Left:" for Phase Invert Left.
        out.push_back(makeRadioPairParameter("phase_invert_left", "Phase Invert Left", "Phase Left:", "Norm", "Inv"));
        out.push_back(makeRadioPairParameter("phase_invert_right", "Phase Invert Right", "Phase Right:", "Norm", "Inv"));
        out.push_back(makeRadioPairParameter("swap_lr", "Swap L/R", "Swap L/R:", "Norm", "Swap"));
        out.push_back(makeRadioPairParameter("mono", "Mono", "Make Mono:", "Stereo", "Mono"));
        // The mono layout's single counterpart to the left and right phase rows, with evidence
        // from its own mono instance.
        auto phase = observed("phase_invert", "Phase Invert",
                              liveLogic("controls_view_read_only_observation", "2026-10-25T20:25:55.279Z", "12.3",
                                        "ko-KR",
                                        {"explicit mono Gain instance: Phase Invert: Norm=0, Inv=1",
                                         "Controls view exposes the named one-hot radio pair; the native editor checkbox "
                                         "is not used",
                                         "instance format is established by the observed row, not the track channel mode",
                                         readOnlyNote}));
        phase.unit = "boolean";
        phase.readbackMethod = "ax_controls_view_radio_pair";
        phase.readbackOffTitle = "Norm";
        phase.readbackOnTitle = "Inv";
        phase.controlsViewRowLabel = "Phase Invert:";
        phase.controlsViewControlRole = "AXRadioButton";
        out.push_back(std::move(phase));
        return out;
    }();
    return list;
}

// Keeps the order of the band catalogue and adds nothing to it. If that catalogue were empty, this
// list would be too, and the seed table would then offer insertion only for Channel EQ.
const std::vector<StockPluginParameterMetadata>& channelEQParameters() {
    static const std::vector<P> list = [] {
        std::vector<P> out;
        for (const auto& band : ChannelEQBandCatalog::parameters())
            out.push_back(makeChannelEQParameter(band));
        return out;
    }();
    return list;
}

const std::vector<StockPluginParameterMetadata>& compressorParameters() {
    static const std::vector<P> list = [] {
        // Threshold is expressed on a 0 to 100 scale, and "normalized", "percent" and "%" are
        // accepted as its unit. The tolerance of 1.0 is one step of that scale, not a dB amount.
        P threshold;
        threshold.id = "threshold";
        threshold.displayName = "Threshold";
        threshold.unit = "normalized";
        threshold.acceptedUnits = std::vector<std::string>{"normalized", "percent", "%"};
        threshold.valueRange = StockPluginValueRange{0.0, 100.0, std::nullopt};
        threshold.writeMethod = "ax_slider_axvalue";
        threshold.readbackMethod = "ax_slider_axvalue";
        threshold.tolerance = 1.0;
        threshold.axDescription = "Threshold";
        // The state, the static_catalog source and the inference reason belong together: the round
        // trip was proven elsewhere, not observed on this machine. Raising the state means
        // replacing the provenance too.
        threshold.availabilityState = S::inferred;
        threshold.provenance.source = "static_catalog";
        threshold.provenance.method = "logic_stock_plugin_schema";
        threshold.provenance.inferenceReason = "AX slider write/readback round-trip proven on a duplicate and carried in "
                                               "current public release evidence; not census-verified on this machine "
                                               "in this response";
        threshold.provenance.evidence = {"parameter_write_readback", "CHANGELOG.md"};

        // Limiter On and Auto Release differ only in id and name. The name doubles as the row
        // label, without a colon, and is therefore copied rather than moved. The transitions 0->1
        // and 1->0 cover both possible changes of a boolean.
        auto checkbox = [](std::string id, std::string name) {
            P p;
            p.id = std::move(id);
            p.displayName = name;
            p.unit = "boolean";
            p.valueRange = StockPluginValueRange{0.0, 1.0, std::nullopt};
            p.writeMethod = "ax_controls_view_checkbox_press";
            p.readbackMethod = "ax_controls_view_checkbox_value";
            p.tolerance = 0.0;
            p.controlsViewRowLabel = name;
            p.controlsViewControlRole = "AXCheckBox";
            // Same text as the Threshold record's axDescription; the anchor is a different control
            // from the checkbox being described.
            p.editorWindowAnchorAXDescription = "Threshold";
            p.availabilityState = S::verified;
            p.provenance.source = "release_binary_live_drive";
            p.provenance.method = "logic_plugins.set_param_verified.ax_controls_view_checkbox_press";
            p.provenance.observedAt = "2026-09-02T11:30:17+09:00";
            p.provenance.locale = "ko-KR";
            p.provenance.evidence = {"operation=logic_plugins.set_param_verified",
                                     "write_method=ax_controls_view_checkbox_press", "observed_transition=0->1",
                                     "observed_transition=1->0", "artifact=release_binary_head_67ba2e8d_2026-09-02"};
            return p;
        };
        // For controls that were read but have no proven write. The actuation state separates
        // "tried and did not move" from "not tried". No unit is set here, so the caller must add
        // one.
        auto measured = [](std::string id, std::string name, std::string role, ControlsViewActuationState state,
                           std::string method, std::vector<std::string> evidence) {
            auto p = observed(std::move(id), name,
                              liveLogic(std::move(method), "2026-09-02T11:30:17+09:00", std::nullopt, "ko-KR",
                                        std::move(evidence)));
            p.readbackMethod = "ax_value_observed";
            p.controlsViewRowLabel = name;
            p.controlsViewControlRole = std::move(role);
            p.controlsViewActuationState = state;
            return p;
        };
        // The set and increment calls reported success while the value stayed at 48.0000, so a
        // success result is no proof of a write here; only reading the value back showed the
        // truth.
        auto gain = measured("gain", "Gain", "AXSlider", ControlsViewActuationState::measuredNotActuable,
                             "controls_view_axslider_nonactuation_measurement",
                             {"parameter_readback", "controls-view-write-20260902-113017",
                              "AXValue set and AXIncrement x5 reported success while Gain remained 48.0000"});
        gain.unit = "raw_ax_value";
        auto ratio = measured("ratio", "Ratio", "AXSlider", ControlsViewActuationState::measuredNotActuable,
                              "controls_view_axslider_nonactuation_measurement",
                              {"controls-view-write-20260902-113017",
                               "Ratio AXSlider direct AXValue set and AXIncrement were observed non-actuating"});
        ratio.unit = "raw_ax_value";
        // Marked unmeasured rather than not actuable because selecting an entry was not tried. No
        // choices are listed, as the evidence names a single observed value.
        auto circuit = measured("circuit_type", "Circuit Type", "AXPopUpButton", ControlsViewActuationState::unmeasured,
                                "controls_view_axpopup_read_measurement",
                                {"parameter_readback", "controls-view-write-20260902-113017",
                                 "Circuit Type AXValue Platinum Digital observed; popup selection was not measured"});
        circuit.unit = "enumerated";
        return std::vector<P>{threshold, checkbox("limiter_on", "Limiter On"), checkbox("auto_release", "Auto Release"),
                              gain, ratio, circuit};
    }();
    return list;
}

// Compares the full id exactly and builds just the list asked for. A new list stays unreachable
// through this function until it gets a branch here. The empty vector is static so that the
// reference returned for other ids remains valid.
const std::vector<StockPluginParameterMetadata>& seedParameters(std::string_view pluginID) {
    static const std::vector<P> none;
    if (pluginID == "logic.stock.effect.channel_eq")
        return channelEQParameters();
    if (pluginID == "logic.stock.effect.compressor")
        return compressorParameters();
    if (pluginID == "logic.stock.effect.noise_gate")
        return noiseGateParameters();
    if (pluginID == "logic.stock.effect.sample_delay")
        return sampleDelayParameters();
    if (pluginID == "logic.stock.effect.gain")
        return gainParameters();
    return none;
}

} // namespace corvane::StockPluginCatalog
