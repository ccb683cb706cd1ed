#pragma once
// How sorn-render tells the user what it did: the per-file report as text or
// as one line of JSON, and the parameter list. Pure formatting; allocates.

#include <string>
#include <vector>

#include "engine.h"
#include "job.h"

namespace sorn::render {

// Several lines, each ending in a newline. Only for a file that was
// written (or, with --measure, read); an incomplete decode and every
// warning stand out in capitals.
std::string text_report(const FileReport& report);

// One JSON object on one line, ending in a newline. A failed file gives
// {"input", "output", "ok": false, "error"}; a written one every measure,
// with "ok" false when it has warnings, the input's and the output's
// loudness, and with a loudness target or a true-peak ceiling the settings
// found ("target", also on a refused file). With --measure, the input's
// half alone, without "output". Levels of silence (minus infinity in dB or
// LUFS) are null.
std::string json_report(const FileReport& report);

// A table: id, name, range, default, current.
std::string parameter_table(const std::vector<ParamInfo>& params);

// Linear amplitude in dB with two decimals, "-inf" for silence.
std::string db_text(double linear);

}  // namespace sorn::render
