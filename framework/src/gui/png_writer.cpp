/*
 * Encodes RGBA pixels as a PNG in memory and optionally writes it to disk. encode_png puts a
 * filter byte before each row, compresses the rows with zlib and wraps header and data in chunks;
 * an empty result signals failure. write_png encodes before it opens the file, so bad input
 * doesn't truncate an existing one.
 */
#include "sorn/framework/gui/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace sorn::framework::gui {

namespace {

// PNG integers are big-endian: 640 becomes 00 00 02 80.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts only the data, while the checksum covers type and data. The array of five
// holds a four-letter literal and its terminator, which isn't written.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
               const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgba) {
    if (width <= 0 || height <= 0) return {};
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Guards the row copies below against reading past the end.
    if (rgba.size() != w * h * 4) return {};

    // Each row is preceded by its filter type; 0 (none) keeps the encoder short.
    std::vector<std::uint8_t> raw;
    // A 2 × 2 image needs 2 × (8 + 1) = 18 bytes.
    raw.reserve(h * (w * 4 + 1));
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * w * 4),
                   rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * w * 4));
    }
    // Goes in as the buffer's capacity and comes back as the compressed length, hence the resize
    // afterwards.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) !=
        Z_OK)
        return {};
    packed.resize(packed_size);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no interlace
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

bool write_png(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba,
               std::string* error) {
    const std::vector<std::uint8_t> png = encode_png(width, height, rgba);
    if (png.empty()) {
        if (error != nullptr) *error = "image size does not match its pixels";
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) {
        if (error != nullptr) *error = "cannot open " + path + " for writing";
        return false;
    }
    const bool wrote = std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
    // Closed by hand because buffered bytes may only fail to be written here; release() keeps the
    // pointer from closing it again.
    const bool closed = std::fclose(file.release()) == 0;
    if (!wrote || !closed) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace sorn::framework::gui
