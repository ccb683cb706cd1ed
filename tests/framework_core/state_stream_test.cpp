/*
 * Checks how a saved state's JSON moves through host streams in two forms: behind an eight-byte
 * little-endian length, or plain with no frame at all. The framed functions keep calling until all
 * bytes have moved, while the plain ones make a single call and treat a short count as failure.
 * Chunked streams supply the partial transfers and errors, and a LogCapture created before the
 * call collects the log lines. Most tests compare the whole list of lines, so an extra line fails
 * them as surely as a missing one.
 */
#include <gtest/gtest.h>

#include "fresh_state.h"
#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/state/memory_stream.h"
#include "sorn/framework/state/state_stream.h"
#include "test_streams.h"

namespace sorn::framework {
namespace {

using test::ChunkedReader;
using test::ChunkedWriter;
using test::length_header;

std::string error_line(std::string_view message) {
    return format_log_line(LogLevel::error, kFrameworkLogTarget, message);
}

class LengthPrefixedRoundTrip : public testing::TestWithParam<std::uint64_t> {};

TEST_P(LengthPrefixedRoundTrip, survives_streams_that_move_a_few_bytes_per_call) {
    const std::string json(test::kFreshStateJson);
    LogCapture capture;

    ChunkedWriter writer(GetParam());
    ASSERT_TRUE(write_length_prefixed_state(writer, json));
    ASSERT_EQ(writer.bytes.size(), 485u);
    // 477 is 0x1DD, so the low byte DD comes first, then 01 and six zeros. The explicit length of
    // 8 keeps those zeros in the expected string.
    EXPECT_EQ(writer.bytes.substr(0, 8), std::string("\xDD\x01\0\0\0\0\0\0", 8));
    EXPECT_EQ(writer.bytes.substr(8), json);

    ChunkedReader reader(writer.bytes, GetParam());
    EXPECT_EQ(read_length_prefixed_state(reader), json);
    // Only the write logs here; reading the state back adds no line of its own.
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"[TRACE sorn::framework] Saved state (477 bytes)"});
}

// A chunk of 1 splits even the length into single bytes, 23 leaves a partial last piece of the 485
// bytes, and 4096 is larger than the whole frame.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, LengthPrefixedRoundTrip, testing::Values(1, 23, 4096));

struct LoadFailure {
    const char* name;
    std::string bytes;
    // Byte offset at which the reader starts returning -1; UINT64_MAX means it only ever runs out
    // of data.
    std::uint64_t fail_at;
    std::string_view message;
    friend void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }
};

class LengthPrefixedLoadFailure : public testing::TestWithParam<LoadFailure> {};

TEST_P(LengthPrefixedLoadFailure, fails_with_its_error_line) {
    const LoadFailure& c = GetParam();
    LogCapture capture;
    ChunkedReader reader(c.bytes, 3, c.fail_at);
    EXPECT_FALSE(read_length_prefixed_state(reader).has_value());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{error_line(c.message)});
}

// Offsets count from the start of the frame: an error at 4 falls within the eight length bytes,
// one at 12 comes after four body bytes. 268435457 is one more than 256 MiB, and 2^63 would turn
// negative as a signed 64-bit number.
INSTANTIATE_TEST_SUITE_P(
    Table, LengthPrefixedLoadFailure,
    testing::Values(LoadFailure{"empty_stream", "", UINT64_MAX, state_messages::kLengthReadFailed},
                    LoadFailure{"ends_after_5_bytes", length_header(2).substr(0, 5), UINT64_MAX,
                                state_messages::kLengthReadFailed},
                    LoadFailure{"error_inside_length", length_header(2) + "{}", 4,
                                state_messages::kLengthReadFailed},
                    LoadFailure{"length_268435457", length_header(268435457) + "{}", UINT64_MAX,
                                state_messages::kMalformedLength},
                    LoadFailure{"length_2_to_63", length_header(std::uint64_t{1} << 63), UINT64_MAX,
                                state_messages::kMalformedLength},
                    LoadFailure{"error_inside_body", length_header(10) + "0123456789", 12,
                                state_messages::kBufferReadFailed}),
    [](const testing::TestParamInfo<LoadFailure>& p) { return std::string(p.param.name); });

TEST(LengthPrefixedLoad, a_body_cut_short_by_the_end_of_the_stream_is_used_as_far_as_it_goes) {
    LogCapture capture;
    // The length promises 477 bytes but only 9 follow. Running out of data in the body is no
    // failure and logs nothing, unlike a -1 from the stream, so the caller may receive incomplete
    // JSON.
    ChunkedReader reader(length_header(477) + "{\"params\"", 23);
    EXPECT_EQ(read_length_prefixed_state(reader), "{\"params\"");
    EXPECT_TRUE(capture.lines().empty());
}

// The largest accepted length reserves 256 MiB but must not touch it: only
// the bytes the stream really delivers end up in the result.
TEST(LengthPrefixedLoad, accepts_exactly_256_mib_and_reads_what_the_stream_has) {
    LogCapture capture;
    // One byte less than the refused length in the table above, so the limit itself is allowed.
    // The ten digits arrive as 4, 4 and 2 bytes.
    ChunkedReader reader(length_header(268435456) + "0123456789", 4);
    EXPECT_EQ(read_length_prefixed_state(reader), "0123456789");
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LengthPrefixedLoad, an_empty_body_reads_as_empty) {
    ChunkedReader reader(length_header(0), 8);
    // The result must hold an empty string; an empty optional, which means failure, would not
    // compare equal.
    EXPECT_EQ(read_length_prefixed_state(reader), "");
}

struct SaveFailure {
    const char* name;
    std::uint64_t capacity;
    // What write returns once capacity is used up: 0 for a stream that takes no more, -1 for an
    // error.
    std::int64_t when_full;
    std::string_view message;
    friend void PrintTo(const SaveFailure& c, std::ostream* os) { *os << c.name; }
};

class LengthPrefixedSaveFailure : public testing::TestWithParam<SaveFailure> {};

TEST_P(LengthPrefixedSaveFailure, fails_with_its_error_line_and_no_trace) {
    const SaveFailure& c = GetParam();
    LogCapture capture;
    ChunkedWriter writer(5, c.capacity, c.when_full);
    EXPECT_FALSE(write_length_prefixed_state(writer, test::kFreshStateJson));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{error_line(c.message)});
}

// Capacity counts the length bytes too: 100 leaves room for 92 bytes of the body, and 8 takes the
// length whole and fails on the first body write. A return of 0 must end the save, since repeating
// the call on a full stream would never finish.
INSTANTIATE_TEST_SUITE_P(
    Table, LengthPrefixedSaveFailure,
    testing::Values(SaveFailure{"full_inside_length", 3, 0, state_messages::kLengthWriteFailed},
                    SaveFailure{"error_inside_length", 0, -1, state_messages::kLengthWriteFailed},
                    SaveFailure{"full_inside_body", 100, 0, state_messages::kBufferWriteFailed},
                    SaveFailure{"error_inside_body", 8, -1, state_messages::kBufferWriteFailed}),
    [](const testing::TestParamInfo<SaveFailure>& p) { return std::string(p.param.name); });

// A broken stream claiming more than it was offered must not push the read
// or write past the buffer.
TEST(LengthPrefixedStreams, counts_beyond_the_request_are_errors) {
    // Only the returned count is false; the buffers are not touched. Both calls already fail on
    // the length, which is why the expected messages are the length ones.
    struct Boastful : StreamReader, StreamWriter {
        std::int64_t read(void*, std::uint64_t size) override {
            return static_cast<std::int64_t>(size) + 1;
        }
        std::int64_t write(const void*, std::uint64_t size) override {
            return static_cast<std::int64_t>(size) + 1;
        }
    } stream;
    LogCapture capture;
    EXPECT_FALSE(read_length_prefixed_state(stream).has_value());
    EXPECT_FALSE(write_length_prefixed_state(stream, "{}"));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{error_line(state_messages::kLengthReadFailed),
                                        error_line(state_messages::kLengthWriteFailed)}));
}

TEST(PlainState, reads_from_the_current_position_to_the_end_in_one_call) {
    const std::string json(test::kFreshStateJson);
    ChunkedReader reader("HOST-HEADER" + json, UINT64_MAX);
    // "HOST-HEADER" is 11 bytes long, so the state starts here and the size to read is 488 - 11 =
    // 477, not the size of the stream.
    reader.set_position(11);
    EXPECT_EQ(read_plain_state(reader), json);
    EXPECT_EQ(reader.reads, 1);
}

TEST(PlainState, a_short_read_fails) {
    LogCapture capture;
    // The single call delivers 100 of 477 bytes, and the rest is not asked for again.
    ChunkedReader reader(std::string(test::kFreshStateJson), 100);
    EXPECT_FALSE(read_plain_state(reader).has_value());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{error_line(state_messages::kShortRead)});
}

TEST(PlainState, fails_when_the_stream_cannot_tell_or_seek) {
    for (const bool tell_fails : {true, false}) {
        LogCapture capture;
        ChunkedReader reader("{}", 100);
        // Exactly one of the two fails in each pass. The size has to be known before anything is
        // read, so no read call may happen in either case.
        reader.fail_tell = tell_fails;
        reader.fail_seek = !tell_fails;
        EXPECT_FALSE(read_plain_state(reader).has_value());
        EXPECT_EQ(reader.reads, 0);
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{error_line(state_messages::kStreamSizeFailed)});
    }
}

TEST(PlainState, writes_in_one_call_and_reports_a_partial_write) {
    LogCapture capture;
    ChunkedWriter whole(UINT64_MAX);
    EXPECT_TRUE(write_plain_state(whole, test::kFreshStateJson));
    EXPECT_EQ(whole.bytes, test::kFreshStateJson);
    EXPECT_EQ(whole.writes, 1);

    ChunkedWriter partial(100);
    EXPECT_FALSE(write_plain_state(partial, test::kFreshStateJson));
    EXPECT_EQ(partial.writes, 1);
    // The single trace line belongs to the first writer; the partial write logs its error and no
    // success.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[TRACE sorn::framework] Saved state (477 bytes)",
                                        error_line(state_messages::kBufferWriteFailed)}));
}

TEST(StateTraceLines, name_the_json_length) {
    LogCapture capture;
    log_state_loaded(477);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"[TRACE sorn::framework] Loaded state (477 bytes)"});
}

// A framed state held in memory: only a length that matches the bytes after
// it exactly reads as a whole stream.
TEST(MemoryStream, tells_an_exact_frame_from_a_short_or_long_one) {
    const std::string json(test::kFreshStateJson);
    const std::string framed = length_header(json.size()) + json;
    struct Case {
        const char* name;
        std::string bytes;
        // Bytes left in the stream after the read; ran_out instead marks a body that ended before
        // its announced length.
        std::size_t remaining;
        bool ran_out;
    };
    const Case cases[] = {
        {.name = "exact", .bytes = framed, .remaining = 0, .ran_out = false},
        {.name = "one byte more", .bytes = framed + "x", .remaining = 1, .ran_out = false},
        {.name = "cut short",
         .bytes = framed.substr(0, framed.size() - 1),
         .remaining = 0,
         .ran_out = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStreamReader stream(c.bytes);
        const auto read = read_length_prefixed_state(stream);
        // All three cases read successfully, so the returned value alone cannot show a wrong
        // length; remaining() and ran_out() have to be checked as well.
        ASSERT_TRUE(read.has_value());
        // Taking off the eight length bytes and any surplus gives 477 for the exact frame, 486 - 8
        // - 1 = 477 for the longer one and 484 - 8 = 476 for the short one.
        EXPECT_EQ(*read, json.substr(0, c.bytes.size() - 8 - c.remaining));
        EXPECT_EQ(stream.remaining(), c.remaining);
        EXPECT_EQ(stream.ran_out(), c.ran_out);
    }
}

}  // namespace
}  // namespace sorn::framework
