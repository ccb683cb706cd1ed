#pragma once
// What libsndfile is given instead of a plain descriptor: a regular file
// whose data size field is read mended, a forward-only stream to write to,
// and the WAV header it will not write to a pipe. File I/O; not for a
// real-time thread.

#include <sndfile.h>

#include <string>

#include "sorn/tools/audio_file.h"

namespace sorn::tools {

// A regular file as libsndfile's virtual I/O reads it, with one 32-bit field
// of its header replaced: the data chunk's size, mended. Reads with pread,
// so the descriptor's own offset never moves.
struct PatchedFile {
    int fd = -1;
    sf_count_t size = 0;
    sf_count_t position = 0;
    sf_count_t patch_at = 0;
    unsigned char patch[4] = {};

    // The callbacks, with this as their user data.
    static SF_VIRTUAL_IO io();
};

// A stream as libsndfile's virtual I/O writes it: forward only, positions
// counted from the stream's own start whatever the descriptor's offset (a
// descriptor part way into a file would read to libsndfile as an embedded
// file, which it does not write).
struct StreamSink {
    int fd = -1;
    sf_count_t position = 0;

    static SF_VIRTUAL_IO io();
};

// A WAV (or extensible WAV) header as a stream writer leaves it, the RIFF
// and data sizes 0xffffffff, "to the end of the stream"; the samples follow
// as libsndfile encodes them raw, little-endian. `format` is streamable().
std::string stream_wav_header(FileFormat format, int channels, int sample_rate);

}  // namespace sorn::tools
