#pragma once
// The discord command: opens the community chat page with the desktop's
// opener.

#include <optional>
#include <string>
#include <string_view>

#include "global/error.h"

namespace qir::cli {

/// The page that the discord command opens.
inline constexpr std::string_view kDiscordUrl = "https://discord.gg/qir";

/// The first executable `name` in the directories of `path_value` (the
/// value of PATH; null means unset, which searches
/// "/usr/local/bin:/bin/:/usr/bin"). Relative directories are never
/// searched: a project folder must not be able to plant the opener.
std::optional<std::string> findExecutable(std::string_view name, const char* path_value);

/// Runs `xdg-open` on the page, its standard streams on /dev/null, and
/// waits for it; its exit status is ignored. `FileNotFound` when there is
/// no opener, or the error of starting it.
Result<void> openDiscord();

}  // namespace qir::cli
