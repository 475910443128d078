// main: lumqgrep's entry; all it does is in grep_run.
#include "grep_run.h"

int main(int argc, char** argv) { return lumq::run_lumqgrep(argc, argv); }
