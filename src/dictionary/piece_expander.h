// piece_expander: a compressed file expanded as it arrives, in pieces of any size.
#pragma once
#include <cstddef>
#include <memory>

#include "byte_sink.h"
#include "header_parser.h"
#include "text_expander.h"

namespace lumq {

// Takes a compressed file a piece at a time and writes its text to `sink` as far as the pieces
// so far allow, in fixed memory: the header's definitions and one output buffer, which goes to
// the sink at the end of every piece. Whatever the pieces, the bytes written and the failure
// raised are those of expanding the whole file at once: the file is read in text mode (a
// carriage return dropped, a Ctrl-Z ends it), a missing magic line throws lumq::failure marked
// not_compressed, a damaged header or a NUL in the text (after the text before it) is fatal
// "corrupt compressed file".
class piece_expander {
public:
    explicit piece_expander(byte_sink& sink);
    ~piece_expander();
    piece_expander(const piece_expander&) = delete;
    piece_expander& operator=(const piece_expander&) = delete;

    void feed(const unsigned char* bytes, size_t count);
    // The input is over: a header not yet complete fails here.
    void finish();

private:
    void deliver(const unsigned char* bytes, size_t count);

    byte_sink& sink_;
    bool after_carriage_return_ = false;
    bool ended_ = false;  // a Ctrl-Z was read: the rest of the input is not text
    header_parser header_;
    std::unique_ptr<text_expander> expander_;
};

}  // namespace lumq
