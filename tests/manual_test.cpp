// The manual page against the command: it renders without warnings, documents every option of
// the usage text and every message the command can end with, and names the version the
// command reports. Also the two informational options on a standard output that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "failure_codes.h"
#include "support/cli_runner.h"

namespace lumq {

namespace {

const std::string MANUAL = std::string(LUMQ_SOURCE_DIR) + "/doc/lumq.1";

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

// The page as plain text: no overstriking, and a line length so large that no paragraph is
// broken or hyphenated, so phrases can be searched for whole.
std::string render_plain() {
    scratch_directory dir;
    const cli_result result =
        dir.run("groff -man -Tascii -P-c -P-b -P-u -P-o -rLL=3000n '" + MANUAL + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// The text of one section, from its heading to the next, with runs of white space made one.
std::string section(const std::string& page, const std::string& heading) {
    std::istringstream lines(page);
    std::string line, text;
    bool inside = false;
    while (std::getline(lines, line)) {
        const bool is_heading = !line.empty() && line[0] != ' ';
        if (is_heading) {
            inside = line == heading;
            continue;
        }
        if (inside) text += line + " ";
    }
    std::string collapsed;
    for (const char c : text)
        if (!(std::isspace(static_cast<unsigned char>(c)) && !collapsed.empty() &&
              collapsed.back() == ' '))
            collapsed += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    return collapsed;
}

// The messages of the failure codes named in `text` (LUMQ_ERROR_...), through their values in
// the public header and the failure table.
void collect_failure_messages(const std::string& text, std::set<std::string>& into) {
    static const std::map<std::string, size_t> values = [] {
        std::map<std::string, size_t> found;
        const std::string header = read_file(std::string(LUMQ_SOURCE_DIR) + "/include/lumq/lumq.h");
        const std::regex value(R"((LUMQ_ERROR_[A-Z_]+) = ([0-9]+))");
        for (std::sregex_iterator it(header.begin(), header.end(), value), end; it != end; ++it)
            found[(*it)[1].str()] = std::stoul((*it)[2].str());
        return found;
    }();
    const std::regex named(R"(\bLUMQ_ERROR_[A-Z_]+\b)");
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
        const auto known = values.find(it->str());
        ASSERT_NE(known, values.end()) << it->str();
        ASSERT_LT(known->second, lumq::FAILURE_CODE_COUNT);
        into.insert(lumq::FAILURE_CODES[known->second].message);
    }
}

// The text of a tagged paragraph's tag line in the page source: ".BI \\-l " n"" gives "-l n".
std::string tag_text(const std::string& source_line) {
    std::string text = source_line.substr(std::min(source_line.find(' '), source_line.size()));
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') continue;
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') {
            plain += '-';
            ++i;
        } else if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == 'f') {
            i += 2;
        } else if (!(text[i] == ' ' && (plain.empty() || plain.back() == ' '))) {
            plain += text[i];
        }
    }
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    return plain;
}

// "-c     More ..." gives "-c", "-l n   Set ..." gives "-l n": an option and a one-letter argument.
std::string option_with_argument(const std::string& text) {
    const size_t word_end = std::min(text.find(' '), text.size());
    std::string option = text.substr(0, word_end);
    if (text.size() >= word_end + 2 &&
        std::islower(static_cast<unsigned char>(text[word_end + 1])) &&
        (text.size() == word_end + 2 || text[word_end + 2] == ' '))
        option += text.substr(word_end, 2);
    return option;
}

TEST(ManualPage, RendersWithoutWarnings) {
    if (!have_program("groff")) GTEST_SKIP() << "groff is not installed";
    scratch_directory dir;
    const cli_result groff = dir.run("groff -ww -man -Tutf8 '" + MANUAL + "' >/dev/null");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");

    if (!have_program("man")) GTEST_SKIP() << "man is not installed";
    const cli_result man = dir.run("MANWIDTH=80 MANPAGER=cat man -l '" + MANUAL + "'");
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("lumq - compress plain text by pair coding"), std::string::npos)
        << man.out;
}

TEST(ManualPage, DocumentsEveryOptionOfTheUsageText) {
    scratch_directory dir;
    const cli_result usage = dir.run("$LUMQ");
    ASSERT_EQ(usage.status, 0);

    // "   -l n    set output line length" gives "-l n"; "lumq -d file..." gives "-d".
    std::vector<std::string> options = {"--help", "--version"};
    std::istringstream lines(usage.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("   -", 0) == 0)
            options.push_back(option_with_argument(line.substr(3)));
        else if (line.rfind("lumq -", 0) == 0)
            options.push_back(option_with_argument(line.substr(5)));
    }
    ASSERT_EQ(options.size(), 2u + 7u) << usage.out;

    // Each option heads a tagged paragraph of OPTIONS.
    std::set<std::string> tags;
    std::istringstream source(read_file(MANUAL));
    bool in_options = false;
    bool tag_next = false;
    while (std::getline(source, line)) {
        if (line.rfind(".SH ", 0) == 0) in_options = line == ".SH OPTIONS";
        if (in_options && tag_next) tags.insert(tag_text(line));
        tag_next = line == ".TP";
    }
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        EXPECT_EQ(tags.count(option), 1u);
    }
}

TEST(ManualPage, DocumentsEveryMessageTheCommandEndsWith) {
    if (!have_program("groff")) GTEST_SKIP() << "groff is not installed";
    // The message of every failure the command's and the stages' sources raise (the C interface
    // only hands codes back), so a new failure cannot go undocumented.
    std::set<std::string> messages;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(LUMQ_SOURCE_DIR) + "/src")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        if (entry.path().filename().string().rfind("c_", 0) == 0) continue;
        if (entry.path().stem() == "failure_codes") continue;
        collect_failure_messages(read_file(entry.path().string()), messages);
    }
    ASSERT_GE(messages.size(), 10u);
    EXPECT_EQ(messages.count("could not open input file"), 1u);

    const std::string page = render_plain();
    const std::string diagnostics = section(page, "DIAGNOSTICS");
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        EXPECT_NE(diagnostics.find(message), std::string::npos);
    }
    // What the option scan itself prints.
    const std::string options = section(page, "OPTIONS");
    for (const char* message : {"illegal option -- ", "option requires an argument -- ",
                                "line limit too small: reset", "line limit too large: reset"}) {
        SCOPED_TRACE(message);
        EXPECT_NE(options.find(message), std::string::npos);
    }
}

TEST(ManualPage, NamesTheVersionTheCommandReports) {
    scratch_directory dir;
    const cli_result version = dir.run("$LUMQ --version");
    ASSERT_EQ(version.status, 0);
    ASSERT_EQ(version.out.rfind("lumq ", 0), 0u) << version.out;
    const std::string name_and_version = version.out.substr(0, version.out.size() - 1);
    const std::string source = read_file(MANUAL);
    const std::string title = source.substr(source.find("\n.TH ") + 1);
    EXPECT_NE(title.substr(0, title.find('\n')).find("\"" + name_and_version + "\""),
              std::string::npos)
        << title.substr(0, title.find('\n'));
}

TEST(InformationalOptions, AFullStandardOutputIsAnError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const char* command :
         {"$LUMQ > /dev/full", "$LUMQ --help > /dev/full", "$LUMQ --version > /dev/full"}) {
        SCOPED_TRACE(command);
        scratch_directory dir;
        const cli_result result = dir.run(command);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.err, "lumq abandoned: could not write output\n");
    }
}

}  // namespace

}  // namespace lumq
