// Writes every factory preset as a VST3 preset file into a folder:
//   sorn-make-vst3-presets plugin/assets/presets/vst3
// The files are committed, so that every build (the Windows one included)
// installs the same bytes; a test checks that they still match the presets.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "sorn/framework/presets/preset_folder.h"
#include "sorn/framework/presets/vst3_preset_file.h"
#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/presets/factory_presets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sorn-make-vst3-presets FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    const auto description = sorn::plugin::make_sorn_description(nullptr);
    for (const auto& factory : sorn::plugin::factory_presets()) {
        const auto preset = sorn::plugin::make_preset(factory);
        auto file = folder / sorn::framework::preset_file_name(preset.info.name);
        file.replace_extension(".vstpreset");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << sorn::framework::make_vst3_preset_file(description->identity().vst3_class_id,
                                                      sorn::framework::encode(preset.state));
        if (!out.flush()) {
            std::cerr << "sorn-make-vst3-presets: cannot write " << file.string() << "\n";
            return 1;
        }
    }
    return 0;
}
