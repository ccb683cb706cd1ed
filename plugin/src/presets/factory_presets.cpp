#include "sorn/plugin/presets/factory_presets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {

namespace {

// Choice indices, as the parameters list their variants.
constexpr float kResidual = 1.0f;
constexpr float kSoftKnee = 1.0f;
constexpr float kFirmKnee = 2.0f;
constexpr float kSmooth = 3.0f;
constexpr float kPerBand = 1.0f;
constexpr float kSeries = 1.0f;
constexpr float kCascade = 2.0f;
constexpr float kOn = 1.0f;
constexpr float kOff = 0.0f;

// Each ceiling (threshold + buffer, then Output) is given beside it.
constexpr std::array<FactorySetting, 0> kDefault{};

// Ceiling −1 dBFS; the envelope catches what the buffer would bend.
constexpr std::array kSafety{FactorySetting{"threshold", -1.3f}, FactorySetting{"buffer", 0.3f},
                             FactorySetting{"output", 0.0f},     FactorySetting{"law", kSmooth},
                             FactorySetting{"attack", 1.0f},     FactorySetting{"release", 80.0f},
                             FactorySetting{"hold", 10.0f}};

// Ceiling −1 dBFS, 6 dB of drive into a wide soft knee.
constexpr std::array kLoudMaster{
    FactorySetting{"drive", 6.0f},    FactorySetting{"threshold", -3.0f},
    FactorySetting{"buffer", 2.0f},   FactorySetting{"output", 0.0f},
    FactorySetting{"law", kSoftKnee}, FactorySetting{"release", 200.0f}};

// Ceiling −1 dBFS; no envelope, so transients are shaped by the knee alone.
constexpr std::array kDrumClip{FactorySetting{"drive", 4.0f}, FactorySetting{"threshold", -2.0f},
                               FactorySetting{"output", 0.0f}, FactorySetting{"law", kFirmKnee},
                               FactorySetting{"env_on", kOff}};

// Ceiling −1 dBFS; each band recovers in its own time, so bass does not pump the top.
constexpr std::array kBassMaster{
    FactorySetting{"drive", 4.0f},    FactorySetting{"threshold", -2.5f},
    FactorySetting{"buffer", 1.5f},   FactorySetting{"output", 0.0f},
    FactorySetting{"law", kSoftKnee}, FactorySetting{"detector", kPerBand},
    FactorySetting{"release", 250.0f}};

// Ceiling −1 dBFS; only what lies below 120 Hz is limited.
constexpr std::array kLowSingle{FactorySetting{"mode", kResidual},
                                FactorySetting{"threshold", -3.0f}, FactorySetting{"buffer", 2.0f},
                                FactorySetting{"output", 0.0f}, FactorySetting{"cutoff1", 120.0f}};

// Ceiling −1 dBFS; two low-passes in a row, a steeper split at 100 Hz.
constexpr std::array kLowSeries{
    FactorySetting{"mode", kResidual},  FactorySetting{"topology", kSeries},
    FactorySetting{"threshold", -3.0f}, FactorySetting{"buffer", 2.0f},
    FactorySetting{"output", 0.0f},     FactorySetting{"cutoff1", 100.0f},
    FactorySetting{"cutoff2", 400.0f}};

// Ceiling −1 dBFS; sub bass taken off first, the low mids only when they must.
constexpr std::array kLowCascade{
    FactorySetting{"mode", kResidual},  FactorySetting{"topology", kCascade},
    FactorySetting{"threshold", -3.0f}, FactorySetting{"buffer", 2.0f},
    FactorySetting{"output", 0.0f},     FactorySetting{"cutoff1", 80.0f},
    FactorySetting{"cutoff2", 300.0f}};

// Ceiling −1 dBFS; a slow envelope and a wide buffer for a mix bus.
constexpr std::array kGlue{FactorySetting{"drive", 2.0f},     FactorySetting{"threshold", -4.0f},
                           FactorySetting{"buffer", 3.0f},    FactorySetting{"output", 0.0f},
                           FactorySetting{"law", kSmooth},    FactorySetting{"attack", 10.0f},
                           FactorySetting{"release", 400.0f}, FactorySetting{"hold", 50.0f}};

// Ceiling −3 dBFS; a fast envelope that lets consonants through unbent.
constexpr std::array kVocal{FactorySetting{"threshold", -4.0f}, FactorySetting{"output", 0.0f},
                            FactorySetting{"attack", 0.5f}, FactorySetting{"release", 60.0f},
                            FactorySetting{"hold", 5.0f}};

// Ceiling −3 dBFS (Follow buffer takes the buffer off again); the two halves
// of the wave bend unevenly.
constexpr std::array kWarmth{FactorySetting{"drive", 3.0f}, FactorySetting{"threshold", -3.0f},
                             FactorySetting{"buffer", 2.0f}, FactorySetting{"asymmetry", 30.0f},
                             FactorySetting{"out_follow", kOn}};

constexpr std::array kPresets{
    FactoryPreset{"Default", "Every setting at its starting value.", kDefault},
    FactoryPreset{"Safety Net", "Transparent peak catcher with a -1 dBFS ceiling.", kSafety},
    FactoryPreset{"Loud Master", "6 dB louder into a soft knee, ceiling -1 dBFS.", kLoudMaster},
    FactoryPreset{"Drum Bus Clip", "Firm knee, no envelope: punchy clipping for drums.", kDrumClip},
    FactoryPreset{"Bass-Heavy Master", "Per-band recovery so low end never pumps the top.",
                  kBassMaster},
    FactoryPreset{"Low End Tamer", "Limits only what lies below 120 Hz.", kLowSingle},
    FactoryPreset{"Low End Tamer Steep", "Two low-passes in series for a sharper bass split.",
                  kLowSeries},
    FactoryPreset{"Sub Control", "Cascaded low-passes: sub bass first, low mids if needed.",
                  kLowCascade},
    FactoryPreset{"Bus Glue", "Slow envelope and a wide buffer that hold a mix together.", kGlue},
    FactoryPreset{"Vocal Peaks", "Fast envelope that evens out a voice's loudest syllables.",
                  kVocal},
    FactoryPreset{"Asymmetric Warmth", "Uneven bending of the two halves for a little colour.",
                  kWarmth},
};

framework::SavedValue saved_value(framework::ParamKind kind, float plain) {
    switch (kind) {
        case framework::ParamKind::Bool: return plain > 0.5f;
        case framework::ParamKind::Choice: return static_cast<std::int32_t>(std::lround(plain));
        case framework::ParamKind::Float: break;
    }
    return plain;
}

}  // namespace

std::span<const FactoryPreset> factory_presets() noexcept {
    return kPresets;
}

const FactoryPreset* find_factory_preset(std::string_view name) noexcept {
    const auto found = std::find_if(kPresets.begin(), kPresets.end(),
                                    [&](const FactoryPreset& p) { return p.name == name; });
    return found == kPresets.end() ? nullptr : &*found;
}

framework::Preset make_preset(const FactoryPreset& preset) {
    framework::Preset out;
    out.info = {std::string(preset.name), std::string(preset.description),
                std::string(kFactoryPresetAuthor)};
    out.state.version = std::string(kVersionText);
    const ParameterSet defaults;
    for (const framework::ParamEntry& entry : defaults.entries()) {
        float plain = entry.param->default_plain();
        for (const FactorySetting& setting : preset.settings) {
            if (setting.id == entry.id) plain = setting.plain;
        }
        out.state.params.emplace(std::string(entry.id), saved_value(entry.param->kind(), plain));
    }
    return out;
}

}  // namespace sorn::plugin
