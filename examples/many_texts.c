/* many_texts: the compressor object from C99. Compresses many short texts through one
 * lumq_compressor into a buffer of the program's own, sized by lumq_compress_bound, then stops a
 * compression part way from its progress callback. */
#include <lumq/lumq.h>

#include <stdio.h>
#include <stdlib.h>

/* Cancels the compression once it has made `*(int*)context` codes. */
static int stop_after_codes(const lumq_progress_event* event, void* context) {
    /* Other event kinds return 0 and let the call go on. With a limit of 3, the first two new
       codes pass and the third returns 1, which cancels. */
    return event->kind == LUMQ_PROGRESS_CODE_MADE && event->codes_made >= *(const int*)context;
}

int main(void) {
    lumq_compressor* compressor = NULL;
    lumq_error code = lumq_compressor_new(&compressor);
    if (code != LUMQ_OK) {
        fprintf(stderr, "many_texts: %s\n", lumq_error_message(code));
        return 1;
    }
    char text[1024];
    /* Sized for the whole array, 1024 + 4106 = 5130 bytes, so one block holds the result of any
       text built below. */
    size_t capacity = lumq_compress_bound(sizeof text);
    char* block = malloc(capacity);
    if (block == NULL) return 1;

    size_t total_in = 0, total_out = 0;
    int i;
    for (i = 0; i < 200; ++i) {
        size_t size = 0;
        /* A record takes at most 44 characters here, so the 64 spare bytes hold it and its NUL.
           The loop ends with size between 960 and 1003. */
        while (size + 64 < sizeof text)
            size += (size_t)sprintf(text + size, "Record %d, field %zu: the quick brown fox.\n", i,
                                    size);
        size_t compressed_size = 0;
        /* Each turn overwrites block, as only the sizes are added up. */
        code = lumq_compressor_compress_into(compressor, text, size, NULL, block, capacity,
                                             &compressed_size, NULL, NULL, NULL);
        if (code != LUMQ_OK) {
            fprintf(stderr, "many_texts: %s\n", lumq_error_message(code));
            return 1;
        }
        total_in += size;
        total_out += compressed_size;
    }
    printf("library:         lumq %s (%d)\n", lumq_version(), lumq_version_number());
    printf("200 texts:       %zu bytes in, %zu bytes out\n", total_in, total_out);

    int codes = 3;
    size_t compressed_size = 0;
    /* The last text has at least 960 bytes, so this length stays within its written characters and
       takes in no NUL, which would be refused. */
    code = lumq_compressor_compress_into(compressor, text, sizeof text - 64, NULL, block, capacity,
                                         &compressed_size, NULL, stop_after_codes, &codes);
    printf("stopped:         %s\n", lumq_error_message(code));
    /* Cancellation is the expected result; finishing with fewer than three codes made would also
       exit with 1. */
    if (code != LUMQ_ERROR_CANCELLED) return 1;

    /* Ten bytes cannot hold even the 256 header lines, so compressed_size receives the length
       needed. */
    code = lumq_compressor_compress_into(compressor, text, 8, NULL, block, 10, &compressed_size,
                                         NULL, NULL, NULL);
    printf("10-byte buffer:  %s (%zu bytes needed)\n", lumq_error_message(code), compressed_size);
    if (code != LUMQ_ERROR_OUTPUT_TOO_SMALL) return 1;

    free(block);
    lumq_compressor_free(compressor);
    return 0;
}
