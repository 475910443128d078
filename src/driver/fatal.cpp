// fatal: turns an unrecoverable condition into the one exception the entry handles.
#include "fatal.h"

void fatal(const char* message) { throw lumq_failure(message); }
