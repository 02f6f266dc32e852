#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace profile {

/// The game client writes its keys with this exact spacing; any other spelling is no key.
inline constexpr std::string_view NameKey = "name       = ";
inline constexpr std::string_view Cmd1Key = "cmd1       = ";

inline constexpr char kProfileFile[] = "profile.dat";
inline constexpr char kNewProfileFile[] = "NEWprofile.dat";

/// The profile name of a name line: every byte from the 14th on, wherever the key stands.
std::string_view ExtractProfileName(std::string_view line);

/// Hands the profile name of every name line of profile.dat, in file order, to `sink`, each
/// before the next line is read. Raises IoError; names delivered before it stay delivered, and
/// the file is closed before the error leaves.
void ReadProfileNames(platform::FileSystem& files,
                      const std::function<void(const std::string&)>& sink);

}  // namespace profile
