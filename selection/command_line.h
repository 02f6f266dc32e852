#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace selection {

/// Outside quotes a word is cut after this many characters and its rest is read as the next.
/// Inside a quoted stretch the word grows on; it is cut only once the stretch has closed.
inline constexpr std::size_t kMaxWordLength = 4096;

// The program itself needs only ArgumentCount and JoinedArguments. CommandLineArguments and
// Argument stay beside them on the same private word reader, keeping the words apart: the unit
// tests hold the one-pass functions to them word by word, and the fuzzer holds them to a plain
// reading of its own.

/// The words of a command line after word 0 (the program's name), up to the first empty word.
/// The text ends at its first NUL byte. There is no escape character: quotes only group.
/// Raises only std::bad_alloc.
std::vector<std::string> CommandLineArguments(std::string_view command_line);

/// How many arguments the command line holds: 0 means list mode. Raises nothing.
int ArgumentCount(std::string_view command_line) noexcept;

/// Argument k, counted from 1; the empty text for any k outside 1..ArgumentCount.
/// Raises only std::bad_alloc.
std::string Argument(std::string_view command_line, int k);

/// The arguments of CommandLineArguments with exactly one blank between neighbours and none at
/// either end, read in one pass without keeping the words apart. Raises only std::bad_alloc.
std::string JoinedArguments(std::string_view command_line);

}  // namespace selection
