#pragma once
// Audio files for the tools, through libsndfile: whatever it reads (WAV, AIFF,
// FLAC, Ogg and more, at any sample rate), read as 32-bit floats at full scale
// 1.0; written in a container and sample encoding of the caller's choice.
//
// Writing never leaves a half-written file under the final name: samples go
// to a TempFile beside it, which commit() renames into place; a writer
// destroyed without commit() leaves nothing behind. The path given to the
// writer is the resolved one (resolve_write_target).
//
// Errors are thrown as AudioFileError (a FileError) with a message that names
// the file.
// Everything here allocates and does file I/O: not for a real-time thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sorn/tools/atomic_file.h"

namespace sorn::tools {

class AudioFileError : public FileError {
public:
    using FileError::FileError;
};

// The sample encodings a user may ask for instead of the input's own.
enum class SampleFormat : std::uint8_t { Float32, Pcm24, Pcm16 };

// "f32", "s24", "s16"; nullopt for anything else.
std::optional<SampleFormat> parse_sample_format(std::string_view text);

// A libsndfile format word: container in the high bits, encoding in the low.
struct FileFormat {
    int code = 0;

    [[nodiscard]] std::string container_name() const;  // "WAV", "FLAC", ...
    [[nodiscard]] std::string encoding_name() const;   // "24-bit PCM", "Vorbis", ...
};

// The container of `input` with the encoding `chosen`, or the input's own
// format when nothing is chosen. Throws AudioFileError when the container
// cannot hold the encoding (FLAC has no floats; a lossy codec has no sample
// format to choose).
FileFormat output_format(FileFormat input, std::optional<SampleFormat> chosen);

// Is `extension` (".flac", any letter case) one that names a different
// container than `format`'s? Unknown extensions are no conflict.
bool extension_conflicts(FileFormat format, std::string_view extension);

class AudioReader {
public:
    // Opens and reads the header; throws AudioFileError when the file cannot
    // be opened, is not a regular file, or is not audio libsndfile
    // understands. "-" reads standard input.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    [[nodiscard]] std::int64_t frames() const noexcept { return frames_; }
    // What the header announces, which a damaged file may not hold: at
    // least frames().
    [[nodiscard]] std::int64_t declared_frames() const noexcept { return declared_frames_; }
    [[nodiscard]] int channels() const noexcept { return channels_; }
    [[nodiscard]] int sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] FileFormat format() const noexcept { return format_; }

    // Reads up to `frames` interleaved frames; returns how many were read,
    // 0 at the end. A decoding error ends the reading too: error() then
    // says what it was.
    std::size_t read(float* interleaved, std::size_t frames);
    // Empty unless the decoder reported an error.
    [[nodiscard]] const std::string& error() const noexcept { return error_; }

private:
    std::string path_;
    void* file_ = nullptr;  // SNDFILE*
    std::int64_t frames_ = 0;
    std::int64_t declared_frames_ = 0;
    int channels_ = 0;
    int sample_rate_ = 0;
    FileFormat format_;
    std::string error_;
};

class AudioWriter {
public:
    // Creates the temporary file beside `path`. Throws AudioFileError when it
    // cannot be created or libsndfile refuses the format.
    AudioWriter(const std::string& path, FileFormat format, int channels, int sample_rate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Samples beyond full scale are clipped in integer encodings, not wrapped.
    void write(const float* interleaved, std::size_t frames);
    // Starts putting what was written so far on the disk, without waiting
    // for it, so that commit() finds little left to flush.
    void write_behind() noexcept;

    // Finishes the file and renames it to the final path. Without `overwrite`
    // an existing file at the path is left alone and the commit fails.
    // Returns TempFile::commit's count of the replaced file's other links.
    std::size_t commit(bool overwrite);

private:
    std::string path_;
    std::unique_ptr<TempFile> temp_;
    void* file_ = nullptr;  // SNDFILE*
    int channels_ = 0;
};

}  // namespace sorn::tools
