// The one way a display reads keys from a terminal or console: each key
// as it is typed, unechoed, with nothing acted on (Ctrl-C, Ctrl-Z, Ctrl-S
// and Enter are keys like any other).
#pragma once

#include <termios.h>

namespace raw_terminal {

// `saved` made raw. A read returns at once with what there is, or, when
// `wait_for_a_byte`, once a byte has come.
termios keys(const termios& saved, bool wait_for_a_byte);

}  // namespace raw_terminal
