// lumqgrep's manual page: it renders without warnings, documents every option that --help
// lists and every message a pattern or count can be refused with.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/cli_runner.h"

namespace lumq {

namespace {

// Checks the manual page against the program and its sources rather than against a list kept here.
// One test has groff render the page and wants no warnings. The other renders it as plain text,
// gathers the options from --help and the messages from two source files, and looks each up in the
// page. Without groff both are skipped.
const std::string MANUAL = std::string(LUMQ_SOURCE_DIR) + "/doc/lumqgrep.1";

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool have_groff() { return scratch_directory().run("command -v groff >/dev/null").status == 0; }

// The -P options turn off the terminal's colour, bold, underline and overstrike codes, which would
// otherwise split words, and the line length of 3000 keeps a message from being broken over two
// lines. Either would make a plain search miss text that is there.
std::string render_plain() {
    const cli_result result = scratch_directory().run(
        "groff -man -Tascii -P-c -P-b -P-u -P-o -rLL=3000n '" + MANUAL + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

}  // namespace

TEST(LumqgrepManual, RendersWithoutWarnings) {
    if (!have_groff()) GTEST_SKIP() << "groff is not installed";
    const cli_result groff =
        scratch_directory().run("groff -ww -man -Tutf8 '" + MANUAL + "' >/dev/null");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
}

TEST(LumqgrepManual, DocumentsEveryOptionAndMessage) {
    if (!have_groff()) GTEST_SKIP() << "groff is not installed";
    const std::string page = render_plain();
    const cli_result help = scratch_directory().run(LUMQGREP_BINARY " --help");
    ASSERT_EQ(help.status, 0);
    const std::regex option(R"((^|[ ,])(--?[A-Za-z][-A-Za-z]*))");
    std::set<std::string> options;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) continue;
        // The names end at the first double space after the indent: "  -c, --count  text" leaves "
        // -c, --count".
        const std::string names = line.substr(0, line.find("  ", 2));
        for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it)
            options.insert((*it)[2].str());
    }
    // A change in the help's layout could leave the set almost empty, and the loop below would
    // then pass without checking anything.
    ASSERT_GE(options.size(), 40u);
    for (const std::string& name : options) {
        SCOPED_TRACE(name);
        EXPECT_NE(page.find(name), std::string::npos);
    }
    // The messages the sources raise, each in the page.
    std::set<std::string> messages;
    const std::regex raised(R"re((runtime_error|complain)\("([^"\\]|\\.)*")re");
    for (const char* file : {"/src/grep/grep_regex.cpp", "/src/grep/grep_options.cpp"}) {
        const std::string source = read_file(std::string(LUMQ_SOURCE_DIR) + file);
        for (std::sregex_iterator it(source.begin(), source.end(), raised), end; it != end; ++it) {
            std::string text = it->str();
            text = text.substr(text.find('"') + 1);
            text.pop_back();
            std::string plain;
            for (size_t i = 0; i < text.size(); ++i) {
                // Dropping the backslash undoes \" and \\, but would turn \n into a plain n.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                plain.push_back(text[i]);
            }
            messages.insert(plain);
        }
    }
    ASSERT_GE(messages.size(), 8u);
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        EXPECT_NE(page.find(message), std::string::npos);
    }
}

}  // namespace lumq
