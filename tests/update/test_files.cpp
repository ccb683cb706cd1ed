/*
 * Gives tests a uniquely named scratch folder that lives as long as its object, and moves whole
 * files in and out of strings byte for byte.
 */
#include "update/test_files.h"

#include <fstream>
#include <iterator>
#include <random>

namespace sorn::test {

TemporaryFolder::TemporaryFolder() {
    std::random_device random;
    // Two random numbers keep test processes running at the same time out of each other's folders.
    path_ = std::filesystem::temp_directory_path() /
            ("sorn-update-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, as a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

std::string read_text(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace sorn::test
