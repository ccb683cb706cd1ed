/*
 * Supplies samples from a clip in memory or from a temporary file, and chooses how an input can be
 * read again from its start. The spool drains its source while it is constructed and from then on
 * is only read, by byte offset, so many readers can share it. Each reader keeps just its own
 * position and a shared pointer to the clip or spool, which lives until the last holder lets go.
 */
#include "source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "sorn/tools/atomic_file.h"

namespace sorn::render {

tools::FileFormat DemoSource::format() const {
    return tools::FileFormat{SF_FORMAT_WAV | SF_FORMAT_FLOAT};
}

// position_ never passes the clip's length, so the subtraction cannot wrap, and at the end it
// gives 0.
std::size_t DemoSource::read(float* interleaved, std::size_t frames) {
    const std::size_t n = std::min(frames, clip_->left.size() - position_);
    for (std::size_t i = 0; i < n; ++i) {
        interleaved[2 * i] = clip_->left[position_ + i];
        interleaved[2 * i + 1] = clip_->right[position_ + i];
    }
    position_ += n;
    return n;
}

Spool::Spool(Source& from)
    : channels_(from.channels()), rate_(from.sample_rate()), format_(from.format()) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        const char* named = std::getenv("TMPDIR");
        throw tools::FileError(
            "cannot keep standard input for the renders of the search: the temporary folder '" +
            std::string(named != nullptr ? named : "/tmp") + "' (TMPDIR) is not a folder");
    }
    // mkostemp replaces the six X's in place, hence a writable string rather than a path.
    std::string name = (folder / "sorn-render-spool-XXXXXX").string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    // Takes the error number by value, since building the message could change errno.
    const auto refused = [&](int error) {
        return tools::FileError("cannot keep standard input for the renders of the search in '" +
                                folder.string() + "' (" + std::strerror(error) +
                                "; TMPDIR names another folder)");
    };
    if (fd_ < 0) {
        throw refused(errno);
    }
    // Unlinked at once: nothing is left behind, whatever ends the process.
    ::unlink(name.c_str());
    const auto ch = static_cast<std::size_t>(channels_);
    constexpr std::size_t chunk = 65536;
    std::vector<float> buffer(chunk * ch);
    try {
        for (;;) {
            const std::size_t n = from.read(buffer.data(), chunk);
            if (n == 0) {
                break;
            }
            const auto* bytes = reinterpret_cast<const char*>(buffer.data());
            std::size_t left = n * ch * sizeof(float);
            // write() may accept only part of the chunk, so the rest is offered again from where
            // it stopped.
            while (left > 0) {
                const ssize_t w = ::write(fd_, bytes, left);
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w < 0) {
                    throw refused(errno);
                }
                bytes += w;
                left -= static_cast<std::size_t>(w);
            }
            frames_ += static_cast<std::int64_t>(n);
        }
    } catch (...) {
        ::close(fd_);
        // The destructor does not run for a constructor that throws, so the descriptor has to be
        // closed here.
        throw;
    }
    // Known only now that the reading has ended.
    declared_ = from.declared_frames();
    error_ = from.error();
    stale_size_ = from.stale_data_size();
    partial_bytes_ = from.partial_frame_bytes();
}

Spool::~Spool() {
    ::close(fd_);
}

// Uses pread, which leaves the descriptor's shared file position alone, so concurrent readers do
// not disturb each other. The count is cut to what is left: with 100000 frames kept, asking for
// 65536 from frame 65536 gives 34464, and a start at or past the end gives 0.
std::size_t Spool::read_at(std::int64_t frame, float* interleaved, std::size_t frames) const {
    const auto ch = static_cast<std::size_t>(channels_);
    const std::size_t n = std::min<std::size_t>(
        frames, static_cast<std::size_t>(std::max<std::int64_t>(0, frames_ - frame)));
    auto* bytes = reinterpret_cast<char*>(interleaved);
    std::size_t left = n * ch * sizeof(float);
    // In bytes: frame 1000 of a stereo input begins at 1000 * 2 * 4 = 8000.
    auto offset = static_cast<off_t>(frame) * static_cast<off_t>(ch * sizeof(float));
    while (left > 0) {
        const ssize_t r = ::pread(fd_, bytes, left, offset);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // n was cut to the frames written, so an end of file here means the file has shrunk, not
        // that the input is over.
        if (r <= 0) {
            throw tools::FileError(std::string("cannot read back the input kept for the search (") +
                                   (r < 0 ? std::strerror(errno) : "it was cut short") + ")");
        }
        bytes += r;
        offset += r;
        left -= static_cast<std::size_t>(r);
    }
    return n;
}

std::size_t SpoolSource::read(float* interleaved, std::size_t frames) {
    const std::size_t n = spool_->read_at(position_, interleaved, frames);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

Reopen reopener(const std::string& input, Source& first) {
    if (input.empty()) {
        auto* demo = dynamic_cast<DemoSource*>(&first);
        std::shared_ptr<const tools::DemoClip> clip =
            demo != nullptr ? demo->clip()
                            : std::make_shared<const tools::DemoClip>(tools::make_demo_clip());
        return [clip] { return std::make_unique<DemoSource>(clip); };
    }
    if (input == "-") {
        // The spool is filled here, before the function returns, so a failure to keep the input is
        // thrown from this call and not from a later render.
        std::shared_ptr<const Spool> spool = std::make_shared<const Spool>(first);
        return [spool] { return std::make_unique<SpoolSource>(spool); };
    }
    // The path is captured by value, so the function may outlive the caller's string.
    return [input] { return std::make_unique<FileSource>(input); };
}

}  // namespace sorn::render
