// Reading from the command line: --lines against sed on the expanded text, --list against wc and
// the file's size, --help beside the usage text, and the file type, MIME type and less hook
// that make a .lmq file open as text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lumq/lumq.hpp"
#include "support/cli_runner.h"
#include "support/repository_file.h"

namespace lumq {

namespace {

bool have_program(const std::string& name) {
    scratch_directory dir;
    return dir.run("command -v " + name + " >/dev/null").status == 0;
}

// A directory holding book.lmq (the sample without the filter, so sed sees its own lines),
// short.lmq (a last line without a line feed), empty.lmq and plain.txt.
struct reading_files {
    reading_files() {
        settings unfiltered;
        unfiltered.filter = false;
        dir.write("book.lmq", compress(repository_file("samples/sample.txt"), unfiltered));
        dir.write("short.lmq", compress("one\ntwo\nthree", unfiltered));
        dir.write("empty.lmq", compress("", unfiltered));
        dir.write("plain.txt", "just a text\n");
    }
    scratch_directory dir;
};

TEST(ReadingCommands, LinesAreWhatSedPrintsOfTheText) {
    reading_files files;
    const char* ranges[][2] = {
        {"1", "1,1"},          {"3-5", "3,5"},     {"150-", "150,$"}, {"1-", "1,$"},
        {"163", "163,163"},    {"164", "164,164"}, {"9-2", "9,2"},    {"160-99999", "160,99999"},
        {"99999-", "99999,$"}, {"2-3", "2,3"},
    };
    for (const char* file : {"book.lmq", "short.lmq", "empty.lmq"}) {
        for (const auto& range : ranges) {
            SCOPED_TRACE(std::string(file) + " --lines=" + range[0]);
            const cli_result got =
                files.dir.run(std::string("$LUMQ -d --lines=") + range[0] + " " + file);
            const cli_result sed =
                files.dir.run(std::string("$LUMQ -d ") + file + " | sed -n '" + range[1] + "p'");
            EXPECT_EQ(got.status, 0) << got.err;
            EXPECT_EQ(got.out, sed.out);
            EXPECT_EQ(got.err, "");
        }
    }
    // The separate word form, several files (each its own lines), and standard input.
    const cli_result two = files.dir.run("$LUMQ -d --lines 2-3 short.lmq book.lmq");
    const cli_result two_sed =
        files.dir.run("$LUMQ -d short.lmq | sed -n 2,3p; $LUMQ -d book.lmq | sed -n 2,3p");
    EXPECT_EQ(two.out, two_sed.out);
    EXPECT_EQ(files.dir.run("$LUMQ --lines=2 - < short.lmq").out, "two\n");
}

TEST(ReadingCommands, LinesFailAsDecompressionDoes) {
    reading_files files;
    struct failing {
        const char* command;
        std::string out;
        std::string err;
    };
    const failing cases[] = {
        {"$LUMQ -d --lines=1 plain.txt", "not a compressed file\n", ""},
        {"$LUMQ -d --lines=1 missing.lmq", "", "lumq abandoned: could not open input file\n"},
        {"$LUMQ -d --lines=0 book.lmq", "",
         "$LUMQ: invalid line range -- 0\n"
         "lumq abandoned: error in option parsing\n"},
        {"$LUMQ -d --lines=2-x book.lmq", "",
         "$LUMQ: invalid line range -- 2-x\n"
         "lumq abandoned: error in option parsing\n"},
        {"$LUMQ -d --lines", "",
         "$LUMQ: option requires an argument -- lines\n"
         "lumq abandoned: error in option parsing\n"},
        // An unknown long option fails as every word beginning with "--" always did.
        {"$LUMQ --line=3 book.lmq", "",
         "$LUMQ: illegal option -- -\n"
         "lumq abandoned: error in option parsing\n"},
    };
    const std::string binary = LUMQ_BINARY;
    for (const failing& c : cases) {
        SCOPED_TRACE(c.command);
        const cli_result got = files.dir.run(c.command);
        std::string err = c.err;
        for (size_t at; (at = err.find("$LUMQ")) != std::string::npos;) err.replace(at, 5, binary);
        EXPECT_EQ(got.status, 255);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, err);
    }
}

// A row's fields: compressed, text, ratio, lines, codes, name.
std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> result;
    size_t at = 0;
    while (result.size() < 5) {
        at = row.find_first_not_of(' ', at);
        const size_t end = row.find(' ', at);
        result.push_back(row.substr(at, end - at));
        at = end;
    }
    result.push_back(row.substr(at + 1));
    return result;
}

TEST(ReadingCommands, ListShowsSizesAndLinesAsWcCountsThem) {
    reading_files files;
    const cli_result list = files.dir.run("$LUMQ --list book.lmq short.lmq plain.txt empty.lmq");
    EXPECT_EQ(list.status, 255);  // plain.txt, named on standard error; the others listed
    EXPECT_EQ(list.err, "lumq: plain.txt: not a compressed file\n");
    std::vector<std::string> rows;
    for (size_t at = 0; at < list.out.size();) {
        const size_t end = list.out.find('\n', at);
        rows.push_back(list.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(rows.size(), 5u) << list.out;
    EXPECT_EQ(rows[0], "         compressed        uncompressed  ratio        lines codes name");
    const char* names[] = {"book.lmq", "short.lmq", "empty.lmq"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const std::vector<std::string> row = fields(rows[i + 1]);
        const std::string name = names[i];
        const cli_result size = files.dir.run("wc -c < " + name);
        const cli_result text = files.dir.run("$LUMQ -d " + name + " | wc -c");
        // wc -l counts line feeds; a last line without one is a line too.
        const cli_result lines =
            files.dir.run("$LUMQ -d " + name + " | sed -n '$=' | grep . || echo 0");
        EXPECT_EQ(row[0] + "\n", size.out);
        EXPECT_EQ(row[1] + "\n", text.out);
        EXPECT_EQ(row[3] + "\n", lines.out);
        EXPECT_EQ(row[5], name);
        // The share of the text's size saved, as gzip -l shows it.
        const double compressed = std::stod(row[0]), text_size = std::stod(row[1]);
        char ratio[16];
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      text_size == 0 ? 0.0 : 100.0 * (text_size - compressed) / text_size);
        EXPECT_EQ(row[2], ratio);
    }
    EXPECT_EQ(fields(rows[2])[4], "0");  // nothing pays in so short a text
    // The totals: sizes and lines summed, no codes.
    uint64_t sums[3] = {0, 0, 0};
    for (size_t i = 1; i <= 3; ++i)
        for (const size_t field : {0, 1, 3})
            sums[field == 3 ? 2 : field] += std::stoull(fields(rows[i])[field]);
    char totals[128];
    std::snprintf(totals, sizeof totals, "%19llu %19llu", static_cast<unsigned long long>(sums[0]),
                  static_cast<unsigned long long>(sums[1]));
    EXPECT_EQ(rows[4].substr(0, 39), totals);
    const std::string tail = " " + std::to_string(sums[2]) + "       (totals)";
    EXPECT_EQ(rows[4].substr(rows[4].size() - tail.size()), tail);
    EXPECT_EQ(files.dir.run("$LUMQ --list book.lmq").out.find("(totals)"), std::string::npos);
    // No file: nothing, as every option without a file; standard input as "-".
    EXPECT_EQ(files.dir.run("$LUMQ --list").out, "");
    EXPECT_NE(files.dir.run("$LUMQ --list - < short.lmq").out.find(" 3     0 -\n"),
              std::string::npos);
}

TEST(ReadingCommands, HelpIsTheUsageTextAndMore) {
    scratch_directory dir;
    const cli_result usage = dir.run("$LUMQ");
    const cli_result help = dir.run("$LUMQ --help");
    EXPECT_EQ(help.status, 0);
    ASSERT_EQ(help.out.compare(0, usage.out.size(), usage.out), 0) << help.out;
    const std::string more = help.out.substr(usage.out.size());
    for (const char* told :
         {"--list", "--lines=A-B", "unless -n", "carriage returns are dropped", "Ctrl-Z"})
        EXPECT_NE(more.find(told), std::string::npos) << told;
}

TEST(ReadingCommands, FileNamesTheTypeAndLessShowsTheText) {
    reading_files files;
    const std::string source = LUMQ_SOURCE_DIR;
    if (have_program("file")) {
        const std::string magic = "file -m '" + source + "/data/lumq.magic' ";
        EXPECT_EQ(files.dir.run(magic + "-b book.lmq").out, "lumq compressed text\n");
        EXPECT_EQ(files.dir.run(magic + "-b --mime-type book.lmq").out, "application/x-lumq\n");
        EXPECT_NE(files.dir.run(magic + "-b plain.txt").out, "lumq compressed text\n");
    }
    if (have_program("update-mime-database")) {
        const cli_result mime = files.dir.run(
            "mkdir -p share/mime/packages && cp '" + source +
            "/data/lumq-mime.xml' share/mime/packages/lumq.xml && "
            "update-mime-database share/mime 2>/dev/null && grep -h lumq share/mime/globs2");
        EXPECT_EQ(mime.out, "50:application/x-lumq:*.lmq\n");
    }
    if (have_program("less")) {
        // The hook the manual gives, with a name that needs quoting; less, writing to a pipe,
        // copies what the hook gives, and passes other files through as they are.
        files.dir.run("cp book.lmq \"it's a \\$book.lmq\"");
        const std::string hook =
            "LESSOPEN='||f=%s; case \"$f\" in *.lmq) exec \"$LUMQ\" -d -- "
            "\"$f\";; *) exit 1;; esac' less ";
        const cli_result text = files.dir.run("$LUMQ -d book.lmq");
        EXPECT_EQ(files.dir.run("LUMQ=$LUMQ " + hook + "\"it's a \\$book.lmq\"").out, text.out);
        EXPECT_EQ(files.dir.run(hook + "plain.txt").out, "just a text\n");
    }
}

}  // namespace

}  // namespace lumq
