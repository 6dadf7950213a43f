#pragma once

// The factory preset table and the .vstpreset files the build wrote from it, for the programs
// that test them (TOLVANE_PRESET_TABLE and TOLVANE_PRESET_DIR name them).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "preset_table.h"

namespace Tolvane::Test {

inline const std::vector<Cli::FactoryPreset>& factoryPresetTable()
{
    static const std::vector<Cli::FactoryPreset> presets = [] {
        std::vector<Cli::FactoryPreset> read;
        std::string error;
        EXPECT_TRUE(Cli::readPresetTable(TOLVANE_PRESET_TABLE, read, error)) << error;
        return read;
    }();
    return presets;
}

inline std::filesystem::path factoryPresetFile(const Cli::FactoryPreset& preset)
{
    return std::filesystem::path(TOLVANE_PRESET_DIR) / (preset.name + ".vstpreset");
}

} // namespace Tolvane::Test
