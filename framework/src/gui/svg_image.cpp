/*
 * Turns a small subset of SVG into an RGBA image: the view box of the root element and the d and
 * fill attributes of its path elements. Elements and attributes are found by text search, not by
 * an XML parser, and the results are views into the input. Each path becomes an outline in pixel
 * space, which stb_truetype rasterises to a coverage mask that is then blended over the earlier
 * paths in document order. Input that can't be handled yields an empty image rather than a partial
 * one.
 */
#include "sorn/framework/gui/svg_image.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

// stb_truetype's scan-line rasteriser (shipped with ImGui) fills glyph
// outlines; a path is the same kind of outline. Wide coordinates keep
// sub-pixel precision on large images.
struct SornOutlineVertex {
    // The end point comes first, then the control point of a quadratic curve or the first one of a
    // cubic, then the cubic's second.
    int x, y, cx, cy, cx1, cy1;
    unsigned char type, padding;
};
// Has to be defined before the include, since stb_truetype declares its own vertex only if this
// name is free. Its default coordinate is a short, which at 64 steps per pixel would end at about
// 511 pixels.
#define stbtt_vertex SornOutlineVertex
#define stbtt_vertex_type int
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace sorn::framework::gui {

namespace {

// 10.5 pixels is stored as 672, and the rasteriser is given 1/64 as its scale to undo this.
constexpr double kSubpixel = 64.0;  // path coordinates are stored × 64

struct ViewBox {
    double x = 0, y = 0, w = 0, h = 0;
};

// Returns the text between the quotes, with entities left undecoded, or nothing if the attribute
// is absent or its quote is not closed.
std::optional<std::string_view> attribute(std::string_view element, std::string_view name) {
    std::size_t at = 0;
    while ((at = element.find(name, at)) != std::string_view::npos) {
        // A match counts only after white space and before '=', so looking for d passes over the
        // one in id, and fill doesn't match fill-rule.
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(element[at - 1]));
        std::size_t p = at + name.size();
        while (p < element.size() && std::isspace(static_cast<unsigned char>(element[p])))
            ++p;
        if (starts && p < element.size() && element[p] == '=') {
            ++p;
            while (p < element.size() && std::isspace(static_cast<unsigned char>(element[p])))
                ++p;
            if (p < element.size() && (element[p] == '"' || element[p] == '\'')) {
                const char quote = element[p];
                const std::size_t end = element.find(quote, p + 1);
                if (end == std::string_view::npos) return std::nullopt;
                return element.substr(p + 1, end - p - 1);
            }
        }
        at += name.size();
    }
    return std::nullopt;
}

// The elements named tag, each as the text between '<' and '>'.
std::vector<std::string_view> elements(std::string_view svg, std::string_view tag) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while ((at = svg.find('<', at)) != std::string_view::npos) {
        const std::size_t end = svg.find('>', at);
        if (end == std::string_view::npos) break;
        std::string_view e = svg.substr(at + 1, end - at - 1);
        // White space must follow the tag, so a longer name that starts the same way is not taken,
        // nor is an element without attributes.
        if (e.substr(0, tag.size()) == tag && e.size() > tag.size() &&
            std::isspace(static_cast<unsigned char>(e[tag.size()])))
            found.push_back(e);
        at = end + 1;
    }
    return found;
}

// Reads numbers and command letters in turn, skipping white space and commas before each. A number
// ends where it can't continue, so "10-5" gives 10 and -5, and "0.5.5" gives 0.5 and 0.5.
class NumberReader {
public:
    explicit NumberReader(std::string_view text) : text_(text) {}
    void skip_separators() {
        while (pos_ < text_.size() &&
               (std::isspace(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == ','))
            ++pos_;
    }
    bool at_end() {
        skip_separators();
        return pos_ >= text_.size();
    }
    // Looks only at the first character; number() can still fail on something like a lone minus.
    bool at_number() {
        skip_separators();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
    }
    std::optional<char> command() {
        skip_separators();
        if (pos_ >= text_.size() || !std::isalpha(static_cast<unsigned char>(text_[pos_])))
            return std::nullopt;
        return text_[pos_++];
    }
    std::optional<double> number() {
        skip_separators();
        // std::from_chars doesn't accept a leading plus sign.
        if (pos_ < text_.size() && text_[pos_] == '+') ++pos_;
        double v = 0;
        const char* first = text_.data() + pos_;
        const auto [ptr, ec] = std::from_chars(first, text_.data() + text_.size(), v);
        if (ec != std::errc()) return std::nullopt;
        pos_ += static_cast<std::size_t>(ptr - first);
        return v;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<ViewBox> view_box(std::string_view svg) {
    const auto roots = elements(svg, "svg");
    if (roots.empty()) return std::nullopt;
    const auto text = attribute(roots.front(), "viewBox");
    if (!text) return std::nullopt;
    NumberReader r(*text);
    ViewBox vb;
    // Declarators in one declaration are evaluated left to right, so the values are read in the
    // order they are written.
    const auto x = r.number(), y = r.number(), w = r.number(), h = r.number();
    // Written as a negated comparison so that NaN is refused too; both sizes are divisors later.
    if (!x || !y || !w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
    vb = {*x, *y, *w, *h};
    return vb;
}

// Accepts only #rgb and #rrggbb; names such as "red" give nothing.
std::optional<std::uint32_t> parse_fill(std::string_view fill) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (fill.size() != 4 && fill.size() != 7) return std::nullopt;
    if (fill[0] != '#') return std::nullopt;
    std::uint32_t rgb = 0;
    for (std::size_t i = 1; i < fill.size(); ++i) {
        const int d = hex(fill[i]);
        if (d < 0) return std::nullopt;
        rgb = rgb * 16 + static_cast<std::uint32_t>(d);
        // The short form doubles each digit: #f80 becomes ff8800.
        if (fill.size() == 4) rgb = rgb * 16 + static_cast<std::uint32_t>(d);
    }
    return rgb;
}

// Path data to stb vertices in pixel space × kSubpixel.
class Outline {
public:
    // A coordinate x lands on pixel x × sx + ox, and y likewise.
    Outline(double sx, double sy, double ox, double oy) : sx_(sx), sy_(sy), ox_(ox), oy_(oy) {}

    // Handles M, L, H, V, C, Q and Z in both cases. Other commands, arcs among them, missing
    // numbers or an empty path return false, and the vertices must then not be used.
    bool read(std::string_view d) {
        NumberReader r(d);
        char cmd = 0;
        while (!r.at_end()) {
            if (!r.at_number()) {
                const auto c = r.command();
                if (!c) return false;
                cmd = *c;
                if (cmd == 'Z' || cmd == 'z') {
                    close();
                    continue;
                }
            } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
                // A number without a letter repeats the previous command, which isn't possible at
                // the start or after Z.
                return false;
            }
            const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
            // Fixed once per segment, so the control points and the end point of a relative curve
            // are all measured from where the segment starts.
            const double bx = rel ? cx_ : 0, by = rel ? cy_ : 0;
            auto num = [&r]() { return r.number(); };
            switch (std::toupper(static_cast<unsigned char>(cmd))) {
                case 'M': {
                    const auto x = num(), y = num();
                    if (!x || !y) return false;
                    move(bx + *x, by + *y);
                    cmd = rel ? 'l' : 'L';  // further pairs are lines
                    break;
                }
                case 'L': {
                    const auto x = num(), y = num();
                    if (!x || !y) return false;
                    line(bx + *x, by + *y);
                    break;
                }
                case 'H': {
                    const auto x = num();
                    if (!x) return false;
                    line(bx + *x, cy_);
                    break;
                }
                case 'V': {
                    const auto y = num();
                    if (!y) return false;
                    line(cx_, by + *y);
                    break;
                }
                case 'C': {
                    const auto x1 = num(), y1 = num(), x2 = num(), y2 = num(), x = num(), y = num();
                    if (!x1 || !y1 || !x2 || !y2 || !x || !y) return false;
                    cubic(bx + *x1, by + *y1, bx + *x2, by + *y2, bx + *x, by + *y);
                    break;
                }
                case 'Q': {
                    const auto x1 = num(), y1 = num(), x = num(), y = num();
                    if (!x1 || !y1 || !x || !y) return false;
                    quad(bx + *x1, by + *y1, bx + *x, by + *y);
                    break;
                }
                default: return false;
            }
        }
        // Filling needs closed contours, so a last subpath without Z is closed here.
        close();
        return !vertices_.empty();
    }

    std::vector<stbtt_vertex>& vertices() { return vertices_; }

private:
    int px(double x) const { return static_cast<int>(std::lround((x * sx_ + ox_) * kSubpixel)); }
    int py(double y) const { return static_cast<int>(std::lround((y * sy_ + oy_) * kSubpixel)); }
    stbtt_vertex vertex(unsigned char type, double x, double y) const {
        stbtt_vertex v{};
        v.type = type;
        v.x = px(x);
        v.y = py(y);
        return v;
    }
    // Ends the open subpath first, then remembers the new start for close() to return to.
    void move(double x, double y) {
        close();
        vertices_.push_back(vertex(STBTT_vmove, x, y));
        cx_ = sx0_ = x;
        cy_ = sy0_ = y;
        open_ = true;
    }
    void ensure_open() {
        // After Z a path may go on drawing without M; the new subpath then starts at the point
        // just closed to.
        if (!open_) move(cx_, cy_);
    }
    void line(double x, double y) {
        ensure_open();
        vertices_.push_back(vertex(STBTT_vline, x, y));
        cx_ = x;
        cy_ = y;
    }
    void quad(double x1, double y1, double x, double y) {
        ensure_open();
        stbtt_vertex v = vertex(STBTT_vcurve, x, y);
        v.cx = px(x1);
        v.cy = py(y1);
        vertices_.push_back(v);
        cx_ = x;
        cy_ = y;
    }
    void cubic(double x1, double y1, double x2, double y2, double x, double y) {
        ensure_open();
        stbtt_vertex v = vertex(STBTT_vcubic, x, y);
        v.cx = px(x1);
        v.cy = py(y1);
        v.cx1 = px(x2);
        v.cy1 = py(y2);
        vertices_.push_back(v);
        cx_ = x;
        cy_ = y;
    }
    void close() {
        if (!open_) return;
        // The closing line is added only if the pen is away from the start. The pen then moves
        // there, which is the base for a relative command after Z.
        if (cx_ != sx0_ || cy_ != sy0_) vertices_.push_back(vertex(STBTT_vline, sx0_, sy0_));
        cx_ = sx0_;
        cy_ = sy0_;
        open_ = false;
    }

    double sx_, sy_, ox_, oy_;
    double cx_ = 0, cy_ = 0, sx0_ = 0, sy0_ = 0;
    bool open_ = false;
    std::vector<stbtt_vertex> vertices_;
};

}  // namespace

SvgSize svg_view_box_size(std::string_view svg) {
    const auto vb = view_box(svg);
    if (!vb) return {};
    return {vb->w, vb->h};
}

// Stretches the view box to the full size, each axis on its own: 24 × 24 drawn at 48 × 96 gets sx
// = 2 and sy = 4.
RgbaImage rasterise_svg(std::string_view svg, int width, int height) {
    const auto vb = view_box(svg);
    if (!vb || width <= 0 || height <= 0 || width > 8192 || height > 8192) return {};
    const double sx = width / vb->w, sy = height / vb->h;

    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    std::vector<unsigned char> coverage(static_cast<std::size_t>(width) *
                                        static_cast<std::size_t>(height));
    bool drew = false;

    for (std::string_view element : elements(svg, "path")) {
        const auto d = attribute(element, "d");
        const auto fill_text = attribute(element, "fill");
        if (!d) return {};
        // Skipped before the colour is parsed; an image with nothing but such paths comes back
        // empty.
        if (fill_text && *fill_text == "none") continue;
        // Black is SVG's default for a missing fill.
        const auto rgb = parse_fill(fill_text.value_or("#000000"));
        if (!rgb) return {};
        // Moves the view box's origin to pixel 0: with x = -12 and sx = 2 the offset is 24, so -12
        // maps to 0.
        Outline outline(sx, sy, -vb->x * sx, -vb->y * sy);
        if (!outline.read(*d)) return {};

        // The mask is reused, so the previous path's coverage has to go.
        std::fill(coverage.begin(), coverage.end(), 0);
        stbtt__bitmap bitmap{width, height, width, coverage.data()};
        auto& v = outline.vertices();
        // Curves are flattened to within a quarter pixel. The final 0 turns off the vertical flip
        // that fonts need, as SVG's y already points down.
        stbtt_Rasterize(&bitmap, 0.25f, v.data(), static_cast<int>(v.size()),
                        static_cast<float>(1.0 / kSubpixel), static_cast<float>(1.0 / kSubpixel), 0,
                        0, 0, 0, 0, nullptr);

        const double cr = (*rgb >> 16) & 0xff, cg = (*rgb >> 8) & 0xff, cb = *rgb & 0xff;
        for (std::size_t i = 0; i < coverage.size(); ++i) {
            // Besides saving work, this keeps oa above zero for the division in mix.
            if (coverage[i] == 0) continue;
            std::uint8_t* p = &image.pixels[i * 4];
            // Source over, straight alpha.
            const double sa = coverage[i] / 255.0, da = p[3] / 255.0;
            const double oa = sa + da * (1 - sa);
            auto mix = [&](double s, double dst) { return (s * sa + dst * da * (1 - sa)) / oa; };
            p[0] = static_cast<std::uint8_t>(std::lround(mix(cr, p[0])));
            p[1] = static_cast<std::uint8_t>(std::lround(mix(cg, p[1])));
            p[2] = static_cast<std::uint8_t>(std::lround(mix(cb, p[2])));
            p[3] = static_cast<std::uint8_t>(std::lround(oa * 255));
        }
        drew = true;
    }
    if (!drew) return {};
    return image;
}

}  // namespace sorn::framework::gui
