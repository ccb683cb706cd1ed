/*
 * Turns the argument list into a checked Options value, or throws UsageError at the first thing it
 * cannot accept. parse_options walks the arguments once and splits each option into a name and a
 * possible inline value. Number and delivery options go to helpers that parse the text and store
 * into the same Options object. Checks that need more than one option wait until the loop ends,
 * since options may come in any order. check_delivery has to come first among them, because it
 * fills in loudness and peak figures that the later checks read. The help text stands apart from
 * the parser and is written out by hand.
 */
#include "options.h"

#include <charconv>
#include <functional>
#include <optional>
#include <string_view>

namespace sorn::render {

namespace {

// Requires the whole text to be one decimal number from 1 to max. "12x" stops the scan at 'x', so
// end falls short of the text's end and it is refused. An empty text or one too large for size_t
// sets err. The option name is used only for the error message, so the caller passes the spelling
// the user should see.
std::size_t parse_count(std::string_view option, std::string_view text, std::size_t max) {
    std::size_t value = 0;
    // from_chars skips no leading blanks and takes no '+', and for an unsigned type no '-' either,
    // so " 5", "+5" and "-5" all fail here instead of wrapping or being trimmed.
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc() || end != text.data() + text.size() || value == 0 || value > max) {
        throw UsageError(std::string(option) + " takes a whole number from 1 to " +
                         std::to_string(max) + ", not '" + std::string(text) + "'");
    }
    return value;
}

// A number as typed, with or without its unit (" LUFS" or "LUFS"), inside
// [lo, hi]; nullopt for anything else.
std::optional<double> number_with_unit(std::string_view text, std::string_view unit, double lo,
                                       double hi) {
    std::string_view number = text;
    // The strict size comparison leaves a text that is nothing but the unit unstripped, and it
    // then fails as a number. The unit must match in letter case: "-14 lufs" keeps its suffix and
    // is refused.
    if (number.size() > unit.size() && number.substr(number.size() - unit.size()) == unit) {
        number.remove_suffix(unit.size());
        // Takes off one space at most: "-14 LUFS" becomes "-14 " and then "-14", while with two
        // spaces one stays behind and the end test below refuses the text. The emptiness test must
        // come first, as back() on an empty view is undefined.
        if (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    }
    double value = 0.0;
    const auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars also reads "nan" and "inf". The range is written as a negated "inside" test
    // because each comparison with NaN is false: this form refuses NaN, whereas "value < lo ||
    // value > hi" would let it through.
    if (err != std::errc() || end != number.data() + number.size() ||
        !(value >= lo && value <= hi)) {
        return std::nullopt;
    }
    return value;
}

// A loudness in LUFS, as typed: "-14" or "-14.5", with or without " LUFS".
double parse_lufs(std::string_view text) {
    // Both ends of the range are accepted, so "0" and "-70" pass and "0.1" gives nullopt and falls
    // through to the error.
    if (const auto value = number_with_unit(text, "LUFS", -70.0, 0.0)) return *value;
    throw UsageError(
        "--target-lufs takes an integrated loudness from -70 to 0 LUFS, as in --target-lufs "
        "-14; not '" +
        std::string(text) + "'");
}

// Dither and sample-rate conversion of the delivered file.
void parse_delivery(const std::string& name, const std::string& text, Options& o) {
    if (name == "--dither") {
        // Stored before it is tested: an empty result means the word was not recognised. The throw
        // then leaves parse_options without returning, so the half-filled options reach no caller.
        o.dither = parse_dither(text);
        if (!o.dither) {
            throw UsageError("--dither takes tpdf, shaped or none, not '" + text + "'");
        }
        return;
    }
    if (name == "--seed") {
        // parse_count is not used here because it refuses 0, which is a valid seed, and because
        // the full 64-bit range is allowed. A number above 2^64-1 sets err and is refused rather
        // than wrapped.
        std::uint64_t seed = 0;
        const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (err != std::errc() || end != text.data() + text.size()) {
            throw UsageError("--seed takes a whole number from 0 to 2^64-1, not '" + text + "'");
        }
        o.dither_seed = seed;
        return;
    }
    // Reached for --rate only because the caller passes just three names and the other two have
    // returned above; a fourth name added there would be read as a rate. The cast to int loses
    // nothing, since parse_count has already refused anything above MAX_RATE.
    o.rate = static_cast<int>(parse_count("--rate", text, MAX_RATE));
    // parse_count only knows a lower bound of 1, so the real minimum is applied here: 44100 passes
    // both tests, 4000 passes the first and stops at this one.
    if (*o.rate < MIN_RATE) {
        throw UsageError("--rate takes a sample rate from " + std::to_string(MIN_RATE) + " to " +
                         std::to_string(MAX_RATE) + " Hz, not '" + text + "'");
    }
}

// --- Delivery: --true-peak-max, --deliver, --measure ---

// A true peak in dBTP, as typed: "-1" or "-1.5", with or without " dBTP".
double parse_dbtp(std::string_view text) {
    if (const auto value = number_with_unit(text, "dBTP", -50.0, 0.0)) return *value;
    throw UsageError(
        "--true-peak-max takes a true peak from -50 to 0 dBTP, as in --true-peak-max -1; not '" +
        std::string(text) + "'");
}

// Builds the list for the error message from the table itself, so a profile added there shows up
// without a change here. With the present table it gives "streaming, ebu-r128, atsc-a85".
std::string profile_names() {
    std::string names;
    for (const DeliveryProfile& p : DELIVERY_PROFILES) {
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    }
    return names;
}

// The delivery options, when `name` is one; false otherwise.
bool parse_delivery_option(const std::string& name, const std::function<std::string()>& value,
                           const std::function<void()>& flag, Options& o) {
    // value() may consume the next argument, so it is called only inside a branch whose name has
    // matched. Calling it before the comparison would swallow an argument even when this function
    // returns false and the caller goes on to try other names.
    if (name == "--true-peak-max") {
        o.true_peak_max = parse_dbtp(value());
    } else if (name == "--deliver") {
        const std::string v = value();
        bool known = false;
        for (const DeliveryProfile& p : DELIVERY_PROFILES) {
            known = known || v == p.name;
        }
        if (!known) {
            throw UsageError("--deliver takes " + profile_names() + ", not '" + v + "'");
        }
        // Only the name is kept for now. The figures wait for check_delivery, because a
        // --target-lufs or --true-peak-max may still follow on the command line and has to win
        // whichever side of --deliver it stands on.
        o.deliver = v;
    } else if (name == "--measure") {
        flag();
        o.measure = true;
    } else {
        return false;
    }
    return true;
}

// After every option is read: the profile's figures where none was given,
// and what --measure cannot go with.
void check_delivery(Options& o) {
    if (o.deliver) {
        for (const DeliveryProfile& p : DELIVERY_PROFILES) {
            if (*o.deliver == p.name) {
                // value_or keeps a figure the user typed and takes the profile's otherwise. With
                // --deliver ebu-r128 --target-lufs -16 the target stays -16 and the peak becomes
                // -1. From here on a profile looks to seeks_delivery just like the two options
                // given by hand.
                o.target_lufs = o.target_lufs.value_or(p.lufs);
                o.true_peak_max = o.true_peak_max.value_or(p.true_peak_max);
            }
        }
    }
    if (!o.measure) {
        return;
    }
    // The order matters, as the first entry that is set gets named. --deliver must stand before
    // the two figures: the profile has just filled both, so with --measure --deliver streaming a
    // later place would tell the user to drop --target-lufs, which was not typed.
    const std::pair<bool, const char*> writers[] = {
        {o.output.has_value(), "-o"},
        {o.out_dir.has_value(), "--out-dir"},
        {o.format.has_value(), "--format"},
        {o.save_state_file.has_value(), "--save-state"},
        {o.save_preset_file.has_value(), "--save-preset"},
        {o.deliver.has_value(), "--deliver"},
        {o.target_lufs.has_value(), "--target-lufs"},
        {o.true_peak_max.has_value(), "--true-peak-max"},
        {o.list_params, "--list-params"},
    };
    for (const auto& [given, option] : writers) {
        if (given) {
            throw UsageError(std::string("--measure reads and measures the inputs and writes "
                                         "nothing: drop ") +
                             option);
        }
    }
}

}  // namespace

// When an option is repeated the last value wins, except for --set and the inputs, which
// accumulate in order. --help and --version do not end the parse: the remaining arguments are
// still read and the final checks still run, so --help followed by an unknown option throws.
Options parse_options(const std::vector<std::string>& args) {
    Options o;
    bool only_inputs = false;
    // The index also moves inside value() below, which steps over an argument used as an option's
    // value. That is why this is an index loop and not a range-based one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as an input, and so does an empty argument. only_inputs is tested
        // first so that after "--" names such as "-x.wav", or even a second "--", are taken as
        // inputs.
        if (only_inputs || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_inputs = true;
            continue;
        }

        // "--name=value" and "--name value"; "-jN" and "-j N".
        std::string name = arg;
        // Being optional, it tells "no value attached" from "empty value attached":
        // "--preset-name=" holds an empty string and does not reach for the next argument.
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first '=' only, so "--set=threshold=-3" gives the name "--set" and the
            // value "threshold=-3", which --set then splits again.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
        } else if (arg.size() > 2 && (arg.rfind("-j", 0) == 0 || arg.rfind("-o", 0) == 0)) {
            // "-j4" becomes "-j" with "4", and "-oout.wav" becomes "-o" with "out.wav". A bare
            // "-j" is too short for this branch and takes its value from the next argument. Other
            // short options are not split, so "-qj4" is unknown.
            name = arg.substr(0, 2);
            inline_value = arg.substr(2);
        }
        // Call it once per option at most: without an inline value each call consumes another
        // argument. It captures by reference, so it sees the current name and moves the loop's own
        // index.
        auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= args.size()) {
                throw UsageError(name + " needs a value");
            }
            // The next argument is taken whatever it looks like. This is what lets "--target-lufs
            // -14" work, and it also means that "-o --force" names a file "--force".
            return args[++i];
        };
        // Every option without a value has to call this, or something like "--json=no" would have
        // its value dropped silently and switch the option on.
        auto flag = [&] {
            if (inline_value) {
                throw UsageError(name + " takes no value");
            }
        };

        if (name == "-h" || name == "--help") {
            flag();
            o.help = true;
        } else if (name == "--version") {
            flag();
            o.version = true;
        } else if (name == "-o" || name == "--output") {
            o.output = value();
        } else if (name == "--out-dir") {
            o.out_dir = value();
        } else if (name == "--format") {
            const std::string v = value();
            o.format = tools::parse_sample_format(v);
            if (!o.format) {
                throw UsageError("--format takes f32, s24 or s16, not '" + v + "'");
            }
        } else if (name == "--force") {
            flag();
            o.force = true;
        } else if (name == "--set") {
            const std::string v = value();
            const auto eq = v.find('=');
            // Refuses a text without '=' and one with nothing before it, such as "=-3". An empty
            // text after the '=' passes, and whether the ID exists is not checked here.
            if (eq == std::string::npos || eq == 0) {
                throw UsageError("--set takes ID=TEXT, as in --set threshold=-3; not '" + v + "'");
            }
            // Appended rather than merged by ID, so the same parameter given twice stays in the
            // list twice, in the order typed.
            o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (name == "--state") {
            o.state_file = value();
        } else if (name == "--save-state") {
            o.save_state_file = value();
        } else if (name == "--list-params") {
            flag();
            o.list_params = true;
        } else if (name == "--preset") {
            o.preset = value();
        } else if (name == "--list-presets") {
            flag();
            o.list_presets = true;
        } else if (name == "--save-preset") {
            o.save_preset_file = value();
        } else if (name == "--preset-name") {
            o.preset_name = value();
            if (o.preset_name->empty()) {
                throw UsageError("--preset-name needs a name");
            }
        } else if (name == "--block") {
            o.block = parse_count("--block", value(), MAX_BLOCK);
        } else if (name == "--from-activation") {
            flag();
            o.from_activation = true;
        } else if (name == "--target-lufs") {
            o.target_lufs = parse_lufs(value());
        } else if (name == "--dither" || name == "--seed" || name == "--rate") {
            // The one call to value() serves all three names; parse_delivery tells them apart by
            // the name passed along.
            parse_delivery(name, value(), o);
        } else if (parse_delivery_option(name, value, flag, o)) {
            // Taken by the delivery block.
        } else if (name == "--json") {
            flag();
            o.json = true;
        } else if (name == "-q" || name == "--quiet") {
            flag();
            o.quiet = true;
        } else if (name == "-j" || name == "--jobs") {
            // "-j 0" is refused, so a jobs value of 0 can only mean that the option was not given,
            // which stands for one per core.
            o.jobs = parse_count("-j", value(), 1024);
        } else {
            // Quotes the argument as typed, attached value included, rather than the split name.
            throw UsageError("unknown option '" + arg + "'");
        }
    }

    // Has to run before the checks that call seeks_delivery. Otherwise --deliver streaming with
    // --save-state and two inputs would still have no target set and would get past them.
    check_delivery(o);
    if (o.output && o.out_dir) {
        throw UsageError(
            "-o and --out-dir exclude each other: -o names one output, --out-dir a folder for all");
    }
    // No input at all is allowed with -o, since the demo is then the single thing rendered.
    if (o.output && o.inputs.size() > 1) {
        throw UsageError(std::string(*o.output == "-" ? "-o - writes one file to standard output"
                                                      : "-o names one output") +
                         ", but there are " + std::to_string(o.inputs.size()) +
                         " inputs: use --out-dir DIR");
    }
    // Comparing the two flags with != is true when exactly one is given; both or neither pass.
    if (o.save_preset_file.has_value() != o.preset_name.has_value()) {
        throw UsageError("--save-preset FILE and --preset-name NAME go together");
    }
    // Only an explicit --format can be judged here. Without one the output takes the input's own
    // format, which is not known while the command line is being parsed, so shaped dither passes
    // this point.
    if (o.dither == DitherMode::Shaped && o.format && *o.format != tools::SampleFormat::Pcm16) {
        throw UsageError("--dither shaped is for 16-bit output (--format s16); use tpdf");
    }
    // Picks the option to name in the three messages below. It means something only where
    // seeks_delivery holds, so each use is guarded by that. When both figures are set,
    // --target-lufs is named.
    const char* const seeking = o.target_lufs ? "--target-lufs" : "--true-peak-max";
    // The search gives each file its own settings, while --save-preset writes one set, so with two
    // inputs there would be no single answer to save. One input, or none for the demo, passes.
    if (seeks_delivery(o) && o.save_preset_file && o.inputs.size() > 1) {
        throw UsageError(std::string(seeking) +
                         " finds the settings for each file: --save-preset saves one, so it takes "
                         "one INPUT");
    }
    if (seeks_delivery(o) && o.save_state_file && o.inputs.size() > 1) {
        throw UsageError(std::string(seeking) +
                         " finds the settings for each file: --save-state saves one, so it takes "
                         "one INPUT");
    }
    // --list-params exits without rendering, so the search would not run and there would be no
    // found settings to put in the state file.
    if (seeks_delivery(o) && o.save_state_file && o.list_params) {
        throw UsageError(
            std::string(seeking) +
            " with --save-state saves the settings a render finds: drop --list-params");
    }
    return o;
}

// The limits, defaults and profile figures in this text are typed in, not taken from the
// constants. A change to MIN_RATE, MAX_RATE, MAX_BLOCK, the default block of 512 or
// DELIVERY_PROFILES has to be repeated here by hand.
std::string help_text() {
    // A raw string: line breaks and indentation are printed as they stand, and quotes need no
    // escape. A closing parenthesis directly followed by a double quote would end the literal, so
    // the text must not contain that pair.
    return R"(Usage: sorn-render [options] [INPUT...]

Runs audio files through Sorn, the zero-latency limiter, exactly as a host
runs the plug-in, and writes the limited files. Reads WAV, AIFF, FLAC, Ogg
and the other formats libsndfile knows, at any sample rate, mono or stereo.
Without an INPUT it renders Sorn's built-in demo (ten seconds of synthesised
music) to sorn-demo.wav.

Output
  -o, --output FILE   where the limited file goes (one INPUT only); '-' writes
                      it to standard output (WAV with unknown-length sizes, AU,
                      FLAC, Ogg, MP3) and the report to standard error
      --out-dir DIR   folder for the outputs, each under its input's name
                      (without either: NAME-sorn.EXT beside each input)
      --format F      sample format of the output: f32, s24 or s16 (default:
                      the input's own; the container is always the input's)
      --force         overwrite existing regular files (never an input)

Delivery
      --dither D      how a 16- or 24-bit output is made from Sorn's float
                      render: tpdf (the default) adds triangular dither of
                      +-1 LSB before rounding; shaped (16-bit only) adds the
                      same dither through the 5-tap E-weighted noise-shaping
                      filter of Lipshitz, Vanderkooy and Wannamaker; none
                      rounds to the nearest step, as libsndfile converts.
                      The report then also gives the peak and the samples
                      over the ceiling of the encoded samples
      --seed N        the dither's seed (default fixed: the same input and
                      options give the same bits)
      --rate R        convert the input to R Hz (8000 to 768000) before Sorn
                      runs, by libsoxr (very high quality, linear phase), so
                      that the ceiling holds on the delivered samples; the
                      report gives both rates

Settings
      --set ID=TEXT   set a parameter from its own text, as typed in a host:
                      --set threshold=-3  --set "cutoff1=2 kHz"
                      --set "law=Soft knee"  --set bypass=on
      --state FILE    load a saved state (the JSON a host stores); --set
                      options apply after it
      --save-state FILE
                      write the resulting state as JSON; with no INPUT,
                      nothing is rendered
      --list-params   list every parameter (id, name, range, default,
                      current value) and exit without rendering
      --preset NAME|FILE
                      start from a preset: a factory preset, one of yours
                      (by name), or a preset file; --state and --set apply
                      after it
      --list-presets  list the factory presets and yours, and exit without
                      rendering
      --save-preset FILE --preset-name NAME
                      write the resulting settings as a preset named NAME
                      (put it in your presets folder to see it in hosts);
                      with no INPUT, nothing is rendered
      --block N       host block size in frames, 1 to 65536 (default 512)
      --from-activation
                      start each file at the instant Sorn is activated, drive
                      fade-in included (the samples it changes count as
                      limited). By default Sorn first runs on silence until
                      the fade-in and every glide are over, so that a file
                      comes out as a running host gives it.

Loudness
      --target-lufs L find the settings that bring each output's integrated
                      loudness to L LUFS (within 0.05 LU; e.g. -14), all other
                      settings as given: the lowest "Drive" (0 to 24 dB) that
                      reaches L, by a scan of whole renders up from the least
                      drive and a search inside the first bracket it finds
                      (loudness need not rise with the drive under heavy
                      limiting). Where the least drive is louder than L,
                      "Output" is lowered instead (down to -24 dB) and the
                      drive stays at its least; "Follow buffer", if on, is
                      then switched off and its gain kept as "Output". Each
                      render reads the file afresh, so memory does not grow
                      with its length (standard input is kept in a temporary
                      file in TMPDIR). A file that cannot reach L is refused
                      (exit status 1) and not written, and the loudest and
                      quietest loudness found are named. --save-state then
                      saves the state with the settings found (one INPUT
                      only).
      --true-peak-max P
                      keep the output's true peak at or under P dBTP (e.g.
                      -1). With --target-lufs L: the lowest "Drive" whose
                      peak-to-loudness ratio is at most P minus L, then
                      "Output" (-24 to +6 dB) brings the loudness to L.
                      Alone: "Output" is lowered just enough. When no setting
                      meets both, the file is refused (exit status 1, nothing
                      written) and the nearest figures named.
      --deliver NAME  a delivery profile, --target-lufs and --true-peak-max
                      at once (either given on its own wins):
                        streaming  -14 LUFS, -1 dBTP (music streaming)
                        ebu-r128   -23 LUFS, -1 dBTP (EBU R 128 broadcast)
                        atsc-a85   -24 LUFS, -2 dBTP (ATSC A/85 broadcast)
      --measure       read and measure each input, write nothing: the input
                      half of the report (loudness, range, short-term and
                      momentary maxima, true peak, sample peak, non-finite
                      samples; --json as JSON), files in parallel (-j).
                      Without an INPUT, the built-in demo; '-' reads standard
                      input.

Reports
      --json          one JSON object per file on standard output
  -q, --quiet         print nothing but errors
  -j, --jobs N        files rendered in parallel (default: one per core,
                      and never more than the memory available holds);
                      reports still come in input order

The report gives each file's duration, rate and channels, the input and output
sample peaks and the ceiling in dBFS, the samples above the ceiling (by more
than 0.001 dB), the samples the limiter changed, the largest envelope and
stage reductions, and the speed as a multiple of realtime. For the input and
the output it gives the loudness as ITU-R BS.1770-4 and EBU R 128 measure it
(the tool's own meter, which agrees with libebur128 to well under 0.01 LU):
integrated loudness (LUFS; "-inf" for silence), loudness range (LU), the
largest short-term and momentary loudness (LUFS) and the true peak (dBTP:
Sorn holds a sample-peak ceiling, and this shows what lies between the
samples). The true peak is read 16x oversampled, through an 8192-tap
windowed-sinc interpolation filter (Kaiser window, beta 4) wherever a 4x
scan through a 48-tap one comes near the peak: within 0.05 dB of ideal
band-limited interpolation (the signal upsampled through its whole
spectrum) on music, limited or not, treble at the Nyquist frequency
included, noise and sines up to 0.45 of the sample rate. BS.1770's 4x
filter is the least the standard allows. Everything is measured on Sorn's
output before it is encoded into the output's sample format; for a 16- or
24-bit output the peak and the samples over the ceiling are also given as
encoded (after dither).

INPUT '-' reads standard input (then -o is needed); a WAV there may leave
its length unknown (sizes 0xffffffff, as written to a pipe) and is then
read to its end. Only regular files are
written (through a symbolic link, the file it names); nothing the batch
reads is ever written, and a replaced file keeps its permissions.

Exit status: 0 all done; 1 a file failed, was read only in part or holds
NaN or infinite samples, or the reports could not be written (the other
files are still done); 2 usage error, or a file to be written that is an
input, another output or not a regular file, or a container that -o -
cannot stream (nothing is done); 128+N ended
by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP), with no temporary file
left behind.
)";
}

}  // namespace sorn::render
