// byte_sink: where a writer's bytes go, a file descriptor or memory.
#pragma once
#include <cstddef>
#include <new>
#include <string>

#include "lumq/lumq.h"

namespace lumq {

class byte_sink {
public:
    virtual ~byte_sink() = default;
    // Takes all `count` bytes or ends through fatal.
    virtual void write(const void* bytes, size_t count) = 0;
    // A hint before a long run of writes: about `count` more bytes are coming, so that a sink
    // that grows can make its room once instead of again and again.
    virtual void expect(size_t count) { static_cast<void>(count); }
};

// Writes to a descriptor; a failed write is fatal with `failure_code`.
class fd_sink : public byte_sink {
public:
    fd_sink(int fd, lumq_error failure_code) : fd_(fd), failure_code_(failure_code) {}
    void write(const void* bytes, size_t count) override;

private:
    int fd_;
    lumq_error failure_code_;
};

class string_sink : public byte_sink {
public:
    void write(const void* bytes, size_t count) override {
        data.append(static_cast<const char*>(bytes), count);
    }
    // Only a hint: room that cannot be had now is not a failure, the writes may still fit.
    void expect(size_t count) override {
        if (count > data.max_size() - data.size()) return;
        try {
            data.reserve(data.size() + count);
        } catch (const std::bad_alloc&) {
        }
    }
    std::string data;
};

}  // namespace lumq
