// The C interface's manual pages, lumq(3) and one for each further family of calls, against
// <lumq/lumq.h>: each renders and lints without a warning; every function the header declares
// is named in one page's NAME section and shown in that page's SYNOPSIS, and lumq(3) names
// every failure code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace lumq {

namespace {

// The main page, which alone has to name the failure codes; functions may be spread over all the
// pages.
const std::string PAGE = std::string(LUMQ_SOURCE_DIR) + "/doc/lumq.3";

std::vector<std::string> pages() {
    std::vector<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(LUMQ_SOURCE_DIR) + "/doc"))
        if (entry.path().extension() == ".3") found.push_back(entry.path().string());
    return found;
}
const std::string HEADER = std::string(LUMQ_SOURCE_DIR) + "/include/lumq/lumq.h";

// An unreadable file gives an empty string; the counts and section checks in the tests then fail
// on it.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The name goes into the command unquoted, so it must be a plain word.
bool have_program(const char* name) {
    scratch_directory dir;
    return dir.run(std::string("command -v ") + name + " >/dev/null").status == 0;
}

// Every distinct match of the first group of `pattern` in `text`.
std::set<std::string> matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    // Kept in a variable because the iterators refer to the expression, and to the text, for as
    // long as they run.
    const std::regex expression(pattern);
    for (std::sregex_iterator at(text.begin(), text.end(), expression), end; at != end; ++at)
        found.insert((*at)[1]);
    return found;
}

TEST(LibraryManualPage, RendersAndLintsWithoutWarnings) {
    // groff is required for this test, while man and mandoc add their checks only where installed.
    if (!have_program("groff")) GTEST_SKIP() << "groff is not installed";
    const bool man = have_program("man");
    const bool mandoc = have_program("mandoc");
    scratch_directory dir;
    // Without this, an empty list would let the loop pass having checked nothing.
    ASSERT_GE(pages().size(), 1U);
    for (const std::string& page : pages()) {
        SCOPED_TRACE(page);
        // groff can warn and still exit with 0, so the empty error output is the real check; -ww
        // turns on all its warnings.
        const cli_result groff = dir.run("groff -ww -man -Tutf8 '" + page + "' >/dev/null");
        EXPECT_EQ(groff.status, 0);
        EXPECT_EQ(groff.err, "");
        if (man) {
            // A fixed width and cat as the pager keep the result independent of the terminal; -l
            // reads the given file instead of searching the manual path.
            const cli_result shown =
                dir.run("MANWIDTH=80 MANPAGER=cat man --warnings -l '" + page + "'");
            EXPECT_EQ(shown.status, 0);
            EXPECT_EQ(shown.err, "");
            EXPECT_NE(shown.out.find("Library Functions Manual"), std::string::npos) << shown.out;
        }
        if (mandoc) {
            // Both streams are joined, so a finding fails the test on whichever it is printed.
            const cli_result lint = dir.run("mandoc -T lint '" + page + "'");
            EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
            EXPECT_EQ(lint.out + lint.err, "");
        }
    }
}

TEST(LibraryManualPage, NamesEveryFunctionAndFailureOfTheHeader) {
    const std::string header = read_file(HEADER);
    // Between LUMQ_API and the name neither a semicolon nor a parenthesis may stand, which keeps a
    // match within one declaration, even one broken over lines.
    const std::set<std::string> functions = matches(header, R"(LUMQ_API[^;(]*\b(lumq_\w+)\()");
    // A lower bound, so that a header the pattern no longer fits cannot pass with nothing to look
    // for.
    ASSERT_GE(functions.size(), 7U);
    std::set<std::string> documented;
    for (const std::string& page : pages()) {
        SCOPED_TRACE(page);
        const std::string text = read_file(page);
        const size_t name = text.find(".SH NAME");
        const size_t synopsis = text.find(".SH SYNOPSIS");
        ASSERT_NE(name, std::string::npos);
        ASSERT_NE(synopsis, std::string::npos);
        // NAME has to come before SYNOPSIS: the length is their distance, and it would wrap around
        // the other way.
        const std::string name_section = text.substr(name, synopsis - name);
        for (const std::string& function : functions) {
            // Whole words only: an underscore counts as part of a word, so lumq_compress is not
            // found inside a longer name that continues with one.
            if (!std::regex_search(name_section, std::regex("\\b" + function + "\\b"))) continue;
            documented.insert(function);
            // The search starts at the SYNOPSIS heading and wants the opening parenthesis, so the
            // mention in NAME does not count.
            EXPECT_NE(text.find(function + "(", synopsis), std::string::npos)
                << function << " is not in the SYNOPSIS";
        }
    }
    for (const std::string& function : functions)
        EXPECT_EQ(documented.count(function), 1U) << function << " is in no page's NAME section";
    const std::string page = read_file(PAGE);
    // The " =" limits the matches to places where a code is given its value, leaving out mere
    // mentions in the header's comments.
    for (const std::string& code : matches(header, R"(\b(LUMQ_(?:OK|ERROR_\w+)) =)")) {
        SCOPED_TRACE(code);
        EXPECT_NE(page.find(code), std::string::npos);
    }
}

}  // namespace

}  // namespace lumq
