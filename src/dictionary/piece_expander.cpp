// piece_expander: text mode, the header and the expansion, each driven by the bytes pushed in.
//
// Text mode keeps two facts from one piece to the next, as the chunked reader of a file does: a
// carriage return that was the piece's last byte (the next byte is delivered in its place,
// unexamined, unless it is a Ctrl-Z), and a Ctrl-Z seen (nothing after it counts). Runs of bytes
// that text mode leaves alone go on where they lie, without a copy.
#include "piece_expander.h"

#include "byte_values.h"
#include "text_reader.h"

namespace lumq {

piece_expander::piece_expander(byte_sink& sink) : sink_(sink) {}

piece_expander::~piece_expander() = default;

void piece_expander::deliver(const unsigned char* bytes, size_t count) {
    if (!header_.done()) {
        const size_t used = header_.take(bytes, count);
        bytes += used;
        count -= used;
        if (!header_.done()) return;
        expander_ = std::make_unique<text_expander>(header_.definitions(), sink_);
    }
    if (count > 0) expander_->expand(bytes, count);
}

void piece_expander::feed(const unsigned char* bytes, size_t count) {
    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + count;
    while (at < end && !ended_) {
        if (after_carriage_return_) {
            after_carriage_return_ = false;
            if (*at == CTRL_Z) {
                ended_ = true;
                break;
            }
            deliver(at, 1);
            ++at;
            continue;
        }
        // A NUL is the expansion's to judge; only the two bytes text mode acts on stop here.
        const unsigned char* stop = at;
        while ((stop = find_text_stop(stop, end)) < end && *stop == 0) ++stop;
        if (stop > at) deliver(at, static_cast<size_t>(stop - at));
        at = stop;
        if (at == end) break;
        if (*at == CTRL_Z) {
            ended_ = true;
            break;
        }
        after_carriage_return_ = true;  // a carriage return, dropped
        ++at;
    }
    if (expander_) expander_->flush();
}

void piece_expander::finish() {
    if (!header_.done()) header_.fail_at_end();
    expander_->flush();
}

}  // namespace lumq
