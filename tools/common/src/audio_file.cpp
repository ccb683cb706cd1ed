#include "sorn/tools/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>

#include "input_relay.h"
#include "riff_layout.h"
#include "sndfile_io.h"
#include "sorn/tools/temp_files.h"

namespace sorn::tools {

namespace {

SNDFILE* handle(void* p) {
    return static_cast<SNDFILE*>(p);
}

// libsndfile keeps the error of a failed open in one global: opening and
// asking why it failed must happen under one lock, or a worker thread reads
// another's error (or none).
std::mutex& open_mutex() {
    static std::mutex m;
    return m;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

struct Container {
    int type;
    const char* name;
    std::initializer_list<const char*> extensions;
};

// The containers users meet; others keep libsndfile's own name and are not
// checked against the file name.
const Container CONTAINERS[] = {
    {SF_FORMAT_WAV, "WAV", {".wav", ".wave"}},
    {SF_FORMAT_WAVEX, "WAV", {".wav", ".wave"}},
    {SF_FORMAT_RF64, "RF64", {".wav", ".rf64"}},
    {SF_FORMAT_W64, "Wave64", {".w64"}},
    {SF_FORMAT_AIFF, "AIFF", {".aif", ".aiff", ".aifc"}},
    {SF_FORMAT_FLAC, "FLAC", {".flac"}},
    {SF_FORMAT_OGG, "Ogg", {".ogg", ".oga", ".opus"}},
    {SF_FORMAT_CAF, "CAF", {".caf"}},
    {SF_FORMAT_AU, "AU", {".au", ".snd"}},
    {SF_FORMAT_MPEG, "MPEG", {".mp3", ".mp2", ".mp1"}},
};

const Container* find_container(int code) {
    for (const Container& c : CONTAINERS) {
        if (c.type == (code & SF_FORMAT_TYPEMASK)) {
            return &c;
        }
    }
    return nullptr;
}

bool lossy(int code) {
    const int type = code & SF_FORMAT_TYPEMASK;
    const int sub = code & SF_FORMAT_SUBMASK;
    return type == SF_FORMAT_OGG || type == SF_FORMAT_MPEG || sub == SF_FORMAT_VORBIS ||
           sub == SF_FORMAT_OPUS;
}

std::string sndfile_error(SNDFILE* file) {
    std::string text = sf_strerror(file);
    // libsndfile ends some messages with a full stop; ours are embedded in a
    // sentence of their own.
    while (!text.empty() && (text.back() == '.' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// The first bytes of a file, where its header lies.
std::size_t read_head(int fd, unsigned char (&head)[4096]) {
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The frames a RIFF WAV or RF64 file's data chunk announces (its size, or
// the ds64 chunk's, over the block alignment of its format chunk), or -1
// when the header does not say. libsndfile trims a data chunk that runs past
// the end of the file to what is there, so a cut-off file would otherwise
// look whole.
std::int64_t wav_declared_frames(int fd) {
    unsigned char head[4096];
    RiffLayout layout;
    if (parse_riff(head, read_head(fd, head), layout) != RiffParse::Found ||
        layout.block_align == 0 || !layout.size_known()) {
        return -1;
    }
    return static_cast<std::int64_t>(layout.data_size() / layout.block_align);
}

// The byte count the data chunk of a regular WAV file really holds, when its
// size field says less: the chunk is the last (what follows its stated end
// is no chunk's header, nor a tag appended after the file) and at least one
// more frame follows. nullopt when the size field stands.
std::optional<std::uint64_t> stale_data_chunk(int fd, std::uint64_t file_size, RiffLayout& layout) {
    unsigned char head[4096];
    if (parse_riff(head, read_head(fd, head), layout) != RiffParse::Found || layout.rf64 ||
        layout.block_align == 0 || !layout.size_known()) {
        return std::nullopt;
    }
    const std::uint64_t size = layout.size_field;
    const std::uint64_t end = layout.data_offset + size + (size & 1);
    if (end + layout.block_align > file_size) {
        return std::nullopt;
    }
    unsigned char next[8] = {};
    const std::uint64_t after = file_size - end;
    if (::pread(fd, next, sizeof next, static_cast<off_t>(end)) !=
        static_cast<ssize_t>(sizeof next)) {
        return std::nullopt;
    }
    if (after >= 8 && looks_like_chunk_header(next, after - 8)) {
        return std::nullopt;
    }
    if (std::memcmp(next, "TAG", 3) == 0 || std::memcmp(next, "ID3", 3) == 0) {
        return std::nullopt;
    }
    // A size field holds at most 32 bits; 0xffffffff would read "unknown".
    return std::min<std::uint64_t>(file_size - layout.data_offset, 0xfffffffeu);
}

std::uint32_t be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The frames an AIFF or AIFF-C file's common chunk announces, or -1 when the
// header does not say; libsndfile trims those too to what the file holds.
std::int64_t aiff_declared_frames(int fd) {
    unsigned char head[4096];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 12 || std::memcmp(head, "FORM", 4) != 0 ||
        (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0)) {
        return -1;
    }
    for (std::size_t at = 12; at + 8 <= static_cast<std::size_t>(n);) {
        const std::uint32_t size = be32(head + at + 4);
        if (std::memcmp(head + at, "COMM", 4) == 0) {
            // Channels (2 bytes), then the sample frames (4).
            return at + 8 + 6 <= static_cast<std::size_t>(n) ? be32(head + at + 8 + 2) : -1;
        }
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return -1;
}

}  // namespace

std::optional<SampleFormat> parse_sample_format(std::string_view text) {
    if (text == "f32") {
        return SampleFormat::Float32;
    }
    if (text == "s24") {
        return SampleFormat::Pcm24;
    }
    if (text == "s16") {
        return SampleFormat::Pcm16;
    }
    return std::nullopt;
}

std::string FileFormat::container_name() const {
    if (const Container* c = find_container(code)) {
        return c->name;
    }
    SF_FORMAT_INFO info{};
    info.format = code & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 &&
        info.name != nullptr) {
        return info.name;
    }
    return "unknown container";
}

std::string FileFormat::encoding_name() const {
    switch (code & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return "8-bit PCM";
        case SF_FORMAT_PCM_16: return "16-bit PCM";
        case SF_FORMAT_PCM_24: return "24-bit PCM";
        case SF_FORMAT_PCM_32: return "32-bit PCM";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_VORBIS: return "Vorbis";
        case SF_FORMAT_OPUS: return "Opus";
        default: break;
    }
    SF_FORMAT_INFO info{};
    info.format = code & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 &&
        info.name != nullptr) {
        return info.name;
    }
    return "unknown encoding";
}

FileFormat output_format(FileFormat input, std::optional<SampleFormat> chosen) {
    const int container = input.code & SF_FORMAT_TYPEMASK;
    if (!chosen) {
        return FileFormat{container | (input.code & SF_FORMAT_SUBMASK)};
    }
    const char* name = "";
    int sub = 0;
    switch (*chosen) {
        case SampleFormat::Float32:
            sub = SF_FORMAT_FLOAT;
            name = "32-bit float";
            break;
        case SampleFormat::Pcm24:
            sub = SF_FORMAT_PCM_24;
            name = "24-bit PCM";
            break;
        case SampleFormat::Pcm16:
            sub = SF_FORMAT_PCM_16;
            name = "16-bit PCM";
            break;
    }
    if (lossy(input.code)) {
        throw AudioFileError(
            input.container_name() + " (" + input.encoding_name() +
            ") is a lossy encoding with no sample format to choose: leave out --format");
    }
    SF_INFO probe{};
    probe.format = container | sub;
    probe.channels = 2;
    probe.samplerate = 48000;
    if (!sf_format_check(&probe)) {
        throw AudioFileError(input.container_name() + " cannot hold " + name + " samples");
    }
    return FileFormat{probe.format};
}

bool extension_conflicts(FileFormat format, std::string_view extension) {
    const std::string ext = lower(extension);
    bool known = false;
    for (const Container& c : CONTAINERS) {
        for (const char* e : c.extensions) {
            known = known || ext == e;
        }
    }
    if (!known) {
        return false;
    }
    if (const Container* c = find_container(format.code)) {
        for (const char* e : c->extensions) {
            if (ext == e) {
                return false;
            }
        }
    }
    return true;
}

AudioReader::AudioReader(const std::string& path) : path_(path) {
    // Opened by hand, without blocking, so that a FIFO or a device is seen for
    // what it is before anything waits on it; "-" is standard input.
    const bool standard_input = path == "-";
    int fd = STDIN_FILENO;
    struct stat st {};
    if (!standard_input) {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            throw AudioFileError("cannot read '" + path +
                                 "': System error : " + std::strerror(errno));
        }
        const char* kind = nullptr;
        if (::fstat(fd, &st) != 0) {
            kind = "a file whose kind cannot be told";
        } else if (S_ISDIR(st.st_mode)) {
            kind = "a folder";
        } else if (!S_ISREG(st.st_mode)) {
            kind = S_ISFIFO(st.st_mode)  ? "a FIFO"
                   : S_ISCHR(st.st_mode) ? "a character device"
                                         : "not a regular file";
        }
        if (kind != nullptr) {
            ::close(fd);
            throw AudioFileError("cannot read '" + path + "': it is " + std::string(kind) +
                                 "; sorn-render reads regular files, or standard input as '-'");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        try {
            relay_ = std::make_unique<InputRelay>(fd);
        } catch (const std::exception& e) {
            throw AudioFileError("cannot read standard input: " + std::string(e.what()));
        }
    }

    RiffLayout layout;
    std::optional<std::uint64_t> mended;
    if (!standard_input) {
        mended = stale_data_chunk(fd, static_cast<std::uint64_t>(st.st_size), layout);
    }
    SF_INFO info{};
    SNDFILE* file = nullptr;
    {
        std::lock_guard lock(open_mutex());
        if (relay_) {
            file = sf_open_fd(relay_->reading_end(), SFM_READ, &info, SF_TRUE);
        } else if (mended) {
            patched_ = std::make_unique<PatchedFile>();
            patched_->fd = fd;
            patched_->size = static_cast<sf_count_t>(st.st_size);
            patched_->patch_at = static_cast<sf_count_t>(layout.size_field_offset);
            for (int i = 0; i < 4; ++i) {
                patched_->patch[i] = static_cast<unsigned char>(*mended >> (8 * i));
            }
            SF_VIRTUAL_IO io = PatchedFile::io();
            file = sf_open_virtual(&io, SFM_READ, &info, patched_.get());
        } else {
            file = sf_open_fd(fd, SFM_READ, &info, standard_input ? SF_FALSE : SF_TRUE);
        }
        if (file == nullptr) {
            const std::string why = sndfile_error(nullptr);
            if (relay_) {
                ::close(relay_->reading_end());
            } else if (!standard_input) {
                ::close(fd);
            }
            throw AudioFileError("cannot read '" + path + "': " + why);
        }
    }
    file_ = file;
    // libsndfile's ways of saying "not known" (SF_COUNT_MAX for a FLAC
    // written to a pipe; that over the frame size for an AU's size field of
    // 0xffffffff) are a length of 0 here: no file holds 2^53 frames.
    frames_ = info.frames > (sf_count_t{1} << 53) ? 0 : info.frames;
    declared_frames_ = frames_;
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (mended) {
        stale_size_ = layout.size_field;
    } else if (!standard_input &&
               (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64)) {
        declared_frames_ = std::max(declared_frames_, wav_declared_frames(fd));
    } else if (!standard_input && type == SF_FORMAT_AIFF) {
        declared_frames_ = std::max(declared_frames_, aiff_declared_frames(fd));
    }
    if (relay_ && relay_->riff()) {
        const RiffLayout& riff = *relay_->riff();
        if (relay_->zero_size_passed_on()) {
            stale_size_ = 0;
        }
        // A stream of unknown length is as long as it turns out to be.
        if (relay_->zero_size_passed_on() || !riff.size_known()) {
            frames_ = 0;
            declared_frames_ = 0;
        }
    }
    channels_ = info.channels;
    sample_rate_ = info.samplerate;
    format_ = FileFormat{info.format};
}

AudioReader::~AudioReader() {
    if (file_ != nullptr) {
        sf_close(handle(file_));
    }
    if (patched_) {
        ::close(patched_->fd);
    }
}

std::size_t AudioReader::read(float* interleaved, std::size_t frames) {
    if (!error_.empty() || ended_) {
        return 0;
    }
    const sf_count_t got =
        sf_readf_float(handle(file_), interleaved, static_cast<sf_count_t>(frames));
    if (got < 0 || (got == 0 && sf_error(handle(file_)) != SF_ERR_NO_ERROR)) {
        error_ = sndfile_error(handle(file_));
        return 0;
    }
    frames_read_ += got;
    if (got == 0) {
        ended_ = true;
        judge_stream_end();
    }
    return static_cast<std::size_t>(got);
}

void AudioReader::judge_stream_end() {
    if (!relay_ || !relay_->riff() || relay_->riff()->block_align == 0) {
        return;
    }
    const RiffLayout& riff = *relay_->riff();
    const bool to_the_end =
        relay_->zero_size_passed_on() || !riff.size_known() ||
        frames_read_ < static_cast<std::int64_t>(riff.data_size() / riff.block_align);
    if (!to_the_end) {
        return;  // the data chunk ended where it said, before the stream did
    }
    // The stream ran to its end before the data chunk's size: its end is
    // the audio's, and only a frame cut off there is missing.
    const std::uint64_t total = relay_->bytes_at_end();
    if (!relay_->error().empty()) {
        error_ = "reading standard input failed: " + relay_->error();
    }
    declared_frames_ = 0;
    if (total > riff.data_offset) {
        partial_bytes_ = static_cast<std::size_t>((total - riff.data_offset) % riff.block_align);
    }
}

AudioWriter::AudioWriter(const std::string& path, FileFormat format, int channels, int sample_rate)
    : path_(path), channels_(channels) {
    SF_INFO info{};
    info.format = format.code;
    info.channels = channels;
    info.samplerate = sample_rate;
    if (!sf_format_check(&info)) {
        throw AudioFileError("cannot write '" + path + "': " + format.container_name() +
                             " cannot hold " + format.encoding_name() + " at " +
                             std::to_string(sample_rate) + " Hz with " + std::to_string(channels) +
                             " channels");
    }
    temp_ = std::make_unique<TempFile>(path);
    // The temporary file keeps its descriptor; libsndfile only borrows it.
    SNDFILE* file = nullptr;
    {
        std::lock_guard lock(open_mutex());
        file = sf_open_fd(temp_->fd(), SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) {
            throw AudioFileError("cannot write '" + path + "': " + sndfile_error(nullptr));
        }
    }
    file_ = file;
    // Integer encodings clip what lies beyond full scale instead of wrapping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk carries the time of writing: without it the same input
    // gives the same bytes on every run.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

bool streamable(FileFormat format) {
    const int type = format.code & SF_FORMAT_TYPEMASK;
    const int sub = format.code & SF_FORMAT_SUBMASK;
    if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) {
        return sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 ||
               sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    }
    return type == SF_FORMAT_AU || type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG ||
           type == SF_FORMAT_MPEG;
}

AudioWriter::AudioWriter(int fd, const std::string& name, FileFormat format, int channels,
                         int sample_rate)
    : path_(name), channels_(channels) {
    if (!streamable(format)) {
        throw AudioFileError(name + " cannot take " + format.container_name() + " (" +
                             format.encoding_name() + "): its header must give the length");
    }
    SF_INFO info{};
    info.format = format.code;
    info.channels = channels;
    info.samplerate = sample_rate;
    const int type = format.code & SF_FORMAT_TYPEMASK;
    if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) {
        // libsndfile writes no WAV to a pipe: the header is ours, the samples
        // its own encoding of them, little-endian as in the file.
        const std::string header = stream_wav_header(format, channels, sample_rate);
        for (std::size_t done = 0; done < header.size();) {
            const ssize_t n = ::write(fd, header.data() + done, header.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw AudioFileError("cannot write " + name + ": " + std::strerror(errno));
            }
            done += static_cast<std::size_t>(n);
        }
        info.format = SF_FORMAT_RAW | (format.code & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
        sink_ = std::make_unique<StreamSink>();
        sink_->fd = fd;
    }
    SNDFILE* file = nullptr;
    {
        std::lock_guard lock(open_mutex());
        SF_VIRTUAL_IO io = StreamSink::io();
        file = sink_ ? sf_open_virtual(&io, SFM_WRITE, &info, sink_.get())
                     : sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) {
            throw AudioFileError("cannot write " + name + ": " + sndfile_error(nullptr));
        }
    }
    file_ = file;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioWriter::~AudioWriter() {
    if (file_ == nullptr) {
        return;
    }
    // Closing writes the header. Once the files are abandoned the process is
    // ending and the file is gone: nothing more goes into it.
    const TempWrite write;
    if (write.admitted()) {
        sf_close(handle(file_));
    }
}

void AudioWriter::write(const float* interleaved, std::size_t frames) {
    const TempWrite write;
    if (!write.admitted()) {
        throw AudioFileError("'" + path_ + "' was not written: interrupted");
    }
    const sf_count_t put =
        sf_writef_float(handle(file_), interleaved, static_cast<sf_count_t>(frames));
    if (put != static_cast<sf_count_t>(frames)) {
        const std::string name = temp_ ? "'" + path_ + "'" : path_;
        throw AudioFileError("cannot write " + name + ": " + sndfile_error(handle(file_)));
    }
}

void AudioWriter::write(const std::int32_t* interleaved, std::size_t frames) {
    const TempWrite write;
    if (!write.admitted()) {
        throw AudioFileError("'" + path_ + "' was not written: interrupted");
    }
    const sf_count_t put =
        sf_writef_int(handle(file_), interleaved, static_cast<sf_count_t>(frames));
    if (put != static_cast<sf_count_t>(frames)) {
        const std::string name = temp_ ? "'" + path_ + "'" : path_;
        throw AudioFileError("cannot write " + name + ": " + sndfile_error(handle(file_)));
    }
}

void AudioWriter::write_behind() noexcept {
    // Only a hint to the kernel: commit() still flushes and checks everything.
    if (temp_) {
        ::sync_file_range(temp_->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

std::size_t AudioWriter::commit(bool overwrite) {
    {
        const TempWrite write;
        if (!write.admitted()) {
            throw AudioFileError("'" + path_ + "' was not written: interrupted");
        }
        SNDFILE* file = handle(file_);
        file_ = nullptr;
        // Closing writes the final header (sizes); only then may the file appear.
        if (sf_close(file) != 0) {
            throw AudioFileError("cannot write '" + path_ + "': finishing the file failed");
        }
    }
    return temp_ ? temp_->commit(overwrite) : 0;
}

}  // namespace sorn::tools
