// cli_runner: a throwaway directory per case, the binary run through sh.
#include "cli_runner.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace lumq {

// Gives each test a directory of its own and runs shell commands in it. The constructor makes the
// directory and the destructor removes it with its contents, so the object must outlive each use
// of its path. Files are written and read as raw bytes, by names relative to that directory. A run
// sends both output streams to files beside the directory, not in it, so a listing shows just what
// the test and its command left there.
scratch_directory::scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumq-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

scratch_directory::~scratch_directory() {
    std::error_code ignored;
    // A test may have taken away the owner's rights, which would keep remove_all from emptying the
    // directory. The error_code overloads report failures without throwing from the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void scratch_directory::write(const std::string& name, const std::string& content) const {
    std::ofstream file(path_ + "/" + name, std::ios::binary);
    file << content;
}

std::string scratch_directory::read(const std::string& name) const {
    std::ifstream file(path_ + "/" + name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool scratch_directory::exists(const std::string& name) const {
    // lstat doesn't follow links, so a dangling symbolic link counts as existing.
    struct stat status {};
    return ::lstat((path_ + "/" + name).c_str(), &status) == 0;
}

std::string scratch_directory::listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) text += name + "\n";
    return text;
}

cli_result scratch_directory::run(const std::string& command) const {
    // For /tmp/lumq-test-aB3xYz the output goes to /tmp/lumq-test-aB3xYz.out and the errors to the
    // same name with .err added.
    const std::string out_file =
        path_ + "/../" + std::filesystem::path(path_).filename().string() + ".out";
    const std::string err_file = out_file + ".err";
    // The parentheses make the redirections cover the whole command, even a list such as "a; b".
    const std::string line = "cd '" + path_ + "' && LUMQ='" + LUMQ_BINARY +
                             "' && export LUMQ && ( " + command + " ) >'" + out_file + "' 2>'" +
                             err_file + "'";
    const int raw = std::system(line.c_str());
    cli_result result;
    // Status stays -1 when the shell itself did not exit normally.
    if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    auto slurp = [](const std::string& name) {
        std::ifstream file(name, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    };
    result.out = slurp(out_file);
    result.err = slurp(err_file);
    std::remove(out_file.c_str());
    std::remove(err_file.c_str());
    return result;
}

// The 15 bytes of the magic line and 255 empty lines, 270 bytes in all.
std::string plain_header() { return "!!Compressed!!\n" + std::string(255, '\n'); }

}  // namespace lumq
