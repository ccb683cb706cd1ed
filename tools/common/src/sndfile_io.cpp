/*
 * Supplies the callbacks through which libsndfile reads a file with four header bytes replaced, or
 * writes to a stream that cannot seek, and builds the WAV header for such a stream. Both callback
 * sets keep their own position in the user object, advanced by the bytes really moved, and answer
 * seek and tell from it.
 */
#include "sndfile_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace sorn::tools {

namespace {

// The cast is unchecked: the user data given to libsndfile along with PatchedFile::io() must be a
// PatchedFile that outlives the open file.
PatchedFile& patched(void* user) {
    return *static_cast<PatchedFile*>(user);
}

sf_count_t patched_length(void* user) {
    return patched(user).size;
}

sf_count_t patched_seek(sf_count_t offset, int whence, void* user) {
    PatchedFile& f = patched(user);
    // SEEK_END counts from the size field, not from the descriptor, so size has to be set before
    // the file is opened.
    const sf_count_t base = whence == SEEK_CUR ? f.position : whence == SEEK_END ? f.size : 0;
    f.position = base + offset;
    return f.position;
}

sf_count_t patched_tell(void* user) {
    return patched(user).position;
}

sf_count_t patched_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t patched_read(void* into, sf_count_t count, void* user) {
    PatchedFile& f = patched(user);
    auto* bytes = static_cast<unsigned char*>(into);
    sf_count_t got = 0;
    while (got < count) {
        // Repeats until count is met, as one pread may give less; a short result therefore means
        // the end of the file or an error.
        const ssize_t n = ::pread(f.fd, bytes + got, static_cast<std::size_t>(count - got),
                                  static_cast<off_t>(f.position + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    // Laid over byte by byte, because a read may cover only part of the field. With patch_at 40
    // and a 4-byte read at position 42, i = 2 and 3 land on bytes 0 and 1 and the others fall
    // outside. It must come before position advances.
    for (sf_count_t i = 0; i < 4; ++i) {
        const sf_count_t at = f.patch_at + i - f.position;
        if (at >= 0 && at < got) {
            bytes[at] = f.patch[i];
        }
    }
    f.position += got;
    return got;
}

StreamSink& sink(void* user) {
    return *static_cast<StreamSink*>(user);
}

sf_count_t sink_length(void* user) {
    return sink(user).position;
}

// Only to where the stream already is: it cannot go back.
sf_count_t sink_seek(sf_count_t offset, int whence, void* user) {
    const StreamSink& s = sink(user);
    // The end of the stream is its current position, so SEEK_CUR and SEEK_END mean the same. At
    // position 100, SEEK_END with 0 succeeds while SEEK_SET with 0 gives -1.
    const sf_count_t to = whence == SEEK_SET ? offset : s.position + offset;
    return to == s.position ? to : -1;
}

sf_count_t sink_tell(void* user) {
    return sink(user).position;
}

sf_count_t sink_read(void*, sf_count_t, void*) {
    return 0;
}

sf_count_t sink_write(const void* from, sf_count_t count, void* user) {
    StreamSink& s = sink(user);
    const auto* bytes = static_cast<const char*>(from);
    sf_count_t put = 0;
    while (put < count) {
        const ssize_t n = ::write(s.fd, bytes + put, static_cast<std::size_t>(count - put));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        put += n;
    }
    // Bytes written before a failure still count, so position keeps matching the stream; the short
    // return tells libsndfile of the failure.
    s.position += put;
    return put;
}

void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

SF_VIRTUAL_IO PatchedFile::io() {
    // The order is that of libsndfile's struct: length, seek, read, write, tell.
    return SF_VIRTUAL_IO{&patched_length, &patched_seek, &patched_read, &patched_write,
                         &patched_tell};
}

SF_VIRTUAL_IO StreamSink::io() {
    return SF_VIRTUAL_IO{&sink_length, &sink_seek, &sink_read, &sink_write, &sink_tell};
}

std::string stream_wav_header(FileFormat format, int channels, int sample_rate) {
    const int sub = format.code & SF_FORMAT_SUBMASK;
    const bool floats = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    // The final 32 serves both 32-bit integer and float samples.
    const unsigned bits = sub == SF_FORMAT_PCM_U8   ? 8
                          : sub == SF_FORMAT_PCM_16 ? 16
                          : sub == SF_FORMAT_PCM_24 ? 24
                          : sub == SF_FORMAT_DOUBLE ? 64
                                                    : 32;
    // Bytes per frame: 2 channels of 24 bits give 6, and at 48000 Hz a byte rate of 288000 below.
    const unsigned align = static_cast<unsigned>(channels) * bits / 8;
    const bool extensible = (format.code & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
    std::string h = "RIFF";
    put32(h, 0xffffffffu);
    h += "WAVEfmt ";
    // The extensible body is the plain 16 bytes, a 2-byte length and the 22 bytes it announces:
    // valid bits 2, channel mask 4, GUID 16.
    put32(h, extensible ? 40 : 16);
    put16(h, extensible ? 0xfffe : floats ? 3 : 1);
    put16(h, static_cast<unsigned>(channels));
    put32(h, static_cast<std::uint32_t>(sample_rate));
    put32(h, static_cast<std::uint32_t>(sample_rate) * align);
    put16(h, align);
    put16(h, bits);
    if (extensible) {
        put16(h, 22);
        put16(h, bits);                   // valid bits
        put32(h, channels == 1 ? 4 : 3);  // front centre, or front left and right
        put16(h, floats ? 3 : 1);         // the subformat's GUID, ...-0000-0010-8000-00aa00389b71
        // The explicit length is needed because the text begins with zero bytes, where a plain C
        // string would end. With the two bytes before it, it makes up the 16-byte GUID.
        h += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    }
    h += "data";
    // The header ends here, at 44 bytes or 68 when extensible, and the first sample must follow
    // directly.
    put32(h, 0xffffffffu);
    return h;
}

}  // namespace sorn::tools
