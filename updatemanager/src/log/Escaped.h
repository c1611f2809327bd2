// Text from outside (a server's reply, the environment, the command line)
// as it may be written to the log or a terminal.
#pragma once

#include <string>

namespace Vintrel::Engine {

// `text` with its control characters (below 0x20, and DEL) written as
// escapes ("\n", "\r", "\t", "\x1b"), so that it can neither end its line
// early, nor start a line that looks like the program's own, nor drive the
// terminal it is shown on.
std::string Escaped(const std::string& text);

}  // namespace Vintrel::Engine
