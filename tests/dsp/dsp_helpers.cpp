#include "dsp_helpers.h"

#include <cmath>

namespace sorn::test {

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

dsp::ChainSettings default_settings() {
    dsp::ChainSettings s;
    s.threshold = db_to_gain(-1.5);
    s.width = s.threshold * db_to_gain(1.0) - s.threshold;
    s.asymmetry = 0.0;
    s.law = 0;
    s.mode = 0;
    s.envelope_on = true;
    s.envelope = {0.003, 0.150, 0.030, 3.0, 0};
    s.residual = {150.0, 600.0, db_to_gain(3.0), 0};
    return s;
}

}  // namespace sorn::test
