// decompress_file: a compressed file's text to standard output.
#include "decompress_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "byte_sink.h"
#include "decompressor.h"
#include "fatal.h"
#include "text_reader.h"

namespace lumq {

void decompress_file(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal("could not open input file");
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } closing{fd};
    // Text already buffered on standard output goes first.
    std::fflush(stdout);
    text_reader reader;
    reader.fd = fd;
    fd_sink standard_output(1, "could not write output");
    decompress_stream(reader, standard_output);
}

}  // namespace lumq
