#pragma once
// Hands a web address to the system's opener: the default browser opens it.
// Never runs a shell. Returns false when the opener could not be started;
// the page itself opening is not waited for. GUI thread; allocates.

#include <filesystem>
#include <string>

namespace sorn::framework::gui {

bool open_url(const std::string& url);

// Only http and https addresses without control characters are handed on.
bool is_openable_url(const std::string& url);

// Shows an existing folder in the system's file manager, the path handed on
// as one argument (never through a shell). False, and nothing started, for
// anything that is not an existing folder.
bool open_folder(const std::filesystem::path& folder);

}  // namespace sorn::framework::gui
