// fatal: turns an unrecoverable condition into the one exception the entry handles.
#include "fatal.h"

namespace lumq {

void fatal(const char* message) { throw failure(message); }

}  // namespace lumq
