// The C interface's manual page, lumq(3), against <lumq/lumq.h>: it renders and lints without a
// warning, and names every function the header declares and every failure code it defines.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/cli_runner.h"

namespace lumq {

namespace {

const std::string PAGE = std::string(LUMQ_SOURCE_DIR) + "/doc/lumq.3";
const std::string HEADER = std::string(LUMQ_SOURCE_DIR) + "/include/lumq/lumq.h";

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool have_program(const char* name) {
    scratch_directory dir;
    return dir.run(std::string("command -v ") + name + " >/dev/null").status == 0;
}

// Every distinct match of the first group of `pattern` in `text`.
std::set<std::string> matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex expression(pattern);
    for (std::sregex_iterator at(text.begin(), text.end(), expression), end; at != end; ++at)
        found.insert((*at)[1]);
    return found;
}

TEST(LibraryManualPage, RendersAndLintsWithoutWarnings) {
    if (!have_program("groff")) GTEST_SKIP() << "groff is not installed";
    scratch_directory dir;
    const cli_result groff = dir.run("groff -ww -man -Tutf8 '" + PAGE + "' >/dev/null");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
    if (have_program("man")) {
        const cli_result man =
            dir.run("MANWIDTH=80 MANPAGER=cat man --warnings -l '" + PAGE + "'");
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.err, "");
        EXPECT_NE(man.out.find("Library Functions Manual"), std::string::npos) << man.out;
    }
    if (have_program("mandoc")) {
        const cli_result lint = dir.run("mandoc -T lint '" + PAGE + "'");
        EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
        EXPECT_EQ(lint.out + lint.err, "");
    }
}

TEST(LibraryManualPage, NamesEveryFunctionAndFailureOfTheHeader) {
    const std::string header = read_file(HEADER);
    const std::string page = read_file(PAGE);
    const std::set<std::string> functions = matches(header, R"(LUMQ_API[^;(]*\b(lumq_\w+)\()");
    ASSERT_GE(functions.size(), 7U);
    const size_t synopsis = page.find(".SH SYNOPSIS");
    ASSERT_NE(synopsis, std::string::npos);
    const std::string name_section = page.substr(0, synopsis);
    for (const std::string& function : functions) {
        SCOPED_TRACE(function);
        EXPECT_NE(name_section.find(function), std::string::npos) << "not in NAME";
        EXPECT_NE(page.find(function + "(", synopsis), std::string::npos) << "not in SYNOPSIS";
    }
    for (const std::string& code : matches(header, R"(\b(LUMQ_(?:OK|ERROR_\w+)) =)")) {
        SCOPED_TRACE(code);
        EXPECT_NE(page.find(code), std::string::npos);
    }
}

}  // namespace

}  // namespace lumq
