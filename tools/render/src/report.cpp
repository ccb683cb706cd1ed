/*
 * Turns one file's results into a text report or a line of JSON, and a parameter list into an
 * aligned table. Linear amplitudes pass through to_db on the way out, while loudness and the
 * target's figures arrive in logarithmic units and must not. A level with no finite value reads
 * "-inf" in text and null in JSON. Both reports choose between a measurement and a render, and the
 * JSON one also has a form for a file that failed.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace sorn::render {

namespace {

// The negated test catches NaN as well, which compares false with everything, so zero, negative
// and NaN input all give minus infinity. An amplitude of 1.0 gives 0 dB and 0.5 about -6.02 dB.
double to_db(double linear) {
    if (!(linear > 0.0)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(linear);
}

std::string fixed(double value, int decimals) {
    // snprintf cuts a number longer than 63 characters short instead of running over the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // No "-0.00": a value that rounds to zero is written as zero.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) {
        // At two decimals -0.004 prints as "-0.00", which has no character outside the set, so the
        // sign goes; "-0.01" keeps its sign because of the 1.
        s.erase(0, 1);
    }
    return s;
}

// Takes a linear amplitude. JSON has no number for infinity, so silence becomes null.
nlohmann::json db_json(double linear) {
    const double db = to_db(linear);
    return std::isfinite(db) ? nlohmann::json(db) : nlohmann::json(nullptr);
}

// LUFS with two decimals; "-inf" for silence.
std::string lufs_text(double lufs) {
    return std::isfinite(lufs) ? fixed(lufs, 2) : "-inf";
}

// Takes a value already in LUFS, so unlike db_json it converts nothing.
nlohmann::json lufs_json(double lufs) {
    return std::isfinite(lufs) ? nlohmann::json(lufs) : nlohmann::json(nullptr);
}

// The true peak is the one linear figure in a Loudness, hence db_json for it alone. The ordered
// type keeps the keys in the order they are assigned here.
nlohmann::ordered_json loudness_json(const Loudness& l) {
    nlohmann::ordered_json j;
    j["integrated_lufs"] = lufs_json(l.integrated);
    j["range_lu"] = l.range;
    j["max_short_term_lufs"] = lufs_json(l.max_short_term);
    j["max_momentary_lufs"] = lufs_json(l.max_momentary);
    j["true_peak_dbtp"] = db_json(l.true_peak);
    return j;
}

// Leaves out the true peak, which the reports print in a row of its own.
std::string loudness_text(const Loudness& l) {
    return lufs_text(l.integrated) + " LUFS, range " + fixed(l.range, 1) + " LU, short-term max " +
           lufs_text(l.max_short_term) + " LUFS, momentary max " + lufs_text(l.max_momentary) +
           " LUFS";
}

// Two spaces and a label padded to 22 characters put each value 24 characters in. A label over 22
// would push its value out of line, and one over 29 would be cut by the buffer; the value is
// appended separately and may have any length.
void row(std::string& out, const char* label, const std::string& value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "  %-22s", label);
    out += buf;
    out += value;
    out += '\n';
}

// Takes decibels, where db_text takes a linear amplitude. Zero is recognised after rounding, so
// 0.004 prints as "0.00", while 0.5 prints as "+0.50".
std::string dbtp_text(double db) {
    if (!std::isfinite(db)) {
        return "-inf";
    }
    // A sign always, but no "-0.00" or "+0.00".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.2f", db);
    return std::string(buf) == "-0.00" || std::string(buf) == "+0.00" ? "0.00" : buf;
}

// What the search asked for and found: the figures of the written file, and
// the settings that give them.
void target_rows(std::string& out, const TargetResult& t) {
    // Either goal may be absent, and then its row is left out; the settings row is written
    // regardless.
    if (t.lufs) {
        row(out, "loudness target",
            lufs_text(*t.lufs) + " LUFS: reached " + lufs_text(t.reached) + " LUFS");
    }
    if (t.true_peak_max) {
        row(out, "true-peak ceiling",
            dbtp_text(*t.true_peak_max) + " dBTP: true peak " + dbtp_text(t.true_peak_db) +
                " dBTP");
    }
    std::string found = "Drive " + fixed(t.drive_db, 2) + " dB";
    // The note blames the loudness target alone for the change of Output, so it is left out once a
    // true-peak ceiling was asked for too.
    if (t.lufs && t.output_moved && !t.true_peak_max) {
        found += " (stayed there: even the least drive is louder than the target)";
    }
    found += ", Output " + fixed(t.output_db, 2) + " dB";
    // Switching off "Follow buffer" takes precedence over "as set"; an Output that the search
    // moved without that gets no remark.
    if (t.follow_switched_off) {
        found += " (\"Follow buffer\" switched off, its gain kept as \"Output\")";
    } else if (!t.output_moved) {
        found += " (as set)";
    }
    row(out, "settings found", found + "; " + std::to_string(t.renders) + " renders");
}

// --measure: the input half of the report.
std::string measure_report(const FileReport& r) {
    std::string out = r.input + "\n";
    row(out, "duration", fixed(r.duration(), 3) + " s (" + std::to_string(r.frames) + " frames)");
    if (!r.complete) {
        const std::string of =
            r.frames_expected > 0 ? " of " + std::to_string(r.frames_expected) : std::string();
        // With 900 frames read of 1000 expected this gives "900 of 1000 frames could be read",
        // then any partial frame and the decoder's reason. The " of 1000" is dropped when the
        // expected count is not above zero.
        row(out, "INCOMPLETE",
            std::to_string(r.frames) + of + " frames could be read" +
                (r.partial_frame_bytes > 0 ? ", and part of one more" : "") +
                (r.decode_error.empty() ? std::string() : " (" + r.decode_error + ")"));
    }
    row(out, "sample rate", std::to_string(r.sample_rate) + " Hz");
    // Relies on sources having one or two channels, as render_pass does with its two plane
    // pointers.
    row(out, "channels", r.channels == 1 ? "1 (mono)" : std::to_string(r.channels) + " (stereo)");
    const std::string none = "no finite samples";
    // The + binds tighter than the conditional, so the unit follows a figure but not the words "no
    // finite samples".
    row(out, "input peak", r.no_finite_input() ? none : db_text(r.input_peak) + " dBFS");
    row(out, "input loudness", loudness_text(r.input_loudness));
    row(out, "input true peak",
        r.no_finite_input() ? none : db_text(r.input_loudness.true_peak) + " dBTP");
    row(out, "non-finite samples", std::to_string(r.nonfinite_input));
    row(out, "speed", fixed(r.realtime_factor(), 0) + "x realtime");
    for (const std::string& w : r.warnings) {
        row(out, "WARNING", w);
    }
    return out;
}

}  // namespace

// Takes a linear amplitude: 0.5 gives "-6.02" and 0 gives "-inf". Values already in decibels go
// through dbtp_text or fixed instead.
std::string db_text(double linear) {
    const double db = to_db(linear);
    return std::isfinite(db) ? fixed(db, 2) : "-inf";
}

std::string text_report(const FileReport& r) {
    // A measurement leaves here, so the rows below can count on a render with an output to
    // describe.
    if (r.measured_only) {
        return measure_report(r);
    }
    std::string out = r.input + " -> " + r.output + "\n";
    row(out, "duration", fixed(r.duration(), 3) + " s (" + std::to_string(r.frames) + " frames)");
    if (!r.complete) {
        const std::string of =
            r.frames_expected > 0 ? " of " + std::to_string(r.frames_expected) : std::string();
        row(out, "INCOMPLETE",
            std::to_string(r.frames) + of + " frames could be read" +
                (r.partial_frame_bytes > 0 ? ", and part of one more" : "") +
                (r.decode_error.empty() ? std::string() : " (" + r.decode_error + ")"));
    }
    // input_rate is set when the source was resampled, and sample_rate is then the rate after it:
    // "44100 Hz in, 48000 Hz out", for example.
    row(out, "sample rate",
        r.input_rate ? std::to_string(*r.input_rate) + " Hz in, " + std::to_string(r.sample_rate) +
                           " Hz out (resampled before Sorn)"
                     : std::to_string(r.sample_rate) + " Hz");
    row(out, "channels", r.channels == 1 ? "1 (mono)" : std::to_string(r.channels) + " (stereo)");
    row(out, "output format", r.container + ", " + r.encoding);
    const std::string none = "no finite samples";
    row(out, "input peak", r.no_finite_input() ? none : db_text(r.input_peak) + " dBFS");
    row(out, "output peak", r.no_finite_output() ? none : db_text(r.output_peak) + " dBFS");
    row(out, "ceiling", db_text(r.ceiling) + " dBFS");
    row(out, "input loudness", loudness_text(r.input_loudness));
    row(out, "output loudness", loudness_text(r.output_loudness));
    row(out, "input true peak",
        r.no_finite_input() ? none : db_text(r.input_loudness.true_peak) + " dBTP");
    row(out, "output true peak",
        r.no_finite_output() ? none : db_text(r.output_loudness.true_peak) + " dBTP");
    if (r.target) {
        target_rows(out, *r.target);
    }
    row(out, "samples over ceiling", std::to_string(r.samples_over_ceiling));
    // Rounding and dither change the samples, so the encoded peak and overs can differ from the
    // output's own figures above and get a separate row.
    if (r.encoded) {
        const FileReport::Encoded& e = *r.encoded;
        row(out, "dither",
            dither_name(e.dither) + " to " + std::to_string(e.bits) + " bits" +
                (e.dither == DitherMode::Shaped ? " (Lipshitz E-weighted)" : ""));
        row(out, "encoded peak",
            db_text(e.peak) + " dBFS, " + std::to_string(e.over) + " samples over ceiling");
    }
    row(out, "samples limited", std::to_string(r.samples_limited));
    row(out, "non-finite samples",
        "input " + std::to_string(r.nonfinite_input) + ", output " +
            std::to_string(r.nonfinite_output));
    // With no finite input a reduction of "0.00 dB" would look like a real reading, so words
    // replace it. The reductions are already in decibels.
    row(out, "envelope reduction",
        r.no_finite_input() ? none : "up to " + fixed(r.meters.envelope_reduction_db, 2) + " dB");
    row(out, "stage reduction",
        r.no_finite_input() ? none : "up to " + fixed(r.meters.stage_reduction_db, 2) + " dB");
    row(out, "speed", fixed(r.realtime_factor(), 0) + "x realtime");
    for (const std::string& w : r.warnings) {
        row(out, "WARNING", w);
    }
    return out;
}

// Builds one object and writes it without indentation, so each report takes a single line ending
// in a newline. Optional values are handled in two ways: some keys are left out, others are
// present with null, and readers of the JSON depend on which.
std::string json_report(const FileReport& r) {
    nlohmann::ordered_json j;
    j["input"] = r.input;
    if (!r.measured_only) {
        j["output"] = r.output;
    }
    j["ok"] = r.ok();
    // What a measurement and a render both report of the input as read.
    const auto input_as_read = [&] {
        // Keys land in the object where this is called, so moving the call changes their order.
        // The expected frame count is written even when it is zero, though the text report then
        // leaves it out.
        j["warnings"] = r.warnings;
        j["complete"] = r.complete;
        j["frames_expected"] = r.frames_expected;
        if (!r.decode_error.empty()) {
            j["decode_error"] = r.decode_error;
        }
        j["duration_s"] = r.duration();
        j["frames"] = r.frames;
        j["sample_rate"] = r.sample_rate;
    };
    // This test comes before measured_only, so a measurement gets its figures only if written()
    // holds for it too. A failed file has just its names, the ok flag and the error, plus the
    // target if one is set.
    if (!r.written()) {
        j["error"] = r.error;
    } else if (r.measured_only) {
        // The input's half of a render's report, under the same names.
        input_as_read();
        j["channels"] = r.channels;
        j["input_peak_dbfs"] =
            r.no_finite_input() ? nlohmann::json(nullptr) : db_json(r.input_peak);
        j["input_loudness"] = loudness_json(r.input_loudness);
        j["nonfinite_input_samples"] = r.nonfinite_input;
        j["seconds"] = r.seconds;
        j["realtime_factor"] = r.realtime_factor();
    } else {
        input_as_read();
        // The key is absent when nothing was resampled; sample_rate then holds for input and
        // output alike.
        if (r.input_rate) {
            j["input_sample_rate"] = *r.input_rate;
        }
        j["channels"] = r.channels;
        j["container"] = r.container;
        j["encoding"] = r.encoding;
        // Levels of no finite sample are null, as silence's are.
        const auto level = [](bool none, double linear) {
            // Wrapping nullptr gives both arms of the conditional the same type.
            return none ? nlohmann::json(nullptr) : db_json(linear);
        };
        // Already in decibels, so nothing is converted; null tells "nothing to measure" from a
        // true zero.
        const auto reduction = [&](double db) {
            return r.no_finite_input() ? nlohmann::json(nullptr) : nlohmann::json(db);
        };
        j["input_peak_dbfs"] = level(r.no_finite_input(), r.input_peak);
        j["output_peak_dbfs"] = level(r.no_finite_output(), r.output_peak);
        j["ceiling_dbfs"] = db_json(r.ceiling);
        // The same figure as true_peak_dbtp inside output_loudness, repeated at the top level.
        j["true_peak_dbtp"] = db_json(r.output_loudness.true_peak);
        j["input_loudness"] = loudness_json(r.input_loudness);
        j["output_loudness"] = loudness_json(r.output_loudness);
        j["samples_over_ceiling"] = r.samples_over_ceiling;
        if (r.encoded) {
            nlohmann::ordered_json e;
            e["dither"] = dither_name(r.encoded->dither);
            e["bits"] = r.encoded->bits;
            e["peak_dbfs"] = db_json(r.encoded->peak);
            e["samples_over_ceiling"] = r.encoded->over;
            j["encoded"] = e;
        }
        j["samples_limited"] = r.samples_limited;
        j["pre_roll_frames"] = r.pre_roll;
        j["nonfinite_input_samples"] = r.nonfinite_input;
        j["nonfinite_output_samples"] = r.nonfinite_output;
        j["envelope_reduction_db"] = reduction(r.meters.envelope_reduction_db);
        j["stage_reduction_db"] = reduction(r.meters.stage_reduction_db);
        j["meter_frames"] = r.meters.frames;
        j["seconds"] = r.seconds;
        j["realtime_factor"] = r.realtime_factor();
    }
    // Stands outside the branches above, so a search's result is reported whichever form the rest
    // took.
    if (r.target) {
        const TargetResult& found = *r.target;
        nlohmann::ordered_json t;
        t["lufs"] = found.lufs ? nlohmann::json(*found.lufs) : nlohmann::json(nullptr);
        t["true_peak_max_dbtp"] =
            found.true_peak_max ? nlohmann::json(*found.true_peak_max) : nlohmann::json(nullptr);
        t["drive_db"] = found.drive_db;
        t["output_db"] = found.output_db;
        t["output_moved"] = found.output_moved;
        t["follow_buffer_switched_off"] = found.follow_switched_off;
        t["reached_lufs"] = lufs_json(found.reached);
        // Already in decibels, so only finiteness is checked. db_json would take -1.0 for a linear
        // amplitude and turn it into null.
        t["true_peak_dbtp"] = std::isfinite(found.true_peak_db) ? nlohmann::json(found.true_peak_db)
                                                                : nlohmann::json(nullptr);
        t["renders"] = found.renders;
        j["target"] = t;
    }
    // File names need not be UTF-8: replace what is not, rather than fail.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Works in two passes: the first finds each column's widest cell, headings included, and the
// second pads the cells to it.
std::string parameter_table(const std::vector<ParamInfo>& params) {
    const char* headings[] = {"id", "name", "range", "default", "current"};
    std::size_t widths[5] = {};
    for (int c = 0; c < 5; ++c) {
        widths[c] = std::string_view(headings[c]).size();
    }
    // The last column is not measured, since nothing follows it that would need aligning.
    for (const ParamInfo& p : params) {
        widths[0] = std::max(widths[0], p.id.size());
        widths[1] = std::max(widths[1], p.name.size());
        widths[2] = std::max(widths[2], p.range.size());
        widths[3] = std::max(widths[3], p.default_text.size());
    }
    std::string out;
    // Reads exactly five strings from the pointer, so both callers pass arrays of five.
    auto line = [&](const std::string* cells) {
        std::string l;
        for (int c = 0; c < 5; ++c) {
            l += cells[c];
            if (c < 4) {
                // The width is at least this cell's size, so the unsigned subtraction cannot wrap.
                // In a column 5 wide, "ab" gets 5 spaces: 3 to fill it and 2 as the gap.
                l.append(widths[c] - cells[c].size() + 2, ' ');
            }
        }
        // An empty last cell would otherwise leave the padding of the column before it at the end
        // of the line.
        while (!l.empty() && l.back() == ' ') {
            l.pop_back();
        }
        out += l + "\n";
    };
    const std::string head[5] = {headings[0], headings[1], headings[2], headings[3], headings[4]};
    line(head);
    for (const ParamInfo& p : params) {
        const std::string cells[5] = {p.id, p.name, p.range, p.default_text, p.current_text};
        line(cells);
    }
    return out;
}

}  // namespace sorn::render
