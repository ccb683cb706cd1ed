/*
 * Converts parameter values from user units into the chain's units: decibels to linear gain,
 * percent to a fraction and milliseconds to seconds. Cutoffs and periods pass through unscaled.
 */
#include "sorn/plugin/params/chain_settings_builder.h"

#include <cmath>

namespace sorn::plugin {

namespace {

double value(const framework::FloatParam& p) noexcept {
    return static_cast<double>(p.plain());
}

}  // namespace

double db_to_gain(double db) noexcept {
    return std::pow(10.0, db / 20.0);
}

dsp::ChainSettings chain_settings(const ParameterSet& params) noexcept {
    dsp::ChainSettings s;
    s.threshold = db_to_gain(value(params.threshold));
    // The width is a linear distance above the threshold, not a ratio. A threshold of -1.5 dB
    // (0.841) with a buffer of 1 dB gives 0.944 - 0.841, about 0.103.
    s.width = s.threshold * db_to_gain(value(params.buffer)) - s.threshold;
    s.asymmetry = value(params.asymmetry) / 100.0;
    s.law = params.law_value();
    s.mode = params.mode_value();
    s.envelope_on = params.env_on.value();

    s.envelope.attack = value(params.attack) * 0.001;
    s.envelope.release = value(params.release) * 0.001;
    s.envelope.hold = value(params.hold) * 0.001;
    s.envelope.periods = value(params.periods);
    s.envelope.detector = params.detector_value();

    s.residual.cutoff = value(params.cutoff1);
    s.residual.cutoff2 = value(params.cutoff2);
    s.residual.step_ratio = db_to_gain(value(params.step));
    s.residual.topology = params.topology_value();
    return s;
}

}  // namespace sorn::plugin
