/*
 * Turns the command line into an Options value in one left-to-right pass, and holds the help text
 * that describes it. Anything malformed leaves parse_options as a UsageError, so a caller gets a
 * complete Options or none. Numbers go through parse_int, which checks text and range together.
 * The values start from the defaults in the Options struct, which the help text repeats in words,
 * so the two must be changed together.
 */
#include "options.h"

#include <charconv>

namespace sorn::preview {

namespace {

// from_chars skips no spaces and takes no plus sign, and ptr must reach the end of the text, so
// "30x", " 30" and "" are all refused. A number too large for int sets ec and gets the same
// message as one outside lo to hi.
int parse_int(const std::string& text, const std::string& option, int lo, int hi) {
    int v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v < lo || v > hi)
        throw UsageError(option + " wants a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not \"" + text + "\"");
    return v;
}

}  // namespace

std::string usage_text() {
    return "Usage: sorn-preview [OPTION]...\n"
           "\n"
           "Shows Sorn's editor without a host, the processor playing the built-in demo\n"
           "or FILE in a loop, in real time on a thread of its own.\n"
           "\n"
           "  --input FILE        loop this audio file (mono or stereo) instead of the demo\n"
           "  --set ID=TEXT       set a parameter by its id from its text, as a host would\n"
           "  --screenshot FILE   render off-screen (no display needed) and write a PNG; the\n"
           "                      audio then advances one frame's worth per drawn frame\n"
           "  --frames N          frames drawn before the screenshot (default 30)\n"
           "  --size WxH          the editor's size in points (default 1120x720)\n"
           "  --click X,Y         with --screenshot: click at (X, Y), in points of the\n"
           "                      editor's layout, near the end (repeatable, in order)\n"
           "  --no-update-check   do not ask the maker's web host for a newer version\n"
           "\n"
           "The screenshot is written whole or not at all, and only as a regular file (a\n"
           "FIFO, device or folder is refused with status 2). Ctrl-C, SIGTERM or SIGHUP\n"
           "end the run at once with status 128 + the signal, writing nothing.\n";
}

// A single-valued option given twice keeps its last value, while --set and --click add to their
// lists. --help does not end the pass, so a bad argument after it still throws.
Options parse_options(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the value, so the loop does not read it again as an option. The next
        // argument is taken whatever it looks like, even with leading dashes.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--no-update-check") {
            o.update_check = false;
        } else if (a == "--input") {
            o.input = value();
        } else if (a == "--set") {
            const std::string& s = value();
            // Split at the first equals sign: "a=b=c" gives the id "a" and the text "b=c". An
            // empty text, as in "a=", is accepted, but an empty id is not.
            const auto eq = s.find('=');
            if (eq == std::string::npos || eq == 0)
                throw UsageError("--set wants ID=TEXT, not \"" + s + "\"");
            o.settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (a == "--screenshot") {
            o.screenshot = value();
        } else if (a == "--frames") {
            o.frames = parse_int(value(), "--frames", 1, 100000);
        } else if (a == "--size") {
            const std::string& s = value();
            const auto x = s.find('x');
            if (x == std::string::npos) throw UsageError("--size wants WxH, not \"" + s + "\"");
            // The lower bounds equal the default size, so the editor can only be made larger.
            // "1280x800" splits into 1280 and 800; "1280x800x2" fails because "800x2" is not a
            // whole number.
            o.width = parse_int(s.substr(0, x), "--size", 1120, 8192);
            o.height = parse_int(s.substr(x + 1), "--size", 720, 8192);
        } else if (a == "--click") {
            const std::string& s = value();
            const auto comma = s.find(',');
            if (comma == std::string::npos)
                throw UsageError("--click wants X,Y, not \"" + s + "\"");
            o.clicks.emplace_back(parse_int(s.substr(0, comma), "--click", 0, 8192),
                                  parse_int(s.substr(comma + 1), "--click", 0, 8192));
        } else {
            throw UsageError("unknown argument \"" + a + "\"");
        }
    }
    return o;
}

}  // namespace sorn::preview
