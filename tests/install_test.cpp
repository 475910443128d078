// Installation: `cmake --install` of this build into a scratch prefix puts the command, the
// manual, the completion, the library, its headers and its pkg-config and CMake files in place,
// and the example programs, in C and in C++, build against that prefix alone and run. Also the
// completion's reading of the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace lumq {

namespace {

// Puts the text in single quotes so the shell takes it as one literal word. A quote inside closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text becomes
// '', which still counts as a word; complete() relies on that for an empty last word.
std::string shell_quoted(const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Reads byte for byte. A file that cannot be opened yields an empty string and no error, so a
// caller has to notice a missing file some other way.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

#ifdef LUMQ_BUILD_DIR

TEST(Installation, InstallsIntoAPrefixAndTheExampleBuildsAgainstIt) {
    scratch_directory dir;
    const std::string prefix = dir.path() + "/prefix";
    const std::string cmake = shell_quoted(LUMQ_CMAKE_COMMAND);
    // Everything below looks into this prefix, so a failed install ends the test here instead of
    // setting off a long row of follow-on failures.
    const cli_result install = dir.run(cmake + " --install " + shell_quoted(LUMQ_BUILD_DIR) +
                                       " --prefix " + shell_quoted(prefix));
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // The directories come from the build's configuration and are joined below the prefix, so the
    // test follows layouts where, say, the library directory is not plain lib.
    const std::string bin = std::string(LUMQ_INSTALL_BINDIR) + "/";
    const std::string lib = std::string(LUMQ_INSTALL_LIBDIR) + "/";
    const std::string include = std::string(LUMQ_INSTALL_INCLUDEDIR) + "/lumq/";
    const std::string data = std::string(LUMQ_INSTALL_DATADIR) + "/";
    const std::string man = std::string(LUMQ_INSTALL_MANDIR) + "/";
    for (const std::string& path :
         {bin + "lumq", man + "man1/lumq.1", man + "man3/lumq.3", man + "man3/lumq_compress.3",
          data + "bash-completion/completions/lumq", lib + "liblumq.a", lib + "liblumq.so",
          lib + "liblumq.so.1", include + "lumq.h", include + "lumq.hpp", include + "lumq_api.h",
          include + "reader.hpp", data + "mime/packages/lumq.xml", data + "lumq/lumq.magic",
          lib + "pkgconfig/lumq.pc", lib + "cmake/lumq/lumq-config.cmake",
          lib + "cmake/lumq/lumq-config-version.cmake"}) {
        SCOPED_TRACE(path);
        // Zeroed first, so that after a failed stat the mode is 0 and the regular-file check fails
        // too instead of reading garbage. stat follows symbolic links, so a library name that
        // links to a regular file passes.
        struct stat status {};
        EXPECT_EQ(::stat((prefix + "/" + path).c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
    }
    EXPECT_EQ(read_file(prefix + "/" + man + "man1/lumq.1"),
              read_file(std::string(LUMQ_SOURCE_DIR) + "/doc/lumq.1"));
    // A command built to link the shared library finds it in a system directory or through
    // its run path; in a scratch prefix under /usr's layout it has neither.
    const cli_result version = dir.run("LD_LIBRARY_PATH=" + shell_quoted(prefix + "/" + lib) + " " +
                                       shell_quoted(prefix + "/" + bin + "lumq") + " --version");
    // The whole output is compared, line feed included, so a new version number has to be entered
    // here and in the example outputs below.
    EXPECT_EQ(version.out, "lumq 1.2\n");
    EXPECT_EQ(version.status, 0);

    // The examples see nothing of this tree: only what the prefix holds. Each is built every
    // way the prefix offers: found by pkg-config or the CMake package, linked to the static
    // library or to the shared one.
    const std::string configure =
        cmake + " -S " + shell_quoted(std::string(LUMQ_SOURCE_DIR) + "/examples") + " -G " +
        shell_quoted(LUMQ_CMAKE_GENERATOR) +
        " -DCMAKE_CXX_COMPILER=" + shell_quoted(LUMQ_CXX_COMPILER) + " -DLUMQ_EXAMPLE_STRICT=ON";
    // One way for the examples to find the library. Both strings are pasted into the command as
    // they are: a non-empty environment must end with a space, and non-empty options must begin
    // with one.
    struct finder {
        std::string name;
        std::string environment;
        std::string options;
    };
    std::vector<finder> finders;
    // pkg-config may be absent, and then its two builds are left out without failing the test. The
    // CMake package is tried regardless, as it needs only the CMake already used for the install.
    if (dir.run("command -v pkg-config >/dev/null").status == 0) {
        const std::string pc_dir = shell_quoted(prefix + "/" + lib + "pkgconfig");
        // PKG_CONFIG_LIBDIR replaces pkg-config's built-in search directories, so a copy of the
        // library installed on the system cannot stand in for one missing from the prefix. The
        // assignments reach only the configure command, not the build after the &&.
        finders.push_back(
            {"pkg-config", "PKG_CONFIG_PATH=" + pc_dir + " PKG_CONFIG_LIBDIR=" + pc_dir + " ", ""});
    }
    // Here the system prefixes are switched off for the same reason, leaving CMAKE_PREFIX_PATH to
    // lead to the package.
    finders.push_back({"find_package", "",
                       " -DLUMQ_EXAMPLE_FIND_PACKAGE=ON -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF"
                       " -DCMAKE_PREFIX_PATH=" +
                           shell_quoted(prefix)});
    const bool linkages[] = {true, false};
    const bool can_read_elf = dir.run("command -v readelf >/dev/null").status == 0;
    for (const finder& f : finders) {
        for (const bool linked_static : linkages) {
            const std::string way = f.name + (linked_static ? "-static" : "-shared");
            SCOPED_TRACE(way);
            // A directory for each combination, such as example-pkg-config-static, because CMake
            // caches options and found paths: in a shared directory, the static choice of one
            // round would still hold in the next.
            const std::string build = dir.path() + "/example-" + way;
            // The build runs only if configuring succeeded, and the status is that of the last
            // command run. Standard output is dropped, while errors are kept for the failure
            // message.
            const cli_result built =
                dir.run(f.environment + configure + " -B " + shell_quoted(build) + f.options +
                        (linked_static ? " -DLUMQ_EXAMPLE_STATIC=ON" : "") + " >/dev/null && " +
                        cmake + " --build " + shell_quoted(build) + " >/dev/null");
            ASSERT_EQ(built.status, 0) << built.out << built.err;

            // Unlike the installed command above, the examples run without LD_LIBRARY_PATH, so a
            // shared build has to locate the library by itself. Each must also leave standard
            // error empty, which catches loader warnings that do not change the status.
            const cli_result cpp = dir.run(shell_quoted(build + "/round_trip"));
            EXPECT_EQ(cpp.status, 0) << cpp.err;
            EXPECT_EQ(cpp.err, "");
            const cli_result c = dir.run(shell_quoted(build + "/lines"));
            EXPECT_EQ(c.status, 0) << c.err;
            EXPECT_EQ(c.err, "");
            const cli_result many = dir.run(shell_quoted(build + "/many_texts"));
            EXPECT_EQ(many.status, 0) << many.err;
            EXPECT_EQ(many.err, "");
            const cli_result reading = dir.run(shell_quoted(build + "/reading"));
            EXPECT_EQ(reading.status, 0) << reading.err;
            EXPECT_EQ(reading.err, "");
            for (const auto& [out, expected] : std::vector<std::pair<std::string, std::string>>{
                     {cpp.out, "expanded:        identical to the text\n"},
                     {cpp.out,
                      "lines 25 to 26:  Line 26: the quick brown fox jumps over the "
                      "lazy dog.\nLine 27: "},
                     {cpp.out, "plain text:      refused (not a compressed file)\n"},
                     {c.out, "library:         lumq 1.2 (header 1.2)\n"},
                     {c.out, "expanded:        identical to the text\n"},
                     {c.out,
                      "line 25:         Line 25: the quick brown fox jumps over the "
                      "lazy dog.\nplain text:"},
                     {c.out, "plain text:      refused (not a compressed file)\n"},
                     {many.out, "library:         lumq 1.2 (10200)\n"},
                     {many.out, "stopped:         cancelled\n"},
                     {many.out, "10-byte buffer:  output buffer too small ("},
                     {reading.out,
                      "lines:           40\nsize:            that of the text\n"
                      "line 30:         Line 30: the quick brown fox"},
                     {reading.out,
                      "lines 3 to 4:    Line 3: the quick brown fox jumps over the "
                      "lazy dog.\nLine 4: "},
                     {reading.out, "streamed:        identical to the text\n"},
                     {reading.out, "plain text:      refused (not a compressed file)\n"}})
                EXPECT_NE(out.find(expected), std::string::npos) << out << "lacks: " << expected;

            // Linked the way asked for: the shared library is needed only by the shared build.
            if (!can_read_elf) continue;
            for (const char* program : {"/round_trip", "/lines", "/many_texts", "/reading"}) {
                // The pipe's status is that of grep and is not checked; only the listed names
                // count.
                const cli_result needed =
                    dir.run("readelf -d " + shell_quoted(build + program) + " | grep NEEDED");
                // Checked in both directions: a static build must not name the shared library, and
                // a shared build must. Otherwise a linkage option that had no effect would go
                // unnoticed, since the programs print the same either way.
                EXPECT_EQ(needed.out.find("liblumq.so") != std::string::npos, !linked_static)
                    << program << ":\n"
                    << needed.out;
            }
        }
    }
}

#endif

// What the completion offers for a command line whose last word is being typed.
std::string complete(const scratch_directory& dir, const std::vector<std::string>& words) {
    // Plays the part of bash's completion: loads the script, fills the variables bash would set,
    // calls the function and prints what it left in COMPREPLY.
    std::string script = ". ";
    script += shell_quoted(std::string(LUMQ_SOURCE_DIR) + "/completion/lumq.bash");
    script += " && COMP_WORDS=(";
    for (const std::string& word : words) {
        script += ' ';
        script += shell_quoted(word);
    }
    // The index counts from zero and points at the last word: for lumq, -d and an empty word it is
    // 2. The list must not be empty, or the subtraction would wrap around.
    script += ") && COMP_CWORD=" + std::to_string(words.size() - 1);
    // One offer a line, in byte order whatever the user's locale, so --help comes before -c. An
    // empty COMPREPLY runs the loop no times and gives an empty string.
    script +=
        " && _lumq && for word in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$word\"; done | "
        "LC_ALL=C sort";
    // The script is quoted a second time to reach bash as one argument; the quotes already inside
    // it survive through shell_quoted's escape. bash is named outright because the script uses
    // arrays.
    const cli_result result = dir.run("bash -c " + shell_quoted(script));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(Completion, FollowsTheCommandsOptionRules) {
    scratch_directory dir;
    if (dir.run("command -v bash >/dev/null").status != 0) GTEST_SKIP() << "bash is not installed";
    // One plain file, one compressed by its ending, and one whose name starts with a hyphen, which
    // shows whether a typed "-" is taken for an option or for a file name.
    dir.write("a.txt", "");
    dir.write("b.lmq", "");
    dir.write("-x.txt", "");
    ASSERT_EQ(dir.run("mkdir sub").status, 0);
    // Compressing is offered every file but the compressed ones, and the directories.
    const std::string files_to_compress = "-x.txt\na.txt\nsub\n";
    // The last of the words is the one being typed; an empty string stands for a new word just
    // begun after a space.
    struct completion_case {
        const char* name;
        std::vector<std::string> words;
        std::string offered;
    };
    // Offers are listed sorted, each with a line feed, and "" means none. The clusters are read
    // letter by letter: in -qd the d is an option, in -ld it is the argument of l, and -ql still
    // waits for its number in the next word.
    const completion_case cases[] = {
        {"first word: every option",
         {"lumq", "-"},
         "--help\n--lines=\n--list\n--version\n-c\n-d\n-l\n-n\n-q\n-r\n-t\n"},
        {"after an option: no --help or --version",
         {"lumq", "-q", "-"},
         "--lines=\n--list\n-c\n-d\n-l\n-n\n-q\n-r\n-t\n"},
        {"under --list or --lines: compressed files", {"lumq", "--list", ""}, "b.lmq\nsub\n"},
        {"the range of --lines", {"lumq", "--lines", ""}, ""},
        {"after the range of --lines", {"lumq", "--lines", "3", ""}, "b.lmq\nsub\n"},
        {"compressing: every file but the compressed ones", {"lumq", "-q", ""}, files_to_compress},
        {"under -d: compressed files and directories", {"lumq", "-d", ""}, "b.lmq\nsub\n"},
        {"-d inside a cluster", {"lumq", "-qd", ""}, "b.lmq\nsub\n"},
        {"the number of -l", {"lumq", "-l", ""}, ""},
        {"the number of -l at the end of a cluster", {"lumq", "-ql", ""}, ""},
        {"an attached number", {"lumq", "-l60", ""}, files_to_compress},
        {"a d after -l is its argument, not -d", {"lumq", "-ld", ""}, files_to_compress},
        {"the next word after -l is its argument, not -d",
         {"lumq", "-l", "-d", ""},
         files_to_compress},
        {"a file name ends the options", {"lumq", "a.txt", "-"}, "-x.txt\n"},
        {"-- ends the options", {"lumq", "--", "-"}, "-x.txt\n"},
        {"nothing after --version", {"lumq", "--version", ""}, ""},
    };
    for (const completion_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(complete(dir, c.words), c.offered);
    }
}

}  // namespace

}  // namespace lumq
