// c_stream_expander: the streaming expander of <lumq/lumq.h>, its text kept or handed on.
#include <new>
#include <string>

#include "byte_sink.h"
#include "c_guard.h"
#include "failure_codes.h"
#include "lumq/lumq.h"
#include "piece_expander.h"

namespace lumq {

namespace {

// Where the text goes: the caller's callback, or a buffer the caller takes from.
class output_sink : public byte_sink {
public:
    // A null callback selects the buffer: write then appends to `made`, which
    // lumq_stream_expander_take empties.
    output_sink(lumq_output_fn callback, void* context) : callback_(callback), context_(context) {}
    void write(const void* bytes, size_t count) override {
        if (callback_ != nullptr)
            callback_(static_cast<const char*>(bytes), count, context_);
        else
            made.append(static_cast<const char*>(bytes), count);
    }
    std::string made;

private:
    lumq_output_fn callback_;
    void* context_;
};

}  // namespace

}  // namespace lumq

// The handle behind the C functions. Members are built in declaration order, so `sink` must stay
// declared before `expander`, whose constructor is given it.
struct lumq_stream_expander {
    lumq_stream_expander(lumq_output_fn output, void* context)
        : sink(output, context), expander(sink) {}

    // Runs `work`; a failure is kept and given again by every later call.
    template <typename Work>
    lumq_error guarded(Work work) {
        if (failed != LUMQ_OK) return failed;
        try {
            work();
        } catch (...) {
            failed = lumq::code_of_current_exception();
        }
        return failed;
    }

    lumq::output_sink sink;
    lumq::piece_expander expander;
    // Holds the text last handed out, apart from `sink.made`, so that feeding more does not
    // disturb the bytes the caller is reading.
    std::string taken;
    lumq_error failed = LUMQ_OK;
    bool finished = false;
};

extern "C" {

lumq_error lumq_stream_expander_new(lumq_output_fn output, void* context,
                                    lumq_stream_expander** expander) {
    if (expander == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *expander = new (std::nothrow) lumq_stream_expander(output, context);
    return *expander == nullptr ? LUMQ_ERROR_OUT_OF_MEMORY : LUMQ_OK;
}

lumq_error lumq_stream_expander_feed(lumq_stream_expander* expander, const char* piece,
                                     size_t size) {
    if (expander == nullptr || (piece == nullptr && size > 0)) return LUMQ_ERROR_INVALID_ARGUMENT;
    // Feeding after a finish is an invalid argument, but a kept failure goes first: with `failed`
    // set this test is passed over and that code is returned below.
    if (expander->finished && expander->failed == LUMQ_OK) return LUMQ_ERROR_INVALID_ARGUMENT;
    // An empty piece only reports the kept state and never reaches the expander.
    if (size == 0) return expander->failed;
    return expander->guarded(
        [&] { expander->expander.feed(reinterpret_cast<const unsigned char*>(piece), size); });
}

lumq_error lumq_stream_expander_finish(lumq_stream_expander* expander) {
    if (expander == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    // A repeated finish does no work and gives the first one's result again.
    if (expander->finished) return expander->failed;
    // Set before the work, so a finish that fails is not run a second time.
    expander->finished = true;
    return expander->guarded([&] { expander->expander.finish(); });
}

lumq_error lumq_stream_expander_take(lumq_stream_expander* expander, const char** bytes,
                                     size_t* size) {
    if (bytes == nullptr || size == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    *bytes = nullptr;
    *size = 0;
    if (expander == nullptr) return LUMQ_ERROR_INVALID_ARGUMENT;
    // The swap hands over the text without copying it. With "abc" in `made`, `taken` becomes "abc"
    // and the previously taken text, now in `made`, is cleared. The returned pointer holds until
    // the next take or the free. With a callback `made` stays empty, so the size is 0.
    expander->taken.swap(expander->sink.made);
    expander->sink.made.clear();
    *bytes = expander->taken.data();
    *size = expander->taken.size();
    // A kept failure is not reported here, so text made before it can still be taken.
    return LUMQ_OK;
}

void lumq_stream_expander_free(lumq_stream_expander* expander) { delete expander; }

}  // extern "C"
