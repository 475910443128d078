// grep_run: lumqgrep from its command line to its exit status.
#pragma once

namespace lumq {

// Runs lumqgrep; returns grep's exit status (0 a line selected, 1 none, 2 trouble).
int run_lumqgrep(int argc, char** argv);

}  // namespace lumq
