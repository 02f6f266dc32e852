#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "profile/byte_scan.h"

namespace profile {

/// "cmd1       = ?log D.M.YYYY" for `date`, with no leading zeros.
std::string LogCommandLine(const platform::LocalDate& date);

/// Turns every command line of each profile named in `names` in profile.dat into the log command of
/// the date `today` gives at that moment, by way of NEWprofile.dat. Holds the lock of
/// profile.dat from before it reads the file until the new one is in place, so that a rewrite
/// by another run comes wholly before or after it. Does nothing for no names. Raises
/// std::length_error, before anything is touched, for more names than NameTable takes, and
/// IoError; profile.dat then keeps its old content (or the whole new one, when Replace made the
/// move but could not make it durable), every file opened here is closed, and a NEWprofile.dat
/// this call created or emptied is removed. The lines are scanned on `scan`, which must run
/// here: tests choose it, to check every path against the same text.
void RewriteProfiles(std::span<const std::string> names, platform::FileSystem& files,
                     const std::function<platform::LocalDate()>& today,
                     ScanPath scan = FastestScanPath());

}  // namespace profile
