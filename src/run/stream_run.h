#pragma once

// kelvor - : the screen on standard input, its display file on standard
// output, and nothing else. No file is opened or made, no folder locked, no
// console shown; a failure is one line on standard error, and then nothing
// at all has reached standard output.

#include "run/command_line.h"

namespace kelvor {

class Terminal;

// The exit status: 0, or 1 when the screen could not be read or is too
// large (the refusal a file that large gets), the input was empty, or the
// display file could not be written whole.
int convert_standard_streams(Terminal& terminal, const CommandLine& line);

}  // namespace kelvor
