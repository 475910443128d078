// byte_sink: where a writer's bytes go, a file descriptor or memory.
#pragma once
#include <cstddef>
#include <string>

namespace lumq {

class byte_sink {
public:
    virtual ~byte_sink() = default;
    // Takes all `count` bytes or ends through fatal.
    virtual void write(const void* bytes, size_t count) = 0;
};

// Writes to a descriptor; a failed write is fatal with `failure_message`.
class fd_sink : public byte_sink {
public:
    fd_sink(int fd, const char* failure_message) : fd_(fd), failure_message_(failure_message) {}
    void write(const void* bytes, size_t count) override;

private:
    int fd_;
    const char* failure_message_;
};

class string_sink : public byte_sink {
public:
    void write(const void* bytes, size_t count) override {
        data.append(static_cast<const char*>(bytes), count);
    }
    std::string data;
};

}  // namespace lumq
