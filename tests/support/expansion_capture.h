// expansion_capture: runs the decompressor on bytes in memory and keeps everything it did,
// the bytes written before a failure included.
#pragma once
#include <string>
#include <string_view>

#include "compressed_writer.h"
#include "decompressor.h"
#include "fatal.h"
#include "text_reader.h"

namespace lumq {

struct expansion_outcome {
    std::string output;  // bytes written, also those written before a failure
    bool failed = false;
    bool not_compressed = false;
    std::string message;
};

inline expansion_outcome expand_capturing(std::string_view raw) {
    text_reader reader;
    reader.memory = raw;
    string_sink sink;
    expansion_outcome result;
    try {
        decompress_stream(reader, sink);
    } catch (const failure& caught) {
        result.failed = true;
        result.not_compressed = caught.not_compressed();
        result.message = caught.what();
    }
    result.output = std::move(sink.data);
    return result;
}

}  // namespace lumq
