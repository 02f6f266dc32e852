#pragma once

// Boxes as a failed comparison prints them: which kind, and its text.

#include <ostream>

#include "gui/headless/gui_headless.h"

namespace gui::headless {

inline void PrintTo(const Box& box, std::ostream* out) {
  *out << (box.error ? "error box \"" : "message box \"") << box.text << '"';
}

}  // namespace gui::headless
