// lumqgrep against GNU grep on the expanded text: the same bytes out, errors and exit status.
//
// Each case runs `LC_ALL=C grep -a ARGS` in a folder of plain texts and `lumqgrep ARGS` in one
// of the same texts compressed under the same names, so file names, counts and messages line
// up as well as the lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lumq/lumq.hpp"
#include "support/cli_runner.h"
#include "support/sample_texts.h"

namespace lumq {

namespace {

// Runs GNU grep and lumqgrep with the same arguments and demands the same output, exit status and
// messages. The suite's setup builds one scratch folder with two trees, packed and plain, which
// all the tests share, so a test that adds files removes them at its end. Most tests are tables of
// argument strings fed to expect_same, which runs both programs and compares them. Where the two
// runs can't be lined up that way, as with refused patterns, sorted recursion or damaged files, a
// test calls dir_->run itself and states what it expects.
settings unfiltered() {
    settings options;
    options.filter = false;
    options.quiet = true;
    return options;
}

const std::string MIXED =
    "The quick brown fox jumps over the lazy dog.\n"
    "the THE tHe theme thesis other\n"
    "foo_bar foo-bar foobar (foo) foo\n"
    "\n"
    "caf\xe9 na\xefve \xff\xfe bytes from 128 up\n"
    "abc abcabc xabcx a.c a*c [abc] a\\c\n"
    "tab\there, trailing space \n"
    "The quick brown fox jumps over the lazy dog again and again and again.\n"
    "last line without a line feed";

// Twelve lines: a on 1, 3, 7 and 12, c on 4 to 6, b on 2 and 8 to 11. The gaps are what the
// context cases need: -C1 on a joins the windows 1-2 and 2-4 into one group, then gives 6-8 and
// 11-12 as groups of their own.
const std::string SHORT = "a\nb\na\nc\nc\nc\na\nb\nb\nb\nb\na\n";

// Words, word bytes beside others, and empty lines: where empty matches and word borders show.
const std::string WORDS =
    "xx\nx\n\nab\nxx xx\nx \n\t x-y.a.c\na.c-\t THE bar_the \n.x\nfoo_bar foo\nxab b\nxx";

// Lines longer than RE2's largest count.
const std::string LONG = std::string(1500, 'a') + "\n" + std::string(999, 'a') + "b" +
                         std::string(1001, 'a') + "\n" +
                         [] {
                             // 1600 pairs make a line of 3200 bytes: (ab){1599} matches it with
                             // one pair to spare, and (ab){1601} matches no line at all.
                             std::string pairs;
                             for (int k = 0; k < 1600; ++k) pairs += "ab";
                             return pairs;
                         }() +
                         "\nx\n";

// Lines drawn from `seed`: words and separators that make word borders and empty matches.
std::string random_words(unsigned seed) {
    // The standard fixes this engine's sequence, and the draws below use % rather than a library
    // distribution, whose results may differ between libraries. A seed therefore stands for one
    // text everywhere.
    std::mt19937 random(seed);
    // The moduli in the loop are these arrays' sizes written out: 18 words, 7 separators, 8
    // lengths. An entry added or taken away needs its number changed too.
    const char* words[] = {"a",   "ab",  "xx",  "x", "foo", "bar", "foo_bar", "the", "The",
                           "THE", "a.c", "x-y", "",  "  ",  "\t",  "caf\xe9", "9",   "_"};
    // The empty separator runs two words together, and _ joins them into one longer word, while -
    // and . leave a word border between them.
    const char* separators[] = {" ", " ", " ", "-", ".", "_", ""};
    // Two of the eight lengths are 0, so about a quarter of the lines are empty outright.
    const int lengths[] = {0, 0, 1, 1, 2, 3, 5, 8};
    std::string text;
    for (int line = 0; line < 40; ++line) {
        for (int k = lengths[random() % 8]; k > 0; --k) {
            text += words[random() % 18];
            text += separators[random() % 7];
        }
        // Each line gets its line feed, the last one too, so texts of several seeds can be joined
        // end to end without merging lines.
        text += '\n';
    }
    return text;
}

// The fixture's state is static: the texts are compressed once for the suite, not once for each
// test.
class grep_agreement : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new scratch_directory;
        dir_->run("mkdir plain packed plain/sub packed/sub");
        std::vector<std::pair<std::string, std::string>> texts = {
            {"mixed.lmq", MIXED},
            {"short.lmq", SHORT},
            {"sub/deep.lmq", "deep fox\nnone\n"},
            {"words.lmq", WORDS},
            {"random1.lmq", random_words(1)},
            {"random2.lmq", random_words(2)},
            {"long.lmq", LONG}};
        // The licence is found by a part of its path and stored under the short name that the
        // cases use.
        for (const auto& [path, content] : sample_texts())
            if (path.find("GPL-3") != std::string::npos) texts.push_back({"gpl.lmq", content});
        for (const auto& [name, content] : texts) {
            const std::string packed = compress(content, unfiltered());
            dir_->write("packed/" + name, packed);
            // The plain copy is what the packed file expands to, not the text that went in. Both
            // programs thus search the same bytes, and a difference found here lies in the
            // searching, not in the compression.
            dir_->write("plain/" + name, expand(packed));
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // `environment`: assignments both commands run under ("GREP_COLORS='...'").
    static void expect_same(const std::string& args, const std::string& environment = "") {
        // `args` is shell text, so patterns with spaces, stars or backslashes carry their own
        // quotes. The trace names the command when a comparison below fails.
        SCOPED_TRACE(environment + " " + args);
        // LC_ALL=C makes grep match byte by byte, and -a keeps it from answering with a note about
        // a binary file where a line holds bytes such as \xff. The assignments stand before the
        // command, after the cd, so they hold for grep alone.
        const cli_result want =
            dir_->run("cd plain && " + environment + " LC_ALL=C grep -a " + args);
        // LUMQGREP_BINARY is joined to its neighbours by the compiler, so it must be a string
        // literal. It is run from inside packed here and from the scratch folder itself elsewhere,
        // so it has to hold in both.
        const cli_result got =
            dir_->run("cd packed && " + environment + " " LUMQGREP_BINARY " " + args);
        // grep's messages name grep, sometimes more than once, as a usage error does, so each
        // mention is rewritten. The step of 8 is the length of "lumqgrep": after a replacement at
        // 0 the search goes on at 8. A smaller step such as 1 would find the "grep" inside the new
        // word at 4 and never end.
        std::string want_err = want.err;
        for (size_t at = 0; (at = want_err.find("grep", at)) != std::string::npos; at += 8)
            want_err.replace(at, 4, "lumqgrep");
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.err, want_err);
    }

    // Owned by the suite: set before its first test, deleted and cleared after its last.
    static scratch_directory* dir_;
};

scratch_directory* grep_agreement::dir_ = nullptr;

}  // namespace

TEST_F(grep_agreement, FixedStringsAndTheirOptions) {
    const char* patterns[] = {"fox",
                              "the",
                              "e",
                              "o",
                              "quick brown fox",
                              "again.",
                              "feed",
                              "zzz",
                              "'caf\xe9'",
                              "'\xff\xfe'",
                              "''",
                              "'a.c'",
                              "'[abc]'",
                              "foo",
                              "'The quick brown fox jumps over the lazy dog again and again'"};
    // Nine option sets times fifteen patterns make 135 commands, each on two files, so names are
    // put before lines and counts.
    const char* option_sets[] = {"-F",       "-F -n",       "-F -i -c",    "-F -w -o -b", "-F -x",
                                 "-F -v -n", "-F -i -w -o", "-F -n -b -H", "-F -o -i"};
    for (const char* options : option_sets)
        for (const char* pattern : patterns)
            expect_same(std::string(options) + " " + pattern + " mixed.lmq gpl.lmq");
    expect_same("-F -e fox -e THE -e 'a*c' -i -n mixed.lmq");
    // The shell strips line feeds only from the end of $(...), so the one in the middle reaches
    // the program and splits the argument into two patterns, fox and foo.
    expect_same("-F \"$(printf 'fox\\nfoo')\" -n mixed.lmq");
    // An empty pattern file holds no pattern at all and selects nothing, unlike '', which is one
    // empty pattern and selects every line. With -v the two change places.
    expect_same("-F -f /dev/null mixed.lmq");
    expect_same("-F -v -f /dev/null mixed.lmq");
}

TEST_F(grep_agreement, RegularExpressions) {
    const char* cases[] = {
        "'fo*x' mixed.lmq",
        "-E 'fo+x|dog' -n mixed.lmq",
        "-o '[A-Z][a-z]*' gpl.lmq",
        "-E -o '[[:digit:]]+' gpl.lmq",
        "'^The' gpl.lmq",
        "'software\\.$' -n gpl.lmq",
        "-c 'x\\{2\\}' gpl.lmq",
        "-E -w -o '[a-z]+ing' gpl.lmq",
        "-i -E 'gnu (general|lesser)' -o gpl.lmq",
        "'a\\.c' mixed.lmq",
        "'\\[abc\\]' -o mixed.lmq",
        "-E 'a\\*c|a\\\\c' -o mixed.lmq",
        "'*' mixed.lmq",
        "-E 'x*' -o mixed.lmq",
        "-x -E 'the.*other' mixed.lmq",
        "-E '^$' -n mixed.lmq",
        "-w 'fo.' -o mixed.lmq",
        "'[^a-z ]' -o -b mixed.lmq",
        "-E '(ab)+c' -o mixed.lmq",
        "'\\(ab\\)\\{2\\}' -o mixed.lmq",
        "-E 'q.*k\\b' -o mixed.lmq",
        "-e 'fo*' -e 'the' -o mixed.lmq",
        "-E 'caf.' -o mixed.lmq",
        "-v -E '[aeiou]' -n mixed.lmq",
        "-E '[' mixed.lmq",
        "'a\\{1' mixed.lmq",
        "-E -c '*a' mixed.lmq",
        "-E -c '+fox|?dog' mixed.lmq",
        "-E -c '(*x)' mixed.lmq",
        // \< and \> beside a byte sure to be a word byte; refused elsewhere.
        "-c '\\<the\\>' gpl.lmq",
        "-o -b -i '\\<gnu' gpl.lmq",
        "-o 'e\\>' mixed.lmq",
        "-c -E '\\<\\w+\\>' gpl.lmq",
        "-c -E '\\<the+\\>|ab\\>|\\<cd' gpl.lmq",
        "--color=always -n '\\<foo\\>' mixed.lmq",
        "-c '\\<9' gpl.lmq",
        "-E -o 'x)' mixed.lmq",
        "-E -o 'a{1' mixed.lmq",
        "'[a' mixed.lmq",
        "'[[:foo:]]' mixed.lmq",
        "'x\\{2,1\\}' mixed.lmq",
        "'\\(' mixed.lmq",
        "'a\\)' mixed.lmq",
        "'[b-a]' mixed.lmq",
        "-E '^*The' -c mixed.lmq",
    };
    for (const char* c : cases) expect_same(c);
    // Where the byte beside them may be no word byte, RE2 has nothing that means \< or \>.
    for (const char* refused : {"'\\<a*'", "'\\(a\\)\\>'", "-E '\\<a?b'", "'a\\{2\\}\\>'"}) {
        // grep accepts these patterns, so there is nothing to compare with and the status and
        // message are written out. In '\<a*' the star may match nothing, which leaves the next
        // byte open. The refusal goes by the pattern's form: 'a\{2\}\>' is refused too, though an
        // a stands before the \>.
        SCOPED_TRACE(refused);
        const cli_result got =
            dir_->run(std::string("cd packed && " LUMQGREP_BINARY " ") + refused + " mixed.lmq");
        EXPECT_EQ(got.status, 2);
        EXPECT_EQ(got.err, "lumqgrep: \\< and \\> are not supported\n");
    }
}

// grep takes counts up to 32767, RE2 up to 1000 (and no more within counts multiplied): larger
// ones are written as runs of smaller ones; a repetition of a repetition is grep's, not RE2's
// ("a{1,2}?" is no lazy count).
TEST_F(grep_agreement, CountsAsGrepTakesThem) {
    // The long text's first line is 1500 a's at offset 0; its second, from 1501, is 999 a's, a b
    // and 1001 a's. So a\{1001\} matches at 0 and at 2501, just after the b, and a\{999,1001\}b
    // matches the second line only. (a{500}){3} takes the whole first line. In the short text
    // a{1,2}? is an optional a{1,2}, which may be empty and so counts all 12 lines; read as a lazy
    // count it would need an a and count 4.
    const char* cases[] = {
        "-o -b 'a\\{1000\\}' long.lmq",
        "-o -b 'a\\{1001\\}' long.lmq",
        "-c 'a\\{999,1001\\}b' long.lmq",
        "-o -b 'a\\{1001,\\}' long.lmq",
        "-c 'a\\{2,1001\\}' long.lmq",
        "-c 'a\\{32767\\}' long.lmq",
        "-c 'a\\{1,2000\\}' long.lmq",
        "-c 'a\\{32768\\}' long.lmq",
        "-c 'a\\{1,32768\\}' long.lmq",
        "-c 'a\\{,40000\\}' long.lmq",
        "-c 'a\\{40000,\\}' long.lmq",
        "-c 'a\\{40000,1\\}' long.lmq",
        "-c 'a\\{1,99999999999999999999999999\\}' long.lmq",
        "-o -b -E '(ab){1599}' long.lmq",
        "-c -E '(ab){1601}' long.lmq",
        "-o -E '(a{500}){3}' long.lmq",
        "-c -E '((ab){100}){16}' long.lmq",
        "-c -E '(a{2}|b{1500}){2}' long.lmq",
        "-o -E 'b{0}a{1,1001}' long.lmq",
        "-c 'a**' short.lmq",
        "-c 'a*\\{2\\}' short.lmq",
        "-c -E 'a{1,2}?' short.lmq",
        "-c -E 'a+*' short.lmq",
        "-o -E '(a)+{2}' long.lmq",
        "-c -E 'a{1,2}{1,2}' short.lmq",
    };
    for (const char* c : cases) expect_same(c);
}

TEST_F(grep_agreement, ContextCountsNamesAndColours) {
    const char* cases[] = {
        "-C1 a short.lmq",
        "-A1 -n a short.lmq",
        "-B2 -n c short.lmq",
        "-C0 a short.lmq",
        "-m2 -A3 -n a short.lmq",
        "-m1 -B1 c short.lmq",
        "-v -C1 -n b short.lmq",
        "-o -C1 a short.lmq",
        "-c a short.lmq mixed.lmq",
        "-m2 -c a short.lmq",
        "-l fox short.lmq mixed.lmq",
        "-L fox short.lmq mixed.lmq",
        "-q fox short.lmq",
        "-q zzz short.lmq",
        "-h fox mixed.lmq gpl.lmq",
        "-H -n fox mixed.lmq",
        "-A1 a short.lmq mixed.lmq",
        "--color=always -n -H fox mixed.lmq",
        "--color=always -i -C1 -n the mixed.lmq",
        "--color=always -v -n the mixed.lmq",
        "--color=always -o -b -n the mixed.lmq",
        "--color=always -c -H a short.lmq",
        "--color=always -l a short.lmq mixed.lmq",
        "--color=never fox mixed.lmq",
        "-n fox mixed.lmq missing.lmq gpl.lmq",
        "-s fox missing.lmq mixed.lmq",
        "-q fox missing.lmq mixed.lmq",
        "fox sub",
        "-m0 fox mixed.lmq",
        "--max-count=1 --line-number the gpl.lmq",
        "--context=1 --count a short.lmq",
        "--regexp=fox --with-filename mixed.lmq",
        "-k fox mixed.lmq",
        "--foo fox mixed.lmq",
        "-e",
        "",
        "-m x fox mixed.lmq",
        "-A x fox mixed.lmq",
        "--co fox mixed.lmq",
        "--colo=always fox mixed.lmq",
    };
    for (const char* c : cases) expect_same(c);
    // GREP_COLORS as grep reads it, odd settings too, and the old GREP_COLOR beside it: its
    // colour where GREP_COLORS sets no match colour, with grep's warning that it is old.
    const char* environments[] = {
        "GREP_COLORS='ms=4:sl=1:cx=2:fn=33:ln=34:bn=35:se=31'",
        "GREP_COLORS='mt=7:ne'",
        "GREP_COLORS='sl=1:rv'",
        "GREP_COLORS='rv=5:ne=1:xx=3:ms=4'",
        "GREP_COLORS='ms=4:fn=3x:ln=33'",
        "GREP_COLORS='ms=4:=5:ln=33'",
        "GREP_COLORS='ms=4=5:ln=33'",
        "GREP_COLORS='ms=:mc=:sl=::cx=1'",
        "GREP_COLORS=''",
        "GREP_COLOR='4'",
        "GREP_COLOR='4;1' GREP_COLORS='mt=7'",
        "GREP_COLOR='4' GREP_COLORS='ms=7'",
        "GREP_COLOR='4' GREP_COLORS='mc=2:sl=1'",
        "GREP_COLOR='4' GREP_COLORS='ms=7:mt'",
        "GREP_COLOR='4' GREP_COLORS='ms=7:mc=5'",
        "GREP_COLOR='4x'",
        "GREP_COLOR=''",
    };
    // The first command prints names, line numbers, offsets, separators and context, so each
    // colour setting has something to show on. The second inverts the selection, where rv matters.
    // Seventeen environments make 34 runs.
    for (const char* environment : environments)
        for (const char* c : {"-C1 -n -b -H a short.lmq", "-v -C1 a short.lmq"})
            expect_same(std::string("--color=always ") + c, environment);
    // These fix when the warning about the old variable appears beside another outcome: colour
    // off, a pattern error, no lines wanted, a missing file, an unknown option.
    for (const char* c : {"--color=never a short.lmq", "--color=always -E '*a' short.lmq",
                          "--color=always '\\(' short.lmq", "--color=always -m0 a short.lmq",
                          "--color=always -s a missing.lmq", "--color=always -k a short.lmq"})
        expect_same(c, "GREP_COLOR='4'");
}

TEST_F(grep_agreement, EmptyMatchesAndWordBordersAsGrepFindsThem) {
    // Under -o -x 'x*' the empty line of the words text is selected but prints nothing, as -o
    // leaves out empty matches; the lines xx, x and xx come out. Where missing.lmq is named, it
    // shows whether the files were opened at all: a command that ends before reading them has no
    // message about it.
    const char* cases[] = {
        // -w -x: grep's expression matcher takes the line feed into a line's match.
        "-o -w -x 'x*' words.lmq",
        "-o -w -x -n -b -e '' words.lmq",
        "-o -w -x -F xx words.lmq",
        "-o -w -x -F -i XX words.lmq",
        "-o -w -x -e xx -e xx words.lmq",
        "-o -w -x -E 'x+|ab' words.lmq",
        "--color=always -w -x -n -C1 'x\\?' words.lmq",
        "--color=always -v -w -x -n x words.lmq",
        "-c -o -w -x 'x*' words.lmq",
        // ... but not its fixed-string matcher, which takes several plain patterns.
        "-o -w -x -F -e xx -e ab words.lmq",
        "-o -w -x -e xx -e 'a\\.' words.lmq",
        "-o -w -x -e xx -e 'a.' words.lmq",
        "--color=always -w -x -E -e xx -e 'a)' words.lmq",
        // -w -o: a match where the last one ended has no word byte before it (fixed strings)
        // or is looked for in a text cut short (expressions).
        "-o -b -w -F -e x -e ' ' words.lmq",
        "-o -w -F -e ab -e b -e ' ' words.lmq",
        "--color=always -w -e 'a\\|' -e 'x*$' -e '\\W*' words.lmq",
        "-o -w -i -e x -e '\\W*' words.lmq",
        "-o -w '\\W*' words.lmq",
        "-c -w '\\W*' words.lmq",
        "-o -x 'x*' words.lmq",
        "-o -v 'x*' words.lmq",
        "-o -b -E 'x*|a' words.lmq",
        // Where nothing can be selected grep ends at once, printing nothing.
        "-v -c '' words.lmq missing.lmq",
        "-v -c -e '' -e '' words.lmq",
        "-v -c -F '' words.lmq",
        "-v -E -c '' words.lmq",
        "-v -w -c '' words.lmq",
        "-v -x -c '' words.lmq",
        "-v -L '' words.lmq short.lmq",
        "-c -f /dev/null words.lmq missing.lmq",
        "-v -c -f /dev/null words.lmq",
        "-L -f /dev/null words.lmq",
        "-m0 -L a words.lmq missing.lmq",
        "-m0 -L -q a words.lmq missing.lmq",
        "-v -L -q '' words.lmq missing.lmq",
        "-m0 -c a words.lmq",
    };
    for (const char* c : cases) expect_same(c);
}

// Commands drawn at random from the options and patterns where grep's matchers differ most:
// empty matches, word borders, whole lines, inversion and counts, on random texts.
TEST_F(grep_agreement, RandomCommandsAgreeWithGrep) {
    // These are shell words. An unquoted x* or ab* reaches the programs as written only while no
    // file name in the folder fits it, so a file beginning with x or a in plain or packed would
    // change the patterns.
    const std::vector<std::string> basic = {"x*",     "a*",     "''",       "^",          "$",
                                            "\\b",    "\\B",    "'a\\|'",   "'\\(\\)'",   "^$",
                                            "'x\\?'", "'\\w*'", "'[a-z]*'", "'\\W*'",     "ab*",
                                            "'x*$'",  "'\\<x'", "'x\\>'",   "'\\<foo\\>'"};
    const std::vector<std::string> extended = {"'x*'",     "a+",     "''",         "'a|'",
                                               "'()'",     "'x?'",   "'(x*)*'",    "'[a-z]*'",
                                               "'a{0,1}'", "'x{2}'", "'(a|b)+c?'", "'fo+|ba?r'"};
    const std::vector<std::string> fixed = {"''",      "x",   "xx",    "a",
                                            "foo",     "the", "a.c",   "_",
                                            "foo_bar", "' '", "'x x'", "\"$(printf 'ab\\nxx')\""};
    const std::vector<std::string> options = {
        "-o", "-w", "-x", "-v", "-c", "-n", "-b", "-i", "--color=always", "-m2", "-C1", "-h", "-L"};
    const std::vector<std::string> files = {"random1.lmq", "random2.lmq", "words.lmq"};
    // The fixed seed gives the same 300 commands in every run. A changed list shifts the draws
    // after it, so adding one option or pattern yields a wholly different set of commands.
    std::mt19937 random(24);
    // Takes any of the entries with a draw of its own; the list must not be empty, as its size is
    // the divisor.
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[random() % from.size()];
    };
    for (int k = 0; k < 300; ++k) {
        // 0 is the basic syntax, 1 the extended, 2 fixed strings; the pattern list and the option
        // that names the syntax must follow the same numbering.
        const unsigned syntax = random() % 3;
        const std::vector<std::string>& own = syntax == 0 ? basic : syntax == 1 ? extended : fixed;
        std::string args = syntax == 0 ? "-G" : syntax == 1 ? "-E" : "-F";
        // Each of the thirteen options joins in one case out of four, so a command has about three
        // of them, in the list's order.
        for (const std::string& option : options)
            if (random() % 4 == 0) args.append(" ").append(option);
        // One to three patterns, a third of them taken from the fixed strings whatever the syntax.
        // There a.c changes its meaning: under -G and -E its dot matches any byte.
        for (unsigned n = 1 + random() % 3; n > 0; --n)
            args.append(" -e ").append(random() % 3 == 0 ? pick(fixed) : pick(own));
        args.append(" ").append(pick(files));
        // Half the commands name a second file, perhaps the same one again, which turns on file
        // names before the lines unless -h is drawn.
        if (random() % 2 == 0) args.append(" ").append(pick(files));
        expect_same(args);
    }
}

TEST_F(grep_agreement, StandardInputAndLabels) {
    for (const char* args : {"-n fox", "-H fox", "--label=in -H -c fox", "-l fox"}) {
        SCOPED_TRACE(args);
        // The shell opens the file, so the programs see no name for it, and -H and -l must fall
        // back on the label for standard input or on the one given by --label.
        const cli_result want =
            dir_->run(std::string("LC_ALL=C grep -a ") + args + " < plain/mixed.lmq");
        const cli_result got =
            dir_->run(std::string(LUMQGREP_BINARY " ") + args + " < packed/mixed.lmq");
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.status, want.status);
        // A lone - names standard input outright and must give what leaving the file out gives.
        const cli_result dash =
            dir_->run(std::string(LUMQGREP_BINARY " ") + args + " - < packed/mixed.lmq");
        EXPECT_EQ(dash.out, want.out);
    }
}

TEST_F(grep_agreement, RecursionSearchesCompressedFilesAndPassesOverOthers) {
    // This file lies in packed only. Were it searched, its line would come out as one that grep's
    // side doesn't have.
    dir_->write("packed/sub/notes.txt", "fox in a plain file\n");
    for (const char* args : {"-r fox", "-r -n fox sub", "-r -c fox .", "-r -l fox"}) {
        SCOPED_TRACE(args);
        // grep's order is the directories' own; lumqgrep's is sorted, so lines are compared
        // sorted. The plain file is no compressed file and is passed over.
        const cli_result want =
            dir_->run(std::string("cd plain && LC_ALL=C grep -a ") + args + " | sort");
        const cli_result got =
            dir_->run(std::string("cd packed && " LUMQGREP_BINARY " ") + args + " | sort");
        EXPECT_EQ(got.out, want.out);
    }
    // The folder outlives this test, and the next recursive search would come upon the file.
    dir_->run("rm packed/sub/notes.txt");
}

// A file that the decompressor reads otherwise than byte for byte (a carriage return or a Ctrl-Z
// put into its text) is searched as it is expanded, in pieces of a few megabytes: its lines,
// numbers, offsets, context and counts come out as grep gives them on the expansion, across
// the pieces' borders.
TEST_F(grep_agreement, FilesReadOtherwiseAreSearchedAsTheyAreExpanded) {
    std::string text;
    // Texts of successive seeds, 40 lines each, are joined until there are at least 9 MiB, which
    // is more than one piece.
    for (unsigned seed = 100; text.size() < (size_t{9} << 20); ++seed) text += random_words(seed);
    const std::string packed = compress(text, unfiltered());
    std::string carriage_return = packed, control_z = packed;
    // One byte goes into the middle of one copy and one about three quarters into the other, so a
    // good part of each file lies before the odd byte and a good part after it.
    carriage_return.insert(packed.size() / 2, 1, '\r');
    control_z.insert(packed.size() / 4 * 3, 1, '\x1a');
    dir_->write("packed/odd_cr.lmq", carriage_return);
    dir_->write("packed/odd_z.lmq", control_z);
    // The added byte may change what the file expands to, so grep's copies come from the
    // decompressor itself and not from `text`.
    dir_->run(LUMQ_BINARY " -d packed/odd_cr.lmq > plain/odd_cr.lmq && " LUMQ_BINARY
                          " -d packed/odd_z.lmq > plain/odd_z.lmq");
    const char* cases[] = {
        "-c -e xx odd_cr.lmq odd_z.lmq",
        "-n -b 'foo_bar.THE' odd_cr.lmq",
        "-n -b -B4 -A2 'x-y.9 ' odd_cr.lmq odd_z.lmq",
        "-n -C3 -m40 'xx foo' odd_cr.lmq",
        "-m3 -A5 -n 'ab a' odd_z.lmq",
        "-v -c a odd_cr.lmq",
        "-v -n -B1 '[a-z ]' odd_cr.lmq",
        "-o -b -i 'the x-y' odd_cr.lmq",
        "-E -c '^.{40,}$' odd_cr.lmq",
        "-c -w -e 9 -e _ odd_z.lmq",
        "-l xx odd_cr.lmq odd_z.lmq",
        "-L zzz odd_cr.lmq odd_z.lmq",
        "-q xx odd_cr.lmq",
    };
    for (const char* c : cases) expect_same(c);
    dir_->run("rm packed/odd_cr.lmq packed/odd_z.lmq plain/odd_cr.lmq plain/odd_z.lmq");
}

TEST_F(grep_agreement, NotCompressedAndDamagedFilesAreErrorsTheOthersStillSearched) {
    // The name fits but the content doesn't. Named on the command line, such a file is an error
    // with status 2, and the search goes on to the next file.
    dir_->write("packed/plain.lmq", "fox, but plain\n");
    const cli_result plain = dir_->run(LUMQGREP_BINARY " -H fox packed/plain.lmq packed/mixed.lmq");
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.err, "lumqgrep: packed/plain.lmq: not a compressed file\n");
    EXPECT_NE(plain.out.find("packed/mixed.lmq:The quick brown fox"), std::string::npos);

    std::string damaged = compress("one fox\ntwo fox\nthree fox\n", unfiltered());
    // The stray zero byte goes in six bytes before the end, so that most of the compressed text
    // still stands before the damage.
    damaged.insert(damaged.size() - 6, 1, '\0');
    dir_->write("packed/damaged.lmq", damaged);
    // What lumq still expands of the damaged file sets the lines to expect: those found before the
    // damage are printed, not dropped. The pipeline's status is grep's, so lumqgrep's own is
    // checked against 2 below.
    const cli_result want =
        dir_->run(LUMQ_BINARY " -d packed/damaged.lmq | LC_ALL=C grep -a -n fox");
    const cli_result got = dir_->run(LUMQGREP_BINARY " -n fox packed/damaged.lmq");
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err, "lumqgrep: packed/damaged.lmq: corrupt compressed file\n");
    dir_->run("rm packed/plain.lmq packed/damaged.lmq");
}

}  // namespace lumq
