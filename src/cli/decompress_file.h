// decompress_file: a compressed file's text to standard output.
#pragma once

namespace lumq {

// Expands the compressed file `name` ("-" is standard input) onto standard output. Fatal
// "output file would overwrite input file" before anything is written when standard output is
// that very file, as `lumq -d f.lmq >> f.lmq` would make it: the text would be read back and
// expanded again without end.
void decompress_file(const char* name);

}  // namespace lumq
