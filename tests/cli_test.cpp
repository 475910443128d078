// The command end to end: each case runs lumq in a fresh directory and checks standard output,
// standard error, the exit status and the files left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "lumq/lumq.hpp"
#include "support/cli_runner.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

const std::string USAGE =
    "LUMQ V1.2 by the lumq developers\n\n"
    "lumq -d file...         decompress to standard output\n"
    "lumq [options] file...  compress files .txt -> .lmq\n\n"
    "   -c                   more internal checking\n"
    "   -l n                 set output line length\n"
    "   -n                   don't filter the input\n"
    "   -q                   operate quietly\n"
    "   -r                   allow resubstitutions\n"
    "   -t                   issue timing statistics\n";

const std::string PROGRAM = LUMQ_BINARY;
const std::string ABANDONED = "lumq abandoned: ";

struct cli_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // created before the run
    std::string setup;                                       // shell commands run first
    std::string command;
    std::string out;
    std::string err;
    int status;
    std::string listing;  // the directory afterwards
    std::vector<std::pair<std::string, std::string>> expected_files;
};

TEST(CommandLine, CasesEndToEnd) {
    const std::string abc_compressed = plain_header() + "abc\n";
    const cli_case cases[] = {
        {"no argument prints the usage", {}, "", "$LUMQ", USAGE, "", 0, "", {}},
        {"--help prints the usage", {}, "", "$LUMQ --help", USAGE, "", 0, "", {}},
        {"--version", {}, "", "$LUMQ --version", "lumq 1.2\n", "", 0, "", {}},
        {"--help after an option is an illegal option",
         {},
         "",
         "$LUMQ -q --help",
         "",
         PROGRAM + ": illegal option -- -\n" + ABANDONED + "error in option parsing\n",
         255,
         "",
         {}},
        {"options without files do nothing", {}, "", "$LUMQ -q -d -t", "", "", 0, "", {}},
        {"out-of-range -l is reset with a message",
         {},
         "",
         "$LUMQ -l 39 && $LUMQ -l251 && $LUMQ -l 40 -lq",
         "line limit too small: reset\nline limit too large: reset\nline limit too small: reset\n",
         "",
         0,
         "",
         {}},
        {"-l without its argument",
         {},
         "",
         "$LUMQ -q -l",
         "",
         PROGRAM + ": option requires an argument -- l\n" + ABANDONED + "error in option parsing\n",
         255,
         "",
         {}},
        {"illegal option in a cluster",
         {},
         "",
         "$LUMQ -cx a.txt",
         "",
         PROGRAM + ": illegal option -- x\n" + ABANDONED + "error in option parsing\n",
         255,
         "",
         {}},
        {"-: is illegal",
         {},
         "",
         "$LUMQ -:",
         "",
         PROGRAM + ": illegal option -- :\n" + ABANDONED + "error in option parsing\n",
         255,
         "",
         {}},
        {"a plain text that nothing pays to code",
         {{"a.txt", "abc\n"}},
         "",
         "$LUMQ -n -q a.txt",
         "processing a.txt to a.lmq...\n",
         "",
         0,
         "a.lmq\na.txt\n",
         {{"a.lmq", abc_compressed}}},
        {"carriage returns dropped, Ctrl-Z ends the text",
         {{"a.txt", "ab\r\nc\r\n\x1azzz"}},
         "",
         "$LUMQ -n a.txt",
         "processing a.txt to a.lmq...\noriginal size: 5 characters\nempty character slots: 249\n"
         "size now 5 (down 0.0%) top 2-gram is \"ab\" (benefit -1)\nempty character slots: 249\n"
         "nearly empty character slots: 3\n   abc\ncompressions:     0\ndecompressions:   0\n"
         "recombinations:   0\n",
         "",
         0,
         "a.lmq\na.txt\n",
         {{"a.lmq", plain_header() + "ab\nc\n"}}},
        {"an empty text",
         {{"e.txt", ""}},
         "",
         "$LUMQ -n e.txt",
         "processing e.txt to e.lmq...\noriginal size: 0 characters\nempty character slots: 252\n"
         "size now 0 (down 0.0%) top 2-gram is \"<0><0>\" (benefit -28)\nempty character slots: "
         "252\n"
         "nearly empty character slots: 0\ncompressions:     0\ndecompressions:   "
         "0\nrecombinations:   0\n",
         "",
         0,
         "e.lmq\ne.txt\n",
         {{"e.lmq", plain_header()}}},
        {"the output stays in the input's directory",
         {},
         "mkdir docs && printf 'abc\\n' > docs/notes.txt",
         "$LUMQ -q -n docs/notes.txt && ls docs",
         "processing docs/notes.txt to docs/notes.lmq...\nnotes.lmq\nnotes.txt\n",
         "",
         0,
         "docs\n",
         {{"docs/notes.lmq", abc_compressed}}},
        {"three-byte name",
         {{"abc", "abc\n"}},
         "",
         "$LUMQ -q -n abc",
         "processing abc to lmq...\n",
         "",
         0,
         "abc\nlmq\n",
         {{"lmq", abc_compressed}}},
        {"a name too short",
         {{"ab", "abc\n"}},
         "",
         "$LUMQ -q ab",
         "",
         ABANDONED + "input file name too short\n",
         255,
         "ab\n",
         {}},
        {"-- ends the options, so -q is a file name",
         {},
         "",
         "$LUMQ -- -q",
         "",
         ABANDONED + "input file name too short\n",
         255,
         "",
         {}},
        {"a name ending in lmq would overwrite itself",
         {{"x.lmq", "abc\n"}},
         "",
         "$LUMQ -q x.lmq",
         "",
         ABANDONED + "output file would overwrite input file\n",
         255,
         "x.lmq\n",
         {{"x.lmq", "abc\n"}}},
        {"an output name that is another name of the input",
         {{"x.txt", "abc\n"}},
         "ln x.txt x.lmq",
         "$LUMQ -q x.txt",
         "",
         ABANDONED + "output file would overwrite input file\n",
         255,
         "x.lmq\nx.txt\n",
         {{"x.lmq", "abc\n"}}},
        {"a missing input",
         {},
         "",
         "$LUMQ -q nope.txt",
         "processing nope.txt to nope.lmq...\n",
         ABANDONED + "could not open input file\n",
         255,
         "",
         {}},
        {"a directory as input",
         {},
         "mkdir d.txt",
         "$LUMQ -q d.txt",
         "processing d.txt to d.lmq...\n",
         ABANDONED + "could not read input file\n",
         255,
         "d.txt\n",
         {}},
        {"a FIFO as input",
         {},
         "mkfifo f.txt && (printf 'abc\\n' > f.txt &)",
         "$LUMQ -q -n f.txt",
         "processing f.txt to f.lmq...\n",
         "",
         0,
         "f.lmq\nf.txt\n",
         {{"f.lmq", abc_compressed}}},
        {"an output name that is a directory",
         {{"x.txt", "abc\n"}},
         "mkdir x.lmq",
         "$LUMQ -q x.txt",
         "processing x.txt to x.lmq...\n",
         ABANDONED + "could not write output file\n",
         255,
         "x.lmq\nx.txt\n",
         {}},
        {"a NUL byte in the input",
         {{"z.txt", std::string("a\0b", 3)}},
         "",
         "$LUMQ z.txt",
         "processing z.txt to z.lmq...\noriginal size: 3 characters\n",
         ABANDONED + "input file holds a NUL byte\n",
         255,
         "z.txt\n",
         {}},
        {"the first fatal error ends the run",
         {{"a.txt", "abc\n"}, {"c.txt", "abc\n"}},
         "",
         "$LUMQ -q -n a.txt b.txt c.txt",
         "processing a.txt to a.lmq...\nprocessing b.txt to b.lmq...\n",
         ABANDONED + "could not open input file\n",
         255,
         "a.lmq\na.txt\nc.txt\n",
         {}},
        {"decompressing two files",
         {{"a.lmq", abc_compressed}, {"b.lmq", plain_header() + "de"}},
         "",
         "$LUMQ -d a.lmq b.lmq",
         "abc\nde",
         "",
         0,
         "a.lmq\nb.lmq\n",
         {}},
        {"decompressing a header line with CR LF",
         {{"a.lmq", "!!Compressed!!\r\n" + std::string(255, '\n') + "ok"}},
         "",
         "$LUMQ -d a.lmq",
         "ok",
         "",
         0,
         "a.lmq\n",
         {}},
        {"a text is not a compressed file",
         {{"a.txt", "abc\n"}},
         "",
         "$LUMQ -d a.txt",
         "not a compressed file\n",
         "",
         255,
         "a.txt\n",
         {}},
        {"an empty file is not a compressed file",
         {{"a.lmq", ""}},
         "",
         "$LUMQ -d a.lmq",
         "not a compressed file\n",
         "",
         255,
         "a.lmq\n",
         {}},
        {"a truncated header",
         {{"a.lmq", "!!Compressed!!\n\n\n"}},
         "",
         "$LUMQ -d a.lmq",
         "",
         ABANDONED + "corrupt compressed file\n",
         255,
         "a.lmq\n",
         {}},
        {"a NUL in the text: the text before it comes out first",
         {{"a.lmq", plain_header() + std::string("ab\0cd", 5)}},
         "",
         "$LUMQ -d a.lmq",
         "ab",
         ABANDONED + "corrupt compressed file\n",
         255,
         "a.lmq\n",
         {}},
        {"decompressing into a full disk",
         {{"a.lmq", abc_compressed}},
         "",
         "$LUMQ -d a.lmq > /dev/full",
         "",
         ABANDONED + "could not write output\n",
         255,
         "a.lmq\n",
         {}},
        {"decompressing a missing file",
         {},
         "",
         "$LUMQ -d a.lmq",
         "",
         ABANDONED + "could not open input file\n",
         255,
         "",
         {}},
        {"a timing line per file, under -q too",
         {{"a.txt", "abc\n"}},
         "",
         "$LUMQ -q -t -n a.txt",
         "processing a.txt to a.lmq...\n   elapsed time: 0.00 hours\n",
         "",
         0,
         "a.lmq\na.txt\n",
         {}},
        {"a file name after the options ends them",
         {{"a.txt", "abc\n"}},
         "",
         "$LUMQ -n a.txt -q",
         "processing a.txt to a.lmq...\noriginal size: 4 characters\nempty character slots: 249\n"
         "size now 4 (down 0.0%) top 2-gram is \"bc\" (benefit -1)\nempty character slots: 249\n"
         "nearly empty character slots: 3\n   abc\ncompressions:     0\ndecompressions:   0\n"
         "recombinations:   0\n",
         ABANDONED + "input file name too short\n",
         255,
         "a.lmq\na.txt\n",
         {}},
    };
    for (const cli_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        for (const auto& [name, content] : c.files) dir.write(name, content);
        if (!c.setup.empty()) {
            ASSERT_EQ(dir.run(c.setup).status, 0);
        }
        const cli_result result = dir.run(c.command);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        if (!c.listing.empty()) {
            EXPECT_EQ(dir.listing(), c.listing);
        }
        for (const auto& [name, content] : c.expected_files)
            EXPECT_EQ(dir.read(name), content) << name;
    }
}

TEST(CommandLine, OutputKeepsTheInputsPermissionsLessExecute) {
    scratch_directory dir;
    dir.write("a.txt", "abc\n");
    ASSERT_EQ(dir.run("chmod 0740 a.txt && umask 022 && $LUMQ -q a.txt").status, 0);
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() + "/a.lmq").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(CommandLine, AFailedRunKeepsAnEarlierOutput) {
    scratch_directory dir;
    dir.write("a.txt", std::string("a\0", 2));
    dir.write("a.lmq", "earlier");
    EXPECT_EQ(dir.run("$LUMQ -q a.txt").status, 255);
    EXPECT_EQ(dir.read("a.lmq"), "earlier");
    EXPECT_EQ(dir.listing(), "a.lmq\na.txt\n");
}

TEST(CommandLine, RoundTripOfCrLfTextEqualsItsLfForm) {
    scratch_directory dir;
    std::string lf, crlf;
    for (int i = 0; i < 300; ++i) {
        const std::string line =
            "line " + std::to_string(i * 7919 % 1000) + " of the text, with words";
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    dir.write("lf.txt", lf);
    dir.write("cr.txt", crlf);
    const cli_result result =
        dir.run("$LUMQ -q -n -c lf.txt cr.txt && $LUMQ -d cr.lmq > back.out && cmp lf.lmq cr.lmq");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.read("back.out"), lf);
}

}  // namespace

namespace {

// Every sample through the command, checked at every step, and back: with -n the text itself,
// with the filter its prepared form, which the in-memory interface also gives.
TEST(CommandLine, SamplesRoundTripWithChecking) {
    const auto texts = sample_texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& [name, content] : texts) {
        for (const char* options : {"-n", "", "-n -r", "-r -l 60"}) {
            SCOPED_TRACE(name + " " + options);
            scratch_directory dir;
            dir.write("in.txt", content);
            const cli_result result = dir.run(std::string("$LUMQ -q -c ") + options +
                                              " in.txt && $LUMQ -d in.lmq > back.out");
            ASSERT_EQ(result.status, 0) << result.err;
            settings prepared;
            prepared.quiet = true;
            prepared.filter = std::string(options).find("-n") == std::string::npos;
            prepared.line_limit =
                std::string(options).find("-l 60") == std::string::npos ? 250 : 60;
            EXPECT_EQ(dir.read("back.out"), lumq::expand(lumq::compress(content, prepared)));
            if (!prepared.filter) {
                EXPECT_EQ(dir.read("back.out"), content);
            }
        }
    }
}

}  // namespace

}  // namespace lumq
