// Finding and loading the configuration file at start-up, with the search reported on stdout.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "platform/folders.h"
#include "state/config.h"

namespace zarno {

// Looks for the configuration, in this order: zarno.config.json in the Resources folder beside
// the executable's folder (when that folder exists), zarno.config.json in the working directory
// and the two folders above it, then zarno.config.demo.json in the working directory and the
// one above. The first candidate that exists is read; a candidate that exists but cannot be
// read or parsed is the error (no later candidate, no default). None at all gives
// default_config(). Prints the working directory, the candidates and the outcome; prints nothing
// after the loading line on failure. The executable is `folders`', the file is read through
// `files`. Call once, on the main thread, during start-up.
ConfigResult load_config(const platform::Folders& folders, const platform::Files& files);

// load_config with the executable's path given (nothing: unknown, so no Resources folder).
ConfigResult load_config_for(const std::optional<std::filesystem::path>& executable,
                             const platform::Files& files);

}  // namespace zarno
