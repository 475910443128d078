// decompress_file: a compressed file's text to standard output.
#pragma once
#include "thread_count.h"
#include "work_pool.h"

namespace lumq {

// Expands the compressed file `name` ("-" is standard input) onto standard output. Fatal
// "output file would overwrite input file" before anything is written when standard output is
// that very file, as `lumq -d f.lmq >> f.lmq` would make it: the text would be read back and
// expanded again without end. A long text in a regular file is expanded on up to the run's
// allowed threads, those of `pool`.
void decompress_file(const char* name, run_threads& threads, work_pool& pool);

// The same refusal for every one of `names[0..count)` at once, before the first is expanded: a
// later input that is standard output would otherwise be found only after the earlier texts
// were appended to it. Names that cannot be looked at are left to their turn.
void refuse_inputs_that_are_standard_output(char* const names[], int count);

}  // namespace lumq
