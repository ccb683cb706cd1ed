// The saved state through CLAP streams: the exact bytes, streams that move a
// few bytes per call, every load failure leaving the parameters as they were
// with its exact log line, and a seeded stream of random and mutated blobs.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "clap_host_driver.h"

namespace sorn::test::clap_host {
namespace {

// Tests saving and loading through CLAP streams. A saved state is an eight-byte length, least
// significant byte first, followed by that many bytes of JSON; framed puts the length in front,
// and the tests hand the result to load or compare it with what save wrote. Many tests edit the
// fresh state's text, or move the parameters off their defaults first, so that a partly applied
// load shows. Log lines are captured by a LogWatch that has to be opened before the call it
// observes.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Replaces the first match only. When the text is not found, the check records which one it was,
// and replace then throws because npos lies beyond the end, so a case cannot quietly run on
// unedited JSON.
std::string with(std::string json, const std::string& from, const std::string& to) {
    const auto at = json.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return json.replace(at, from.size(), to);
}

// Moves every parameter away from its default, so a load that changes
// anything shows.
void set_non_defaults(const Instance& sorn) {
    InputEvents events;
    for (std::uint32_t i = 0; i < sorn.param_count(); ++i) {
        const auto info = sorn.info(i);
        // Envelope has its default at the top, 1 of 1, so it goes to 0; a parameter such as Law,
        // with default 0, goes to its maximum of 3.
        events.value(info.id, info.default_value == info.max_value ? 0.0 : info.max_value);
    }
    sorn.params().flush(sorn.plugin(), events.get(), nullptr);
}

class ClapState : public ::testing::Test {
protected:
    Host host;
    Instance sorn{host};
};

TEST_F(ClapState, fresh_instance_saves_the_485_documented_bytes) {
    ASSERT_EQ(kFreshStateJson.size(), 477u);
    // One byte per call, then 23, which does not divide the 485 bytes and so leaves a short last
    // write, then a size that takes everything at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{23}, std::size_t{1} << 20}) {
        LogWatch log;
        const auto saved = sorn.save(chunk);
        EXPECT_EQ(saved, framed(kFreshStateJson)) << "chunk " << chunk;
        EXPECT_TRUE(log.contains("[TRACE sorn::framework] Saved state (477 bytes)"));
    }
    const auto saved = sorn.save();
    // Guards the iterator arithmetic below, which needs at least eight bytes.
    ASSERT_GE(saved.size(), 8u);
    // 0xDD + 0x01 * 256 = 221 + 256 = 477, the length of the JSON without these eight bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + 8),
              (std::vector<std::uint8_t>{0xDD, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ClapState, a_stream_that_stops_taking_bytes_fails_the_save) {
    struct Case {
        std::size_t capacity;
        const char* line;
    };
    // 5 bytes run out inside the eight-byte length, while 100 bytes hold the length and the first
    // 92 bytes of JSON, so each stage reports its own message.
    const Case cases[] = {
        {5,
         "[ERROR sorn::framework] Failed to save state: Error or end of stream while writing the "
         "state length"},
        {100,
         "[ERROR sorn::framework] Failed to save state: Error or end of stream while writing the "
         "state buffer"},
    };
    for (const auto& c : cases) {
        LogWatch log;
        OutputStream stream(23);
        stream.capacity = c.capacity;
        EXPECT_FALSE(sorn.state().save(sorn.plugin(), stream.get()));
        EXPECT_TRUE(log.contains(c.line)) << c.capacity;
    }
}

TEST_F(ClapState, state_round_trips_byte_for_byte_through_small_reads) {
    set_non_defaults(sorn);
    const auto saved = sorn.save(23);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{23}}) {
        // Starts at the defaults while the saved state has none of them, so equal values can only
        // come from the load.
        Instance other(host);
        LogWatch log;
        ASSERT_TRUE(other.load(saved, chunk));
        EXPECT_EQ(other.all_values(), sorn.all_values());
        EXPECT_EQ(other.save(), saved);
        // The log counts the JSON alone, so the eight length bytes are taken off.
        EXPECT_TRUE(log.contains("[TRACE sorn::framework] Loaded state (" +
                                 std::to_string(saved.size() - 8) + " bytes)"));
    }
}

TEST_F(ClapState, load_asks_the_host_to_rescan_values_on_the_main_thread) {
    // Drops requests recorded earlier, so the list holds only what this load causes.
    host.rescans.clear();
    ASSERT_TRUE(sorn.load(framed(kFreshStateJson)));
    EXPECT_TRUE(host.rescans.empty()) << "the rescan waits for the main-thread callback";
    EXPECT_GT(host.callbacks_requested.load(), 0);
    sorn.run_main_thread();
    // Comparing the whole list requires exactly one request, and one that asks for values only.
    EXPECT_EQ(host.rescans, std::vector<std::uint32_t>{abi::CLAP_PARAM_RESCAN_VALUES});
}

TEST_F(ClapState, members_are_applied_by_kind_and_unknown_or_mismatched_ones_skipped) {
    struct Case {
        const char* what;
        std::string json;
        const char* id;
        double expected;  // CLAP value after loading onto a fresh instance
    };
    // A member of the wrong kind is skipped and the load still succeeds, so the parameter stays at
    // its default, which is 0 for Law. The extra id stands before "law" to show that loading
    // continues past it.
    const Case cases[] = {
        {"law by index", with(kFreshStateJson, R"("law":{"i32":0})", R"("law":{"i32":2})"), "law",
         2.0},
        {"law as a float is the wrong kind",
         with(kFreshStateJson, R"("law":{"i32":0})", R"("law":{"f32":2.0})"), "law", 0.0},
        {"a choice named by text",
         with(kFreshStateJson, R"("law":{"i32":0})", R"("law":{"string":"Smooth"})"), "law", 3.0},
        {"a boolean as an integer is the wrong kind",
         with(kFreshStateJson, R"("bypass":{"bool":false})", R"("bypass":{"i32":1})"), "bypass",
         0.0},
        {"bypass on",
         with(kFreshStateJson, R"("bypass":{"bool":false})", R"("bypass":{"bool":true})"), "bypass",
         1.0},
        {"a float given as null",
         with(kFreshStateJson, R"("drive":{"f32":0.0})", R"("drive":{"f32":null})"), "drive", 0.0},
        {"an extra id",
         with(kFreshStateJson, R"("law":{"i32":0},)", R"("foo":{"f32":1.0},"law":{"i32":3},)"),
         "law", 3.0},
        {"no version", with(kFreshStateJson, R"("version":"0.1.2",)", ""), "threshold", 0.9375},
        {"another version", with(kFreshStateJson, R"("0.1.2")", R"("9.9.9")"), "threshold", 0.9375},
        {"unknown field keys", with(kFreshStateJson, R"("fields":{})", R"("fields":{"zoom":"2"})"),
         "law", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own instance, since a skipped member keeps whatever value was there
        // before.
        Instance fresh(host);
        ASSERT_TRUE(fresh.load(framed(c.json)));
        EXPECT_EQ(fresh.value(numeric_id(c.id)), c.expected);
    }

    // Ids a state leaves out keep their current values.
    set_non_defaults(sorn);
    const auto before = sorn.all_values();
    // An empty "fields" object is included because a state without that key is refused.
    ASSERT_TRUE(sorn.load(framed(R"({"params":{"law":{"i32":1}},"fields":{}})")));
    auto expected = before;
    // Index 4 is Law in parameter order. It stood at its maximum of 3, so 1 must come from the
    // loaded state.
    expected[4] = 1.0;
    EXPECT_EQ(sorn.all_values(), expected);
}

TEST_F(ClapState, every_load_failure_changes_nothing_and_says_why) {
    const std::string error = "[ERROR sorn::framework] ";
    const auto fresh_framed = framed(kFreshStateJson);
    std::vector<std::uint8_t> huge_length{0x01, 0x00, 0x00, 0x10, 0, 0, 0, 0};  // 268435457
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // Number of bytes the stream delivers before it reports a read error; SIZE_MAX means that
        // it never does.
        std::size_t error_after;
        std::string line;  // empty: the load fails without a line
    };
    // A read error and an early end differ in the body: an error after 100 bytes is logged, while
    // a stream that ends after 200 of the 485 bytes fails without an error line. Inside the length
    // both give the same message.
    const Case cases[] = {
        {"stream ends inside the length",
         {0xDD, 0x01, 0, 0, 0},
         SIZE_MAX,
         error + "Failed to load state: Error or end of stream while reading the state length"},
        {"empty stream",
         {},
         SIZE_MAX,
         error + "Failed to load state: Error or end of stream while reading the state length"},
        {"length beyond 256 MiB", huge_length, SIZE_MAX,
         error + "Failed to load state: Malformed length"},
        {"read error in the body", framed(kFreshStateJson), 100,
         error + "Failed to load state: Error while reading the state buffer"},
        {"read error in the length", framed(kFreshStateJson), 0,
         error + "Failed to load state: Error or end of stream while reading the state length"},
        {"invalid JSON", framed(R"({"params":{},"fields":{})"), SIZE_MAX, ""},
        {"not JSON at all", framed("Sorn"), SIZE_MAX, ""},
        {"duplicate top-level key", framed(R"({"params":{},"params":{},"fields":{}})"), SIZE_MAX,
         ""},
        {"missing fields", framed(R"({"version":"0.1.2","params":{"law":{"i32":1}}})"), SIZE_MAX,
         ""},
        {"missing params", framed(R"({"version":"0.1.2","fields":{}})"), SIZE_MAX, ""},
        {"params of the wrong kind", framed(R"({"params":[],"fields":{}})"), SIZE_MAX, ""},
        {"fields of the wrong kind", framed(R"({"params":{},"fields":{"a":1}})"), SIZE_MAX, ""},
        {"body cut short by the end of the stream",
         std::vector<std::uint8_t>(fresh_framed.begin(), fresh_framed.begin() + 200), SIZE_MAX, ""},
    };
    // Most of these blobs derive from the fresh state or hold no values at all, so starting away
    // from the defaults makes a partly applied load visible.
    set_non_defaults(sorn);
    const auto before = sorn.all_values();
    const auto saved = sorn.save();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log;
        InputStream stream(c.bytes, 23);
        stream.error_after = c.error_after;
        EXPECT_FALSE(sorn.state().load(sorn.plugin(), stream.get()));
        EXPECT_EQ(sorn.all_values(), before);
        // This save is logged as well, but as a trace line, which the filter below leaves out.
        EXPECT_EQ(sorn.save(), saved);
        const auto lines = log.lines();
        std::vector<std::string> errors;
        for (const auto& line : lines) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (line.rfind("[ERROR", 0) == 0) errors.push_back(line);
        }
        if (c.line.empty()) {
            // The streamed message is evaluated only when the check fails, so front is never
            // called on an empty vector.
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            // The whole list is compared, so a second error line would fail the case too.
            EXPECT_EQ(errors, std::vector<std::string>{c.line});
        }
    }
}

// Hosts keep a single-precision copy of every value and send it back after
// restoring a state: the state must come through that unchanged, byte for
// byte, on the main thread and on the audio thread.
TEST_F(ClapState, values_the_host_sends_back_in_single_precision_keep_the_state) {
    std::vector<std::vector<std::uint8_t>> states{framed(kFreshStateJson)};
    // Values a user types, the ends of ranges and a drive off its step, as an
    // older or hand-edited state may hold.
    std::string typed = kFreshStateJson;
    // Each replacement works on the result of the one before. The left side must match the fresh
    // state's text exactly, including how numbers are written.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"("release":{"f32":150.0})", R"("release":{"f32":80.0})"},
             {R"("drive":{"f32":0.0})", R"("drive":{"f32":7.3149})"},
             {R"("threshold":{"f32":-1.5})", R"("threshold":{"f32":0.0})"},
             {R"("output":{"f32":-2.0})", R"("output":{"f32":-24.0})"},
             {R"("hold":{"f32":30.0})", R"("hold":{"f32":0.0})"},
             {R"("cutoff1":{"f32":150.0})", R"("cutoff1":{"f32":20.0})"},
             {R"("cutoff2":{"f32":600.0})", R"("cutoff2":{"f32":12000.0})"},
             {R"("attack":{"f32":3.0})", R"("attack":{"f32":7.7})"},
             {R"("periods":{"f32":3.0})", R"("periods":{"f32":2.2})"},
             {R"("law":{"i32":0})", R"("law":{"i32":3})"}}) {
        typed = with(typed, from, to);
    }
    states.push_back(framed(typed));
    // Positions across every range, set by the host and saved.
    for (int k = 0; k <= 16; ++k) {
        Instance source(host);
        InputEvents events;
        for (std::uint32_t i = 0; i < source.param_count(); ++i) {
            const auto info = source.info(i);
            // k runs from 0 to 16, so both ends of each range are included and the steps are 1/16
            // of it.
            const double at = info.max_value * k / 16.0;
            const bool stepped = (info.flags & abi::CLAP_PARAM_IS_STEPPED) != 0;
            // A stepped parameter needs a whole step: for Law and k = 3, 3 * 3 / 16 = 0.5625
            // becomes 1.
            events.value(info.id, stepped ? std::round(at) : at);
        }
        source.params().flush(source.plugin(), events.get(), nullptr);
        states.push_back(source.save());
    }

    for (std::size_t s = 0; s < states.size(); ++s) {
        SCOPED_TRACE(s);
        const auto& saved = states[s];
        Instance restored(host);
        ASSERT_TRUE(restored.load(saved));
        InputEvents echo;
        for (std::uint32_t i = 0; i < restored.param_count(); ++i) {
            const auto id = restored.info(i).id;
            // The cast to float and back drops the lower bits. Buffer's default of 0.9 / 5.9 has
            // no exact float, so the value sent differs slightly from the one stored, and the
            // plugin must not take that for a change.
            echo.value(id, static_cast<double>(static_cast<float>(restored.value(id))));
        }
        restored.params().flush(restored.plugin(), echo.get(), nullptr);
        EXPECT_EQ(restored.save(), saved);

        ASSERT_TRUE(restored.activate(48000.0));
        ASSERT_TRUE(restored.start_processing());
        AudioBlock block(2, 64, true);
        // The same values arrive once more through process, which must treat them just as flush
        // did.
        block.process(restored, &echo);
        EXPECT_EQ(restored.save(), saved);
    }
}

// One float step is the smallest change a host can send, and it is taken.
TEST_F(ClapState, a_value_one_float_step_away_is_a_change) {
    ASSERT_TRUE(sorn.load(framed(kFreshStateJson)));
    InputEvents events;
    std::vector<double> sent;
    for (std::uint32_t i = 0; i < sorn.param_count(); ++i) {
        const auto info = sorn.info(i);
        // Starts from the float copy, because that is the precision in which the host is assumed
        // to keep values.
        const auto now = static_cast<float>(sorn.value(info.id));
        double to = 0.0;
        if ((info.flags & abi::CLAP_PARAM_IS_STEPPED) != 0) {
            to = now > 0.0f ? 0.0 : 1.0;  // a discrete value moves a whole step
        } else {
            // Moves towards the far end, so the result never leaves 0 to 1: Threshold goes down
            // from 0.9375, while Drive goes up from 0 to the smallest positive float.
            to = static_cast<double>(std::nextafter(now, now < 0.5f ? 1.0f : 0.0f));
        }
        events.value(info.id, to);
        sent.push_back(to);
    }
    sorn.params().flush(sorn.plugin(), events.get(), nullptr);
    // Exact equality: each value must be stored as it was sent, neither rounded nor dismissed as
    // an echo of the old one.
    EXPECT_EQ(sorn.all_values(), sent);
    EXPECT_NE(sorn.save(), framed(kFreshStateJson));
}

TEST_F(ClapState, a_length_of_exactly_256_mib_is_not_malformed) {
    // The stream then ends at once; the length itself passes the check.
    std::vector<std::uint8_t> bytes{0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0};
    LogWatch log;
    // The load still fails, because no body follows the length; only the reason differs from the
    // malformed case.
    EXPECT_FALSE(sorn.load(bytes));
    EXPECT_FALSE(log.contains("[ERROR sorn::framework] Failed to load state: Malformed length"));
}

TEST_F(ClapState, modulation_never_reaches_the_saved_state) {
    InputEvents events;
    events.modulation(numeric_id("listen"), 1.0);
    events.modulation(numeric_id("drive"), 0.5);
    sorn.params().flush(sorn.plugin(), events.get(), nullptr);
    EXPECT_EQ(sorn.value(numeric_id("listen")), 0.0);
    EXPECT_EQ(sorn.save(), framed(kFreshStateJson));
}

// Random bytes, and the valid state with bytes flipped, dropped, repeated and
// spliced in, both raw and behind a matching length: the loader must never
// crash, and a refused blob must leave every value as it was.
TEST_F(ClapState, random_and_mutated_blobs_never_crash_and_failures_change_nothing) {
    // A fixed seed, so a failing round comes back identically on the next run.
    std::mt19937_64 rng(20260417);
    const std::string alphabet = R"({}[]":,.0123456789-+eEtrufalsn\ )";
    // Keys and wrappers from the state format, plus values at the edges: 1e39 is too large for a
    // float, 2147483648 is one more than a signed 32-bit integer holds, and the last entry is not
    // valid UTF-8.
    const std::vector<std::string> tokens = {
        R"("params")", R"("fields")",   R"("version")", R"({"f32":)", R"({"i32":)",
        R"({"bool":)", R"({"string":)", "null",         "1e39",       "-0.0",
        "2147483648",  R"("law")",      R"("drive")",   "\xff\xfe"};
    const auto valid = kFreshStateJson;
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string json;
        // Kind 0 is random bytes behind a correct length, 1 and 2 are edited states behind a
        // correct length, and 3 is an edited state with no length in front.
        const auto kind = rng() % 4;
        if (kind == 0) {
            // Sizes from 0 to 63, so an empty body is tried as well.
            json.resize(rng() % 64);
            for (auto& ch : json)
                ch = static_cast<char>(rng());
        } else {
            json = valid;
            const int edits = 1 + static_cast<int>(rng() % 6);
            // Erasing can empty the text, and the next line would then divide by zero.
            for (int e = 0; e < edits && !json.empty(); ++e) {
                const std::size_t at = rng() % json.size();
                switch (rng() % 5) {
                    case 0: json[at] = alphabet[rng() % alphabet.size()]; break;
                    case 1: json.erase(at, 1 + rng() % 8); break;
                    case 2: json.insert(at, tokens[rng() % tokens.size()]); break;
                    // substr makes a copy first, so inserting into the same string does not
                    // disturb its source.
                    case 3: json.insert(at, json.substr(at, rng() % 40)); break;
                    default: json[at] = static_cast<char>(json[at] ^ (1 << (rng() % 8))); break;
                }
            }
        }
        // Without a length in front, the first eight characters are read as one. Ordinary text
        // there gives a number far beyond 256 MiB.
        std::vector<std::uint8_t> blob = kind == 3 ? bytes_of(json) : framed(json);
        if (kind == 3 && blob.size() >= 8 && rng() % 2 == 0) {
            blob[rng() % 8] = static_cast<std::uint8_t>(rng());  // a wild length, raw
        }

        Instance target(host);
        // Values away from the defaults, so that a refused blob which had applied some members
        // would be noticed.
        set_non_defaults(target);
        const auto before = target.all_values();
        // Reads of 1 to 64 bytes, so the length and the JSON are split at changing places.
        const bool ok = target.load(blob, 1 + rng() % 64);
        if (ok) {
            ++accepted;
            for (double v : target.all_values()) {
                // An accepted blob may hold odd numbers, but no infinity or NaN may reach a
                // parameter.
                ASSERT_TRUE(std::isfinite(v)) << json;
            }
        } else {
            ASSERT_EQ(target.all_values(), before) << json;
        }
    }
    // Some mutations must survive, or the loader's success path went untested.
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace sorn::test::clap_host
