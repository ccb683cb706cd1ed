// Writes the LV2 bundle's manifest.ttl and Sorn.ttl from Sorn's parameter
// declarations, at build time:  sorn-lv2-turtle BUNDLE_DIR BINARY_NAME
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "lv2_product.h"
#include "sorn/framework/lv2/bundle_turtle.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
    // Written beside and renamed, so a failed build leaves no half file.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sorn-lv2-turtle BUNDLE_DIR BINARY_NAME\n";
        return 2;
    }
    const std::string dir = argv[1];
    const auto files = sorn::framework::lv2::bundle_turtle(
        sorn::plugin::sorn_description(), sorn::plugin::kLv2Product.base_uri, argv[2], "Sorn.ttl");
    if (!write_file(dir + "/manifest.ttl", files.manifest) ||
        !write_file(dir + "/Sorn.ttl", files.plugins)) {
        std::cerr << "sorn-lv2-turtle: cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
