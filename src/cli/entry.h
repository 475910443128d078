// entry: the whole command, from its argument vector to its exit status.
#pragma once
#include "lumq/lumq.hpp"

namespace lumq {

// Runs the command: returns the exit status, or throws lumq::failure.
int run_lumq(int argc, char* argv[]);
// Prints the failure as the command reports it and returns the exit status, 255.
int report_failure(const failure& failed);

}  // namespace lumq
