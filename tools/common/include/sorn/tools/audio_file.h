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

class InputRelay;
struct PatchedFile;
struct StreamSink;

// RIFF WAVE files (WAV, RF64) are judged by their header's own fields as
// well as libsndfile's reading: a data chunk that runs past the end of a
// regular file was cut off; one whose size is 0xffffffff or runs past the
// end of a stream (standard input that is not a regular file) is read to
// the stream's end, complete when that falls on a frame boundary; and the
// last chunk of a regular file whose size field says less than the audio
// that follows it (0: the writer never came back to fill it in) is read to
// the end of the file.
class AudioReader {
public:
    // Opens and reads the header; throws AudioFileError when the file cannot
    // be opened, is not a regular file, or is not audio libsndfile
    // understands. "-" reads standard input.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // What libsndfile expects to read; 0 for a stream of unknown length.
    [[nodiscard]] std::int64_t frames() const noexcept { return frames_; }
    // What the header announces, which a damaged file may not hold: at
    // least frames(). 0 when the length is not known: a stream of unknown
    // length, or (once read() has returned 0) one that ran past it.
    [[nodiscard]] std::int64_t declared_frames() const noexcept { return declared_frames_; }
    // The data chunk's size field, when it was taken to be stale and the
    // audio read to the end of the file instead.
    [[nodiscard]] std::optional<std::uint64_t> stale_data_size() const noexcept {
        return stale_size_;
    }
    // Once read() has returned 0: the bytes of a frame begun but cut off at
    // the end of the input; 0 when the input ended on a frame boundary or
    // its container does not tell.
    [[nodiscard]] std::size_t partial_frame_bytes() const noexcept { return partial_bytes_; }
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
    // At the end of a relayed stream: how it ended.
    void judge_stream_end();

    std::string path_;
    std::unique_ptr<InputRelay> relay_;     // standard input that is not a regular file
    std::unique_ptr<PatchedFile> patched_;  // a regular file read with a mended size field
    void* file_ = nullptr;                  // SNDFILE*
    std::int64_t frames_ = 0;
    std::int64_t declared_frames_ = 0;
    std::int64_t frames_read_ = 0;
    std::optional<std::uint64_t> stale_size_;
    std::size_t partial_bytes_ = 0;
    bool ended_ = false;
    int channels_ = 0;
    int sample_rate_ = 0;
    FileFormat format_;
    std::string error_;
};

// Whether `format` can be written as a stream that never goes back to its
// header (a pipe): WAV, its header's sizes 0xffffffff as stream writers
// leave them, in PCM or floats; AU, FLAC, Ogg and MPEG, whose headers need
// no length. AIFF, RF64, Wave64, CAF and the rest cannot.
bool streamable(FileFormat format);

class AudioWriter {
public:
    // Creates the temporary file beside `path`. Throws AudioFileError when it
    // cannot be created or libsndfile refuses the format.
    AudioWriter(const std::string& path, FileFormat format, int channels, int sample_rate);
    // Writes a stream to the open descriptor `fd` (standard output), named
    // `name` in messages; the descriptor stays open. Throws AudioFileError
    // when the format is not streamable(). What was written stays written:
    // commit() only finishes the stream.
    AudioWriter(int fd, const std::string& name, FileFormat format, int channels, int sample_rate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Samples beyond full scale are clipped in integer encodings, not wrapped.
    void write(const float* interleaved, std::size_t frames);
    // Integer samples, left-justified in 32 bits (a 16-bit sample q as
    // q * 65536), written as they are into an integer encoding of that
    // length: the caller has already rounded (and dithered) them.
    void write(const std::int32_t* interleaved, std::size_t frames);
    // Starts putting what was written so far on the disk, without waiting
    // for it, so that commit() finds little left to flush.
    void write_behind() noexcept;

    // Finishes the file and renames it to the final path. Without `overwrite`
    // an existing file at the path is left alone and the commit fails.
    // Returns TempFile::commit's count of the replaced file's other links
    // (0 for a stream).
    std::size_t commit(bool overwrite);

private:
    std::string path_;
    std::unique_ptr<TempFile> temp_;    // none for a stream
    std::unique_ptr<StreamSink> sink_;  // a WAV stream's samples
    void* file_ = nullptr;              // SNDFILE*
    int channels_ = 0;
};

}  // namespace sorn::tools
