// The command end to end: each case runs lumq in a fresh directory and checks standard output,
// standard error, the exit status and the files left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "lumq/lumq.hpp"
#include "support/case_name.h"
#include "support/cli_runner.h"
#include "support/decompression_cases.h"
#include "support/preparation_model.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

// The text is compared byte for byte, spacing and final line feed included, so a change to the
// command's usage has to be made here as well.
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

// Option errors are expected to open with this path, while the line that ends a failed run opens
// with the prefix below. A bad option gives both lines, in that order.
const std::string PROGRAM = LUMQ_BINARY;
const std::string ABANDONED = "lumq abandoned: ";

// Fields left out of a case keep their defaults: no files, no output, status 0. Output, errors and
// status are compared even then, so a case that omits one asserts that it is empty or zero.
// Designated initializers must follow the order of declaration here, so moving a field means
// reordering the cases.
struct cli_case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files = {};  // created before the run
    // These commands run separately from the one under test, so their output is not compared.
    std::string setup = "";                                       // shell commands run first
    std::string command;
    std::string out = "";
    std::string err = "";
    int status = 0;
    // One name per line, for the top directory only: a case that writes into docs lists just
    // "docs". Left empty, the check is skipped, so an empty directory cannot be asserted this way.
    std::string listing = "";  // the directory afterwards, when given
    std::vector<std::pair<std::string, std::string>> expected_files = {};
};

// GoogleTest finds this overload when it prints a parameter; the name tells more than a dump of
// the whole structure.
void PrintTo(const cli_case& c, std::ostream* out) { *out << c.name; }

// Nothing is coded, so the file is the header with all its definitions empty and then the text:
// 270 + 4 = 274 bytes. The strings above and here must stay ahead of the case table, since globals
// of one source file are initialized from top to bottom.
const std::string ABC_COMPRESSED = plain_header() + "abc\n";

// Twenty words of four letters: wrapped at 60 the first line holds twelve of them, at 40 eight.
const std::string TWENTY_WORDS = [] {
    // The words and the spaces between them take 20 * 4 + 19 = 99 bytes, all on one line. That is
    // below the default limit of 250, so the text is wrapped only if the limit given with -l takes
    // effect.
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::string(i == 0 ? "" : " ") + "word";
    return text + "\n";
}();
const std::string TWENTY_WORDS_AT_60 = [] {
    // Twelve words take 12 * 4 + 11 = 59 bytes; a thirteenth would make 64 and pass the limit of
    // 60. The remaining eight form the second line. The filtered text ends in two line feeds
    // although the input had one.
    std::string first, second;
    for (int i = 0; i < 12; ++i) first += std::string(i == 0 ? "" : " ") + "word";
    for (int i = 0; i < 8; ++i) second += std::string(i == 0 ? "" : " ") + "word";
    return first + "\n" + second + "\n\n";
}();

// The -l row pins both ends of the range: 39 and 251 are reset, 40 passes without a message. In
// "-lq" the q is taken as the argument of -l, not as the quiet option, and having no digits it
// counts as too small. Several failing rows also give a listing, which shows that no output file
// was left behind. Statuses of 255 are what the shell sees of a fatal end, after whatever was
// already printed.
const cli_case CLI_CASES[] = {
    {.name = "no argument prints the usage", .command = "$LUMQ", .out = USAGE},
    {.name = "--version", .command = "$LUMQ --version", .out = "lumq 1.2\n"},
    {.name = "--help after an option is an illegal option",
     .command = "$LUMQ -q --help",
     .err = PROGRAM + ": illegal option -- -\n" + ABANDONED + "error in option parsing\n",
     .status = 255},
    {.name = "options without files do nothing", .command = "$LUMQ -q -d -t"},
    {.name = "out-of-range -l is reset with a message",
     .command = "$LUMQ -l 39 && $LUMQ -l251 && $LUMQ -l 40 -lq",
     .out = "line limit too small: reset\nline limit too large: reset\n"
            "line limit too small: reset\n"},
    // The shell's command substitution keeps leading white space: the scanner must skip it.
    {.name = "white space before the -l digits is skipped silently",
     .files = {{"a.txt", TWENTY_WORDS}},
     .command = "$LUMQ -q -l \"$(printf '\\n\\t\\v\\f\\r 60')\" a.txt && $LUMQ -d a.lmq",
     .out = "processing a.txt to a.lmq...\n" + TWENTY_WORDS_AT_60},
    {.name = "-l without its argument",
     .command = "$LUMQ -q -l",
     .err =
         PROGRAM + ": option requires an argument -- l\n" + ABANDONED + "error in option parsing\n",
     .status = 255},
    {.name = "illegal option in a cluster",
     .command = "$LUMQ -cx a.txt",
     .err = PROGRAM + ": illegal option -- x\n" + ABANDONED + "error in option parsing\n",
     .status = 255},
    {.name = "-: is illegal",
     .command = "$LUMQ -:",
     .err = PROGRAM + ": illegal option -- :\n" + ABANDONED + "error in option parsing\n",
     .status = 255},
    {.name = "a plain text that nothing pays to code",
     .files = {{"a.txt", "abc\n"}},
     .command = "$LUMQ -n -q a.txt",
     .out = "processing a.txt to a.lmq...\n",
     .listing = "a.lmq\na.txt\n",
     .expected_files = {{"a.lmq", ABC_COMPRESSED}}},
    {.name = "carriage returns dropped, Ctrl-Z ends the text",
     .files = {{"a.txt", "ab\r\nc\r\n\x1azzz"}},
     .command = "$LUMQ -n a.txt",
     .out = "processing a.txt to a.lmq...\noriginal size: 5 characters\n"
            "empty character slots: 249\n"
            "size now 5 (down 0.0%) top 2-gram is \"ab\" (benefit -1)\n"
            "empty character slots: 249\nnearly empty character slots: 3\n   abc\n"
            "compressions:     0\ndecompressions:   0\nrecombinations:   0\n",
     .listing = "a.lmq\na.txt\n",
     .expected_files = {{"a.lmq", plain_header() + "ab\nc\n"}}},
    {.name = "an empty text",
     .files = {{"e.txt", ""}},
     .command = "$LUMQ -n e.txt",
     .out = "processing e.txt to e.lmq...\noriginal size: 0 characters\n"
            "empty character slots: 252\n"
            "size now 0 (down 0.0%) top 2-gram is \"<0><0>\" (benefit -28)\n"
            "empty character slots: 252\nnearly empty character slots: 0\n"
            "compressions:     0\ndecompressions:   0\nrecombinations:   0\n",
     .listing = "e.lmq\ne.txt\n",
     .expected_files = {{"e.lmq", plain_header()}}},
    {.name = "the output stays in the input's directory",
     .setup = "mkdir docs && printf 'abc\\n' > docs/notes.txt",
     .command = "$LUMQ -q -n docs/notes.txt && ls docs",
     .out = "processing docs/notes.txt to docs/notes.lmq...\nnotes.lmq\nnotes.txt\n",
     .listing = "docs\n",
     .expected_files = {{"docs/notes.lmq", ABC_COMPRESSED}}},
    {.name = "three-byte name",
     .files = {{"abc", "abc\n"}},
     .command = "$LUMQ -q -n abc",
     .out = "processing abc to lmq...\n",
     .listing = "abc\nlmq\n",
     .expected_files = {{"lmq", ABC_COMPRESSED}}},
    {.name = "a name too short",
     .files = {{"ab", "abc\n"}},
     .command = "$LUMQ -q ab",
     .err = ABANDONED + "input file name too short\n",
     .status = 255,
     .listing = "ab\n"},
    {.name = "-- ends the options, so -q is a file name",
     .command = "$LUMQ -- -q",
     .err = ABANDONED + "input file name too short\n",
     .status = 255},
    {.name = "a name ending in lmq would overwrite itself",
     .files = {{"x.lmq", "abc\n"}},
     .command = "$LUMQ -q x.lmq",
     .err = ABANDONED + "output file would overwrite input file\n",
     .status = 255,
     .listing = "x.lmq\n",
     .expected_files = {{"x.lmq", "abc\n"}}},
    // Nothing of that name exists: only the names show the output would be the input, and the
    // run ends before the "processing" line.
    {.name = "a missing input whose name ends in lmq",
     .command = "$LUMQ -q missing.lmq",
     .err = ABANDONED + "output file would overwrite input file\n",
     .status = 255},
    {.name = "an output name that is another name of the input",
     .files = {{"x.txt", "abc\n"}},
     .setup = "ln x.txt x.lmq",
     .command = "$LUMQ -q x.txt",
     .err = ABANDONED + "output file would overwrite input file\n",
     .status = 255,
     .listing = "x.lmq\nx.txt\n",
     .expected_files = {{"x.lmq", "abc\n"}}},
    {.name = "a missing input",
     .command = "$LUMQ -q nope.txt",
     .out = "processing nope.txt to nope.lmq...\n",
     .err = ABANDONED + "could not open input file\n",
     .status = 255},
    {.name = "a directory as input",
     .setup = "mkdir d.txt",
     .command = "$LUMQ -q d.txt",
     .out = "processing d.txt to d.lmq...\n",
     .err = ABANDONED + "could not read input file\n",
     .status = 255,
     .listing = "d.txt\n"},
    {.name = "a FIFO as input",
     .setup = "mkfifo f.txt && (printf 'abc\\n' > f.txt &)",
     .command = "$LUMQ -q -n f.txt",
     .out = "processing f.txt to f.lmq...\n",
     .listing = "f.lmq\nf.txt\n",
     .expected_files = {{"f.lmq", ABC_COMPRESSED}}},
    {.name = "an output name that is a directory",
     .files = {{"x.txt", "abc\n"}},
     .setup = "mkdir x.lmq",
     .command = "$LUMQ -q x.txt",
     .out = "processing x.txt to x.lmq...\n",
     .err = ABANDONED + "could not write output file\n",
     .status = 255,
     .listing = "x.lmq\nx.txt\n"},
    {.name = "a NUL byte in the input",
     .files = {{"z.txt", std::string("a\0b", 3)}},
     .command = "$LUMQ z.txt",
     .out = "processing z.txt to z.lmq...\noriginal size: 3 characters\n",
     .err = ABANDONED + "input file holds a NUL byte\n",
     .status = 255,
     .listing = "z.txt\n"},
    {.name = "the first fatal error ends the run",
     .files = {{"a.txt", "abc\n"}, {"c.txt", "abc\n"}},
     .command = "$LUMQ -q -n a.txt b.txt c.txt",
     .out = "processing a.txt to a.lmq...\nprocessing b.txt to b.lmq...\n",
     .err = ABANDONED + "could not open input file\n",
     .status = 255,
     .listing = "a.lmq\na.txt\nc.txt\n"},
    {.name = "decompressing two files",
     .files = {{"a.lmq", ABC_COMPRESSED}, {"b.lmq", plain_header() + "de"}},
     .command = "$LUMQ -d a.lmq b.lmq",
     .out = "abc\nde",
     .listing = "a.lmq\nb.lmq\n"},
    {.name = "decompressing into a full disk",
     .files = {{"a.lmq", ABC_COMPRESSED}},
     .command = "$LUMQ -d a.lmq > /dev/full",
     .err = ABANDONED + "could not write output\n",
     .status = 255,
     .listing = "a.lmq\n"},
    {.name = "decompressing a missing file",
     .command = "$LUMQ -d a.lmq",
     .err = ABANDONED + "could not open input file\n",
     .status = 255},
    {.name = "a timing line per file, under -q too",
     .files = {{"a.txt", "abc\n"}},
     .command = "$LUMQ -q -t -n a.txt",
     .out = "processing a.txt to a.lmq...\n   elapsed time: 0.00 hours\n",
     .listing = "a.lmq\na.txt\n"},
    {.name = "a file name after the options ends them",
     .files = {{"a.txt", "abc\n"}},
     .command = "$LUMQ -n a.txt -q",
     .out = "processing a.txt to a.lmq...\noriginal size: 4 characters\n"
            "empty character slots: 249\n"
            "size now 4 (down 0.0%) top 2-gram is \"bc\" (benefit -1)\n"
            "empty character slots: 249\nnearly empty character slots: 3\n   abc\n"
            "compressions:     0\ndecompressions:   0\nrecombinations:   0\n",
     .err = ABANDONED + "input file name too short\n",
     .status = 255,
     .listing = "a.lmq\na.txt\n"},
};

// The fixture holds no state; it only ties the parameter type to the tests.
class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, EndToEnd) {
    const cli_case& c = GetParam();
    // Each case gets its own directory, so files left by one cannot change the listing or the
    // outcome of another.
    scratch_directory dir;
    // The files must exist before the setup runs, because a setup may work on them: the hard link
    // row links x.lmq to the x.txt written here.
    for (const auto& [name, content] : c.files) dir.write(name, content);
    if (!c.setup.empty()) {
        // A failed setup ends the case at once, since the command would then be judged in the
        // wrong surroundings.
        ASSERT_EQ(dir.run(c.setup).status, 0);
    }
    // A command may chain several runs with &&. The output is then that of all runs that took
    // place, and the status that of the last one.
    const cli_result result = dir.run(c.command);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    if (!c.listing.empty()) {
        EXPECT_EQ(dir.listing(), c.listing);
    }
    // These names may lead into a subdirectory, which the listing does not show. Files not named
    // here are left unchecked in content.
    for (const auto& [name, content] : c.expected_files) EXPECT_EQ(dir.read(name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(CLI_CASES),
                         [](const ::testing::TestParamInfo<cli_case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, and the names in the table hold spaces and punctuation, so
                             // they are converted first. Two cases must not come to the same name.
                             return case_name(info.param.name);
                         });

// The reader's table through the command: the output written, the message on standard error
// (or the not-compressed line on standard output), the status, and the file left alone.
class CommandLineDecompression : public ::testing::TestWithParam<decompression_case> {};

TEST_P(CommandLineDecompression, GivesTheDocumentedResult) {
    const decompression_case& c = GetParam();
    scratch_directory dir;
    dir.write("in.lmq", c.file);
    const cli_result result = dir.run("$LUMQ -d in.lmq");
    // The whole output is compared inside a boolean, so a failure prints at most its first 200
    // bytes rather than two long texts. Output written before a failure counts too: it must be
    // there ahead of the error.
    EXPECT_TRUE(result.out == c.output + (c.not_compressed ? "not a compressed file\n" : ""))
        << testing::PrintToString(result.out.substr(0, 200));
    // The condition groups as (no failure or not compressed), so a file that is not compressed
    // leaves standard error empty, its line having gone to standard output.
    EXPECT_EQ(result.err,
              c.failure.empty() || c.not_compressed ? "" : ABANDONED + c.failure + "\n");
    // The status depends on the failure alone: a not-compressed case that names a failure still
    // has to end with 255, even though standard error stays empty.
    EXPECT_EQ(result.status, c.failure.empty() ? 0 : 255);
    // Decompression writes to standard output and must not create a file of its own.
    EXPECT_EQ(dir.listing(), "in.lmq\n");
    EXPECT_TRUE(dir.read("in.lmq") == c.file);
}

INSTANTIATE_TEST_SUITE_P(Files, CommandLineDecompression,
                         ::testing::ValuesIn(decompression_cases()),
                         [](const ::testing::TestParamInfo<decompression_case>& info) {
                             // These names are used as they are, so each one in the shared table
                             // must already be a valid and unique test name.
                             return info.param.name;
                         });

// The output's mode is the input's less its execute bits and less the umask: each row would
// pass with one of the two rules left out only if it did not need that rule.
TEST(CommandLineFiles, OutputKeepsTheInputsPermissionsLessExecuteAndUmask) {
    // Worked in octal: 0751 without its execute bits is 0640, and a umask of 000 takes nothing
    // more. 0644 has no execute bits, and 077 leaves 0600. 0777 becomes 0666 and, less 022, 0644.
    const struct {
        const char* name;
        const char* input_mode;
        const char* umask;
        unsigned output_mode;
    } cases[] = {
        {.name = "execute bits dropped", .input_mode = "0751", .umask = "000", .output_mode = 0640},
        {.name = "umask applied", .input_mode = "0644", .umask = "077", .output_mode = 0600},
        {.name = "both", .input_mode = "0777", .umask = "022", .output_mode = 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        dir.write("a.txt", "abc\n");
        // The umask holds only for the shell that sets it and for its children, so it has to stand
        // in the same command line as the run. The chmod comes first and gives an octal mode,
        // which the umask does not alter.
        ASSERT_EQ(dir.run(std::string("chmod ") + c.input_mode + " a.txt && umask " + c.umask +
                          " && $LUMQ -q a.txt")
                      .status,
                  0);
        struct stat status {};
        ASSERT_EQ(::stat((dir.path() + "/a.lmq").c_str(), &status), 0);
        // The mask removes the file type from the mode but keeps the set-id and sticky bits, so an
        // output with one of those set would fail too.
        EXPECT_EQ(status.st_mode & 07777, c.output_mode);
    }
}

TEST(CommandLineFiles, AFailedRunKeepsAnEarlierOutput) {
    scratch_directory dir;
    // The explicit length keeps the NUL byte, at which a plain literal would end. That byte makes
    // the run fail after the input has been opened and read.
    dir.write("a.txt", std::string("a\0", 2));
    dir.write("a.lmq", "earlier");
    EXPECT_EQ(dir.run("$LUMQ -q a.txt").status, 255);
    // The old output must be whole, not merely present: a run that emptied the file before it had
    // checked its input would fail here. The listing then shows that no temporary file stayed
    // behind.
    EXPECT_EQ(dir.read("a.lmq"), "earlier");
    EXPECT_EQ(dir.listing(), "a.lmq\na.txt\n");
}

TEST(CommandLineFiles, RoundTripOfCrLfTextEqualsItsLfForm) {
    scratch_directory dir;
    std::string lf, crlf;
    for (int i = 0; i < 300; ++i) {
        // The multiplier shares no factor with 1000, so the 300 lines all carry different numbers,
        // while the words around them repeat and give the compressor something to code.
        const std::string line =
            "line " + std::to_string(i * 7919 % 1000) + " of the text, with words";
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    dir.write("lf.txt", lf);
    dir.write("cr.txt", crlf);
    // With -n the text is not reflowed, so the carriage returns are the only difference between
    // the inputs. Both outputs must then agree byte for byte, and what comes back from the second
    // must be the first input. The && chain makes the status cover each of the three commands.
    const cli_result result =
        dir.run("$LUMQ -q -n -c lf.txt cr.txt && $LUMQ -d cr.lmq > back.out && cmp lf.lmq cr.lmq");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.read("back.out"), lf);
}

TEST(CommandLineFiles, ALongFileGivesTheBytesItGivesThroughAPipe) {
    // A long regular file is compressed in the mapped pages of its output, what comes through a
    // FIFO in a heap block: the two must agree, at the length where the first begins and
    // around it, with carriage returns to drop, with and without the filter, on one thread
    // and four.
    std::string text;
    // Lines of about 40 bytes take some 77000 rounds to reach three megabytes, so the product
    // stays near 600 million and fits an int. The modulus is a prime above the number of lines, so
    // no verse number repeats. The text ends with a whole line, slightly past 3 << 20 bytes.
    for (int i = 0; text.size() < (3u << 20); ++i)
        text += "verse " + std::to_string(i * 7919 % 100003) + " and the waters, in the light\n";
    std::string crlf;
    // Only the first 1 << 20 bytes are taken. The file is longer than that by one carriage return
    // per line, and dropping them brings the text back to exactly that length.
    for (const char c : text.substr(0, 1u << 20)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // The first two rows sit on either side of the boundary, at 1048575 and 1048576 bytes, so a
    // comparison that is off by one picks the other path for one of them.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"one byte short of the mapped length", text.substr(0, (1u << 20) - 1)},
                 {"the mapped length exactly", text.substr(0, 1u << 20)},
                 {"three megabytes", text},
                 {"carriage returns", crlf}};
    scratch_directory dir;
    for (const auto& c : cases) {
        dir.write("a.txt", c.file);
        for (const char* options : {"-q -n", "-q", "-q -r"}) {
            // One thread and four must each give the same bytes for the file and the pipe. The two
            // thread counts are not compared with each other here.
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(std::string(c.name) + ", " + options + ", " + std::to_string(threads) +
                             " threads");
                // The assignment in front of the command sets the variable for that one run only,
                // so it is repeated with each use of this prefix.
                const std::string run =
                    "LUMQ_THREADS=" + std::to_string(threads) + " $LUMQ " + options + " ";
                // The first output is renamed to keep it for the comparison. The writer to the
                // FIFO runs in the background because opening a FIFO for writing blocks until a
                // reader opens it; in the foreground the chain would hang. The FIFO is removed
                // afterwards so that mkfifo succeeds in the next round.
                const cli_result result = dir.run(
                    run +
                    "a.txt && mv a.lmq file.lmq && mkfifo f.txt && (cat a.txt > f.txt &) && " +
                    run + "f.txt && rm f.txt && cmp file.lmq f.lmq");
                EXPECT_EQ(result.status, 0) << result.err;
                // The two outputs of a round stay and are overwritten by the next one, so the
                // listing is the same each time. An extra name would be a leftover of the run.
                EXPECT_EQ(dir.listing(), "a.txt\nf.lmq\nfile.lmq\n");
            }
        }
    }
    // The loop left the carriage return case in this file, and those bytes would not come back, so
    // the plain text is written again.
    dir.write("a.txt", text);
    const cli_result back = dir.run("$LUMQ -q -n a.txt && $LUMQ -d a.lmq | cmp - a.txt");
    // The status of a pipeline is that of its last command, here cmp, which reports any difference
    // in content or length.
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    // The mapped output takes the input's mode and time as a written one does.
    const cli_result kept = dir.run(
        "umask 022 && chmod 640 a.txt && touch -d @1000000000 a.txt && $LUMQ -q -n a.txt "
        ">/dev/null && stat -c '%a %Y' a.lmq");
    // The mode 640 has no execute bits and none that 022 would clear, so it must arrive unchanged.
    // The time is printed in seconds since the epoch, and the run's own line goes to /dev/null so
    // that only the stat line is compared.
    EXPECT_EQ(kept.out, "640 1000000000\n") << kept.err;
}

}  // namespace

namespace {

// Every sample through the command, checked at every step, and back: with -n the text itself,
// with the filter its prepared form, as the plain model of the preparation makes it.
TEST(CommandLineFiles, SamplesRoundTripWithChecking) {
    const auto texts = sample_texts();
    // An empty sample set would let the loops below pass without checking anything.
    ASSERT_FALSE(texts.empty());
    for (const auto& [name, content] : texts) {
        // The four option sets cover the filter on and off, each with and without resubstitution;
        // the last one also narrows the lines to 60.
        for (const char* options : {"-n", "", "-n -r", "-r -l 60"}) {
            SCOPED_TRACE(name + " " + options);
            scratch_directory dir;
            dir.write("in.txt", content);
            const cli_result result = dir.run(std::string("$LUMQ -q -c ") + options +
                                              " in.txt && $LUMQ -d in.lmq > back.out");
            ASSERT_EQ(result.status, 0) << result.err;
            // The expectation is derived from the option string itself, so a new entry in the list
            // above needs no second table, as long as -n appears in it only as the option that
            // turns the filter off.
            const bool filter = std::string(options).find("-n") == std::string::npos;
            // Without -l the command's limit is 250. Only the exact spelling "-l 60" is recognized
            // here; another limit in the list would need its own handling.
            const int line_limit =
                std::string(options).find("-l 60") == std::string::npos ? 250 : 60;
            // The comparison is made as a boolean so that a failure does not print two whole
            // samples; the trace names the sample and the options.
            EXPECT_TRUE(dir.read("back.out") == model_prepared_text(content, filter, line_limit));
            if (!filter) {
                // With -n the result is also compared with the sample directly, so a fault in the
                // model cannot hide one in the command. This requires samples without carriage
                // returns or Ctrl-Z, which reading drops or takes as the end of the text.
                EXPECT_TRUE(dir.read("back.out") == content);
            }
        }
    }
}

}  // namespace

}  // namespace lumq
