#include "target_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "render_pass.h"
#include "sorn/tools/atomic_file.h"

namespace sorn::render {

namespace {

// Aimed at inside the tolerance, so that the written render lands well in it.
constexpr double AIM_LU = 0.01;
// Drives closer than this are not told apart: the loudness moves by at most
// about 1 LU per dB of drive.
constexpr double STEP_DB = 0.01;
// The scan's steps: never wider than this, however far the goal, so that a
// crossing is not stepped over by much; never narrower than the least.
constexpr double COARSE_DB = 3.0;
constexpr double LEAST_SCAN_DB = 0.5;
// What the scan may skip of a shortfall: loudness, true peak and their
// ratio move by at most about 1 dB per dB of drive.
constexpr double SAFE_RISE = 0.9;
// The true peak is aimed this far under its ceiling: the written samples
// are rounded to 32 bits and the gain is a 32-bit parameter.
constexpr double PEAK_MARGIN_DB = 0.01;
// A ceiling-bound drive is narrowed to this.
constexpr double PEAK_DRIVE_DB = 0.05;

constexpr double MINUS_INF = -std::numeric_limits<double>::infinity();

std::string fixed2(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    std::string s = buf;
    if (s == "-0.00") {
        s = "0.00";
    }
    return s;
}

std::string lufs_text(double lufs) {
    return std::isfinite(lufs) ? fixed2(lufs) : std::string("-inf");
}

std::string dbtp_text(double db) {
    if (!std::isfinite(db)) {
        return "-inf";
    }
    // A sign always, but no "-0.00" or "+0.00".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.2f", db);
    return std::string(buf) == "-0.00" || std::string(buf) == "+0.00" ? "0.00" : buf;
}

// One render: at a drive, the output gain as the settings have it.
struct Point {
    double drive = 0.0;
    double lufs = MINUS_INF;
    double peak_db = MINUS_INF;  // true peak, when measured
};

class Search {
public:
    Search(const DeliveryGoal& goal, const SearchInput& in, std::atomic<double>& fraction,
           const std::atomic<bool>& stop)
        : goal_(goal),
          in_(in),
          fraction_(fraction),
          stop_(stop),
          snapper_(in.settings->clone()),
          drives_(in.settings->drive_range()),
          outputs_(in.settings->output_range()),
          output0_(in.settings->output_gain_db()) {
        result_.lufs = goal.lufs;
        result_.true_peak_max = goal.true_peak_max;
        result_.drive_db = in.settings->drive_db();
        result_.output_db = output0_;
    }

    TargetResult run() {
        if (goal_.lufs && goal_.true_peak_max) {
            both();
        } else if (goal_.lufs) {
            loudness();
        } else {
            ceiling();
        }
        ++result_.renders;  // the render that is written
        return result_;
    }

private:
    // The drive as the parameter takes it, rendered unless it was already;
    // nullopt when out of renders.
    std::optional<Point> evaluate(double drive) {
        snapper_->set_drive_db(std::clamp(drive, drives_.min_db, drives_.max_db));
        const double d = snapper_->drive_db();
        for (const Point& p : tried_) {
            if (p.drive == d) {
                return p;
            }
        }
        if (result_.renders >= MAX_TARGET_RENDERS - 1) {
            return std::nullopt;
        }
        const Point p = render(d);
        ++result_.renders;
        fraction_.store(static_cast<double>(result_.renders) / MAX_TARGET_RENDERS,
                        std::memory_order_relaxed);
        tried_.push_back(p);
        return p;
    }

    Point render(double drive) {
        const std::unique_ptr<RenderEngine> engine = in_.settings->clone();
        engine->set_drive_db(drive);
        const std::unique_ptr<Source> source = in_.reopen();
        const auto ch = static_cast<std::size_t>(source->channels());
        engine->activate(static_cast<double>(source->sample_rate()), ch, in_.block,
                         in_.from_activation);
        PassPlan plan;
        plan.block = in_.block;
        plan.chunk = in_.block * std::max<std::size_t>(1, 32768 / in_.block);
        plan.loudness = LoudnessPlan::Search;
        plan.search_true_peak = goal_.true_peak_max.has_value();
        MeterTotals unused;
        const PassResult r = render_pass(*source, *engine, unused, plan, [&](std::int64_t) {
            if (stop_.load(std::memory_order_relaxed)) {
                throw tools::FileError("interrupted");
            }
        });
        Point p;
        p.drive = drive;
        p.lufs = r.output_loudness.integrated;
        p.peak_db = r.output_loudness.true_peak > 0.0
                        ? 20.0 * std::log10(r.output_loudness.true_peak)
                        : MINUS_INF;
        return p;
    }

    // The scan up from the least drive: the first point whose `value` is
    // at least `enough`, with the point before it (nullopt when the first
    // point is already enough). Each step goes as far as the shortfall
    // would take it at the slope seen so far, a little beyond, within
    // [LEAST_SCAN_DB, COARSE_DB], or further where even the fastest rise
    // could not close the shortfall sooner. nullopt for `found` when no
    // point is enough.
    template <typename Value>
    void scan(Value value, double enough, std::optional<Point>& before,
              std::optional<Point>& found) {
        std::optional<Point> prev;
        auto p = evaluate(drives_.min_db);
        while (p) {
            const double v = value(*p);
            if (v >= enough) {
                before = prev;
                found = p;
                return;
            }
            if (p->drive >= drives_.max_db) {
                return;
            }
            double slope = 1.0;
            if (prev && std::isfinite(v) && std::isfinite(value(*prev))) {
                slope = std::max(0.05, (v - value(*prev)) / (p->drive - prev->drive));
            }
            const double shortfall = std::isfinite(v) ? enough - v : COARSE_DB;
            // No crossing can lie nearer than the shortfall at the fastest
            // rise there is (a little under 1 dB a dB: every block rises by
            // at most the drive), so that much is skipped safely.
            const double step =
                std::max(SAFE_RISE * shortfall,
                         std::clamp(1.5 * shortfall / slope, LEAST_SCAN_DB, COARSE_DB));
            prev = p;
            p = evaluate(std::min(p->drive + step, drives_.max_db));
            if (p && p->drive <= prev->drive) {
                return;
            }
        }
    }

    // Narrows a bracket, `value` below 0 at lo and at least 0 at hi, by false
    // position with the Illinois rule (an end kept twice has its value
    // halved), a bisection where lo's value is minus infinity, until `done`,
    // the bracket cannot be split, or the renders run out.
    template <typename Value, typename Done>
    void narrow(Point& lo, Point& hi, Value value, Done done, double finest) {
        double lo_weight = value(lo);
        double hi_weight = value(hi);
        int kept = 0;  // > 0: lo kept that many times in a row, < 0: hi
        while (!done(lo, hi) && hi.drive - lo.drive > 2.0 * finest) {
            double next = std::isfinite(lo_weight) ? lo.drive + lo_weight * (hi.drive - lo.drive) /
                                                                    (lo_weight - hi_weight)
                                                   : 0.5 * (lo.drive + hi.drive);
            next = std::clamp(next, lo.drive + finest, hi.drive - finest);
            const auto p = evaluate(next);
            if (!p || p->drive <= lo.drive || p->drive >= hi.drive) {
                return;
            }
            const double v = value(*p);
            if (v < 0) {
                lo = *p;
                lo_weight = v;
                kept = kept < 0 ? kept - 1 : -1;
                if (kept <= -2) {
                    hi_weight *= 0.5;
                }
            } else {
                hi = *p;
                hi_weight = v;
                kept = kept > 0 ? kept + 1 : 1;
                if (kept >= 2) {
                    lo_weight *= 0.5;
                }
            }
        }
    }

    // "Output" moved by `shift` dB, within its range; false when out of it.
    bool move_output(double shift) {
        const double wanted = output0_ + shift;
        if (wanted < outputs_.min_db - 1e-9 || wanted > outputs_.max_db + 1e-9) {
            return false;
        }
        const std::unique_ptr<RenderEngine> probe = in_.settings->clone();
        probe->set_output_db(std::clamp(wanted, outputs_.min_db, outputs_.max_db));
        result_.output_db = probe->output_gain_db();
        result_.output_moved = true;
        result_.follow_switched_off = in_.settings->follows_buffer();
        return true;
    }

    // What a point gives with the output found.
    void settle_on(const Point& p) {
        result_.drive_db = p.drive;
        result_.reached = p.lufs + (result_.output_db - output0_);
        result_.true_peak_db = p.peak_db + (result_.output_db - output0_);
    }

    std::string loudest_and_quietest() const {
        const Point* loud = &tried_.front();
        const Point* quiet = &tried_.front();
        for (const Point& p : tried_) {
            loud = p.lufs > loud->lufs ? &p : loud;
            quiet = p.lufs < quiet->lufs ? &p : quiet;
        }
        return "the loudest found is " + lufs_text(loud->lufs) + " LUFS (Drive " +
               fixed2(loud->drive) + " dB), the quietest " + lufs_text(quiet->lufs) +
               " LUFS (Drive " + fixed2(quiet->drive) + " dB)";
    }

    void refuse(std::string why) {
        result_.refusal = "'" + in_.name + "': " + std::move(why) + " (nothing written)";
    }

    // The loudness alone: "Drive" from the least up; "Output" lowered where
    // even the least drive is too loud.
    void loudness() {
        const double target = *goal_.lufs;
        const auto level = [&](const Point& p) { return p.lufs - target; };
        std::optional<Point> before;
        std::optional<Point> found;
        scan(level, -AIM_LU, before, found);
        if (!found) {
            const Point& top =
                *std::max_element(tried_.begin(), tried_.end(),
                                  [](const Point& a, const Point& b) { return a.lufs < b.lufs; });
            settle_on(top);
            refuse(lufs_text(target) + " LUFS cannot be reached with \"Drive\" from " +
                   fixed2(drives_.min_db) + " to " + fixed2(drives_.max_db) +
                   " dB: " + loudest_and_quietest() + "; the nearest is " + lufs_text(top.lufs) +
                   " LUFS, at " + fixed2(top.drive) + " dB");
            return;
        }
        if (!before) {
            // Loud enough at the least drive: the rest is "Output".
            const double excess = found->lufs - target;
            if (excess > AIM_LU && !move_output(-excess)) {
                move_output(outputs_.min_db - output0_);
                settle_on(*found);
                refuse(lufs_text(target) + " LUFS cannot be reached: at \"Drive\" " +
                       fixed2(found->drive) + " dB the output measures " + lufs_text(found->lufs) +
                       " LUFS, and \"Output\" goes down only to " + fixed2(outputs_.min_db) +
                       " dB; the nearest is " + lufs_text(result_.reached) + " LUFS");
                return;
            }
            settle_on(*found);
            return;
        }
        Point lo = *before;
        Point hi = *found;
        narrow(
            lo, hi, level,
            [&](const Point& a, const Point& b) {
                return std::fabs(level(a)) <= AIM_LU || std::fabs(level(b)) <= AIM_LU;
            },
            STEP_DB);
        // The nearer end of what is left: the lowest crossing's.
        const Point& best = std::fabs(level(lo)) <= std::fabs(level(hi)) ? lo : hi;
        settle_on(best);
        if (std::fabs(level(best)) > TARGET_TOLERANCE_LU) {
            refuse(lufs_text(target) + " LUFS was not reached within " +
                   std::to_string(MAX_TARGET_RENDERS) + " renders; the nearest is " +
                   lufs_text(best.lufs) + " LUFS, at " + fixed2(best.drive) + " dB");
        }
    }

    // Loudness and true peak: the least drive whose peak-to-loudness ratio
    // lets "Output" bring the loudness to the target with the true peak
    // under its ceiling, "Output" within its range.
    void both() {
        const double target = *goal_.lufs;
        const double ceiling = *goal_.true_peak_max - PEAK_MARGIN_DB;
        // At least 0 where the drive will do: the ratio's room, and how far
        // "Output" may still rise.
        const auto room = [&](const Point& p) {
            const double ratio = p.peak_db - p.lufs;
            const double rise = (outputs_.max_db - output0_) - (target - p.lufs);
            const double r = std::min((ceiling - target) - ratio, rise);
            return std::isnan(r) ? MINUS_INF : r;
        };
        std::optional<Point> before;
        std::optional<Point> found;
        scan(room, 0.0, before, found);
        if (!found) {
            const Point& best = *std::max_element(
                tried_.begin(), tried_.end(),
                [&](const Point& a, const Point& b) { return room(a) < room(b); });
            const double ratio = best.peak_db - best.lufs;
            result_.drive_db = best.drive;
            result_.reached = best.lufs;
            result_.true_peak_db = best.peak_db;
            refuse("no setting gives " + lufs_text(target) + " LUFS with a true peak of at most " +
                   dbtp_text(*goal_.true_peak_max) +
                   " dBTP: that needs a peak-to-loudness ratio of " +
                   fixed2(*goal_.true_peak_max - target) + " dB or less" +
                   (std::isfinite(ratio)
                        ? ", and the least found is " + fixed2(ratio) + " dB (Drive " +
                              fixed2(best.drive) + " dB); the nearest: " + lufs_text(target) +
                              " LUFS with " + dbtp_text(target + ratio) + " dBTP, or " +
                              lufs_text(*goal_.true_peak_max - ratio) + " LUFS with " +
                              dbtp_text(*goal_.true_peak_max) + " dBTP"
                        : "; " + loudest_and_quietest()));
            return;
        }
        Point hi = *found;
        if (before) {
            Point lo = *before;
            narrow(
                lo, hi, room, [&](const Point&, const Point& b) { return room(b) <= AIM_LU; },
                PEAK_DRIVE_DB / 2.0);
        }
        const double shift = target - hi.lufs;
        if (!move_output(shift)) {
            result_.drive_db = hi.drive;
            result_.reached = hi.lufs;
            result_.true_peak_db = hi.peak_db;
            refuse(lufs_text(target) + " LUFS cannot be reached: at \"Drive\" " + fixed2(hi.drive) +
                   " dB the output measures " + lufs_text(hi.lufs) +
                   " LUFS, and \"Output\" goes "
                   "down only to " +
                   fixed2(outputs_.min_db) + " dB; the nearest is " +
                   lufs_text(hi.lufs + outputs_.min_db - output0_) + " LUFS");
            return;
        }
        settle_on(hi);
    }

    // The true peak alone: "Output" lowered just enough, "Drive" as given.
    void ceiling() {
        const double ceiling = *goal_.true_peak_max;
        const auto p = evaluate(in_.settings->drive_db());
        settle_on(*p);
        if (!(p->peak_db > ceiling)) {
            return;
        }
        if (!move_output(ceiling - PEAK_MARGIN_DB - p->peak_db)) {
            result_.true_peak_db = p->peak_db + outputs_.min_db - output0_;
            refuse("a true peak of at most " + dbtp_text(ceiling) +
                   " dBTP cannot be reached: the output's is " + dbtp_text(p->peak_db) +
                   " dBTP, and \"Output\" goes down only to " + fixed2(outputs_.min_db) +
                   " dB; the nearest is " + dbtp_text(result_.true_peak_db) + " dBTP");
            return;
        }
        settle_on(*p);
    }

    const DeliveryGoal& goal_;
    const SearchInput& in_;
    std::atomic<double>& fraction_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<RenderEngine> snapper_;
    DriveRange drives_;
    GainRange outputs_;
    double output0_;
    std::vector<Point> tried_;
    TargetResult result_;
};

}  // namespace

TargetResult find_setting(const DeliveryGoal& goal, const SearchInput& in,
                          std::atomic<double>& fraction, const std::atomic<bool>& stop) {
    return Search(goal, in, fraction, stop).run();
}

void apply_setting(const TargetResult& found, RenderEngine& engine) {
    engine.set_drive_db(found.drive_db);
    if (found.output_moved) {
        engine.set_output_db(found.output_db);
    }
}

}  // namespace sorn::render
