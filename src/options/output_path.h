#pragma once
// Where a source file's output goes below an output directory. The bundler
// writes there and the linker prints import paths that point there, so both
// place a file by this one rule.

#include <string>
#include <string_view>

#include "global/error.h"
#include "options/loader.h"

namespace qir::options {

/// The extension of a path's last component, with its dot: from the last
/// '.' that is not the component's first character and has at least one
/// character after it. Empty when there is none.
std::string_view extensionOf(std::string_view path);

/// The segment that stands for each ".." an input climbs above the working
/// directory in its output path ("../x/a.ts" is placed at "_.._/x/a.js").
inline constexpr std::string_view kParentDirSegment = "_.._";

/// The output path of `input` (absolute, or relative to the absolute
/// directory `cwd`) relative to the output directory: its path from `cwd`,
/// normalised, with its extension replaced by the one `out_extensions` maps
/// it to (kept when unmapped, and kept for an ".mjs" file beside a file of
/// the name it would take, as packages of both module forms ship them: the
/// two would be written to one output). An input outside `cwd` is placed inside as
/// well: each ".." it starts with becomes kParentDirSegment, so no output
/// path leaves the output directory. `BadPathName` for an input that names
/// `cwd` itself; `NameTooLong` for paths past the join buffer.
Result<std::string> outputPathFor(std::string_view cwd, std::string_view input, const OutExtensionMap& out_extensions);

}  // namespace qir::options
