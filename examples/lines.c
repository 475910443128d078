/* lines: the C interface from C99. Compresses a text in memory, counts the progress lines the
 * library reports, expands it back and checks it, then expands one line alone and shows how a
 * failure comes back: as a code with the command's message. */
#include <lumq/lumq.h>

#include <stdio.h>
#include <string.h>

static void count_line(const char* line, size_t length, void* context) {
    (void)line;
    (void)length;
    ++*(int*)context;
}

int main(void) {
    char text[4096];
    size_t text_size = 0;
    int line;
    for (line = 0; line < 40; ++line)
        text_size += (size_t)sprintf(
            text + text_size, "Line %d: the quick brown fox jumps over the lazy dog.\n", line);

    lumq_options options = LUMQ_OPTIONS_INIT;
    options.filter = 0; /* keep the text exactly as given */

    char* compressed = NULL;
    size_t compressed_size = 0;
    lumq_report report;
    int progress_lines = 0;
    lumq_error code = lumq_compress(text, text_size, &options, &compressed, &compressed_size,
                                    &report, count_line, &progress_lines);
    if (code != LUMQ_OK) {
        fprintf(stderr, "lines: %s\n", lumq_error_message(code));
        return 1;
    }
    printf("library:         lumq %s (header %s)\n", lumq_version(), LUMQ_VERSION_STRING);
    printf("text:            %zu bytes\n", text_size);
    printf("compressed file: %zu bytes (%d of them text, %d codes made, %d progress lines)\n",
           compressed_size, (int)report.compressed_length, (int)report.codes_made, progress_lines);

    char* expanded = NULL;
    size_t expanded_size = 0;
    code = lumq_expand(compressed, compressed_size, &expanded, &expanded_size);
    if (code != LUMQ_OK || expanded_size != text_size || memcmp(expanded, text, text_size) != 0) {
        fprintf(stderr, "lines: the expanded text differs from the original\n");
        return 1;
    }
    lumq_free(expanded);
    printf("expanded:        identical to the text\n");

    /* Lines count from 0: this is the 26th line, found without expanding the 25 before it. */
    char* one_line = NULL;
    size_t one_line_size = 0;
    code = lumq_expand_lines(compressed, compressed_size, 25, 1, &one_line, &one_line_size);
    if (code != LUMQ_OK) {
        fprintf(stderr, "lines: %s\n", lumq_error_message(code));
        return 1;
    }
    printf("line 25:         %s", one_line);
    lumq_free(one_line);
    lumq_free(compressed);

    const char plain[] = "just some words\n";
    char* refused = NULL;
    size_t refused_size = 0;
    code = lumq_expand(plain, sizeof plain - 1, &refused, &refused_size);
    if (code != LUMQ_ERROR_NOT_COMPRESSED || refused != NULL) {
        fprintf(stderr, "lines: plain text was accepted as compressed\n");
        return 1;
    }
    printf("plain text:      refused (%s)\n", lumq_error_message(code));
    return 0;
}
