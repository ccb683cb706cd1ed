#pragma once
// CLAP byte streams, handed to the plug-in for state saving and loading.
// read/write return the number of bytes moved, 0 at the end of the stream
// and -1 on error; either may move fewer bytes than asked.

#include <cstdint>

namespace sorn::framework::clap {

struct clap_istream {
    void* ctx;
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};
using clap_istream_t = clap_istream;

struct clap_ostream {
    void* ctx;
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};
using clap_ostream_t = clap_ostream;

}  // namespace sorn::framework::clap
