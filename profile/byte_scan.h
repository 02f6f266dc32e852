#pragma once

#include <cstddef>
#include <string_view>

#include "profile/profile_file.h"

namespace profile {

/// Both keys have their '=' at this place, so one search for '=' finds either.
inline constexpr std::size_t kKeyEqualsAt = 11;
static_assert(NameKey.size() == Cmd1Key.size() && NameKey[kKeyEqualsAt] == '=' &&
              Cmd1Key[kKeyEqualsAt] == '=');

/// The first CR or byte 26 in [first, last), or `last` when there is none. Raises nothing.
const char* FindLineStop(const char* first, const char* last);

/// The first position at or after `from` in `bytes` that the rewrite has to look at closely,
/// or bytes.size() when there is none: a byte 26, a CR that no LF follows inside `bytes`, or an
/// '=' where a key would have it, eleven bytes after an 'n' (or a 'c' too, when `commands`).
/// `bytes` must begin at the start of a line. Raises nothing.
std::size_t FindRewriteMark(std::string_view bytes, std::size_t from, bool commands);

}  // namespace profile
