// cli_runner: runs the built lumq in a fresh temporary directory and collects what it did.
#pragma once
#include <string>

namespace lumq {

struct cli_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

class scratch_directory {
public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Names in the directory, sorted, one per line.
    std::string listing() const;
    // Runs `command` with sh in the directory; $LUMQ names the binary.
    cli_result run(const std::string& command) const;

private:
    std::string path_;
};

// The header of a compressed file in which every slot is plain.
std::string plain_header();

}  // namespace lumq
