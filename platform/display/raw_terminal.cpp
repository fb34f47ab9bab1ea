/*
 * Derives key-reading terminal settings from a saved copy, which stays unmodified; applying them
 * is left to the caller.
 */
#include "platform/display/raw_terminal.h"

namespace raw_terminal {

termios keys(const termios& saved, bool wait_for_a_byte) {
    termios raw = saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = wait_for_a_byte ? 1 : 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace raw_terminal
