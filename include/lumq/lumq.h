/* lumq: the C interface, for programs in C and for every language that binds a C library.
 *
 * Compression and expansion work on memory buffers. A result is allocated by the library and
 * released with lumq_free(). Every function reports failure through its lumq_error result and
 * never through an exception, a signal or an exit; running out of memory is
 * LUMQ_ERROR_OUT_OF_MEMORY.
 *
 * Thread safety: the library keeps no state between calls, so separate calls may run at once
 * on any number of threads; each gives the same bytes as it would alone. A progress callback
 * is called on the thread that made the call.
 *
 * The C++ interface, <lumq/lumq.hpp>, runs the same code. */
#ifndef LUMQ_LUMQ_H
#define LUMQ_LUMQ_H

#include <stddef.h>
#include <stdint.h>

#include "lumq_api.h"

#define LUMQ_VERSION_MAJOR 1
#define LUMQ_VERSION_MINOR 2
#define LUMQ_VERSION_PATCH 0
#define LUMQ_VERSION_STRING "1.2"
/* The version as one number, MAJOR * 10000 + MINOR * 100 + PATCH (10200 for 1.2.0), for a
 * comparison in #if; lumq_version_number() gives the number of the library actually loaded. */
#define LUMQ_VERSION_NUMBER \
    (LUMQ_VERSION_MAJOR * 10000 + LUMQ_VERSION_MINOR * 100 + LUMQ_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Why a call failed. lumq_error_message() gives each one's text, which is the message the
 * command prints for the same failure. The values are fixed: new ones are only ever added.
 * Those marked "command only" are failures of the lumq command (its file names, files and
 * options); no library call returns them, and a program may leave them out of its handling. */
typedef enum lumq_error {
    LUMQ_OK = 0,
    LUMQ_ERROR_NOT_COMPRESSED = 1,         /* the input lacks the first line of a compressed file */
    LUMQ_ERROR_CORRUPT = 2,                /* a damaged header, or a NUL in the compressed text */
    LUMQ_ERROR_OUT_OF_MEMORY = 3,          /* an allocation failed */
    LUMQ_ERROR_TEXT_BUFFER = 4,            /* the block for the text could not be allocated */
    LUMQ_ERROR_INPUT_TOO_LARGE = 5,        /* a text longer than a signed 32-bit size */
    LUMQ_ERROR_INPUT_HOLDS_NUL = 6,        /* a text holding a NUL byte, which no file can carry */
    LUMQ_ERROR_LENGTH_MISMATCH = 7,        /* the check option found a step that lost text */
    LUMQ_ERROR_LAYOUT_FILTER = 8,          /* the layout filter reached a state it does not know */
    LUMQ_ERROR_NAME_TOO_SHORT = 9,         /* command only: an input name under 3 characters */
    LUMQ_ERROR_WOULD_OVERWRITE = 10,       /* command only: the output name is the input's */
    LUMQ_ERROR_OPEN_INPUT = 11,            /* an input file that cannot be opened (the command,
                                              and a library call given a file's name) */
    LUMQ_ERROR_READ_INPUT = 12,            /* a failed read of an input file (the command, and a
                                              library call given a file's name or descriptor) */
    LUMQ_ERROR_OPEN_OUTPUT = 13,           /* command only: an output file that cannot be made */
    LUMQ_ERROR_WRITE_OUTPUT_FILE = 14,     /* command only: a failed write of an output file */
    LUMQ_ERROR_WRITE_OUTPUT = 15,          /* command only: a failed write to standard output */
    LUMQ_ERROR_OPTION_PARSING = 16,        /* command only: an option it does not know */
    LUMQ_ERROR_INVALID_ARGUMENT = 17,      /* a NULL pointer where a call needs one */
    LUMQ_ERROR_UNKNOWN = 18,               /* anything else: a failure this table does not name */
    LUMQ_ERROR_CANCELLED = 19,             /* a progress callback asked the call to stop */
    LUMQ_ERROR_OUTPUT_TOO_SMALL = 20,      /* the caller's buffer cannot hold the result */
    LUMQ_ERROR_OVERWRITES_RUN_OUTPUT = 21, /* command only: two inputs of one run would make
                                              the same output file */
    LUMQ_ERROR_EXPANSION_LIMIT = 22        /* the text expands to more than the caller allows */
} lumq_error;

/* The choices of one compression. Start from LUMQ_OPTIONS_INIT or lumq_options_init(), which
 * give the command's defaults, then change what you need. */
typedef struct lumq_options {
    int32_t line_limit;  /* reflow width, 40 to 250 (default 250); values outside are kept in it */
    int check;           /* nonzero: verify the expanded length after every step (default 0) */
    int resubstitute;    /* nonzero: give back every code that saves less than the top pair (0) */
    int filter;          /* nonzero: normalise the layout and reflow before compressing (1) */
    int32_t threads;     /* threads a step may use (default 1; below 1 counts as 1); the
                            compressed bytes are the same whatever the count */
    int32_t reserved[8]; /* zero (the initialisers make it so): room for options to come
                            without a new ABI; a call with anything else here is refused */
} lumq_options;

#define LUMQ_OPTIONS_INIT                           \
    {                                               \
        250, 0, 0, 1, 1, { 0, 0, 0, 0, 0, 0, 0, 0 } \
    }

/* Sets *options to LUMQ_OPTIONS_INIT. */
LUMQ_API void lumq_options_init(lumq_options* options);

/* What one compression did. */
typedef struct lumq_report {
    int32_t original_size;       /* characters the input delivered (carriage returns dropped) */
    int32_t uncompressed_length; /* length of the prepared text, which expansion gives back */
    int32_t compressed_length;   /* length of the compressed text, the header not counted */
    int32_t steps;               /* compression steps run */
    int32_t codes_made;          /* codes made */
    int32_t give_back_steps;     /* steps in which codes were given back */
    int32_t recombinations;      /* occurrences replaced again after codes were given back */
    int32_t reserved[8];         /* written as zero: room for figures to come without a new ABI */
} lumq_report;

/* Receives each progress line of a compression as the command prints it: `line` holds `length`
 * bytes ending in a line feed, followed by a NUL. It is valid only during the call. */
typedef void (*lumq_progress_fn)(const char* line, size_t length, void* context);

/* Compresses the `input_size` bytes at `input` as the command does a file's contents (carriage
 * returns dropped, a Ctrl-Z ends the text) and stores the bytes of the compressed file in a new
 * buffer: *output and *output_size. `options` NULL: the defaults. `report` NULL: none.
 * `progress` NULL: silent; else it is called with `progress_context` for every line.
 * On failure *output is NULL and *output_size 0. */
LUMQ_API lumq_error lumq_compress(const char* input, size_t input_size, const lumq_options* options,
                                  char** output, size_t* output_size, lumq_report* report,
                                  lumq_progress_fn progress, void* progress_context);

/* ---- The compressor object, progress events and caller-owned buffers ----
 *
 * A lumq_compressor keeps what lumq_compress makes afresh on every call, its tables and the
 * threads of its steps, from one text to the next: many small texts compress several times
 * faster through one object than through as many lumq_compress calls, into the same bytes.
 * An object is used by one thread at a time; separate objects may run at once on any number
 * of threads. Every call may take other options and a text of any size; the object keeps the
 * memory and threads its largest text needed until it is freed. */
typedef struct lumq_compressor lumq_compressor;

/* What a progress event reports. */
typedef enum lumq_progress_kind {
    LUMQ_PROGRESS_ORIGINAL_SIZE = 1,   /* the input read: value = its characters */
    LUMQ_PROGRESS_CLEANUP = 2,         /* a group of folds that changed something: name, value */
    LUMQ_PROGRESS_EMPTY_SLOTS = 3,     /* byte values absent, before the first step and after
                                          the last: value */
    LUMQ_PROGRESS_STEP = 4,            /* a step begins: step, length, original_size */
    LUMQ_PROGRESS_PAIR = 5,            /* the step's top pair: first, second, value = what
                                          replacing it would save, dropped */
    LUMQ_PROGRESS_GIVEN_BACK = 6,      /* a code given back: code, value = its cost, bytes */
    LUMQ_PROGRESS_RECOMBINED = 7,      /* occurrences replaced again: value */
    LUMQ_PROGRESS_CODE_MADE = 8,       /* a new code: code, bytes = the text it stands for */
    LUMQ_PROGRESS_NEARLY_EMPTY = 9,    /* the byte values found 1 to 9 times: bytes, ascending */
    LUMQ_PROGRESS_SUMMARY = 10,        /* the end: the totals below are the call's */
    LUMQ_PROGRESS_LENGTH_MISMATCH = 11 /* the check option's failure: length, value = the
                                          expanded length */
} lumq_progress_kind;

/* One event, valid only during the callback. Fields an event does not name are 0 or NULL. */
typedef struct lumq_progress_event {
    int32_t kind;               /* a lumq_progress_kind */
    int32_t step;               /* the step under way, from 1; 0 before the first */
    int32_t length;             /* STEP: the compressed text's length now; MISMATCH: expected */
    int32_t original_size;      /* STEP: the input's characters */
    uint32_t first, second;     /* PAIR: its two bytes */
    uint32_t code;              /* GIVEN_BACK, CODE_MADE: the byte value of the code */
    uint32_t dropped;           /* PAIR: occurrences the pair table had no room for */
    int64_t value;              /* the event's number, as its kind says */
    const unsigned char* bytes; /* GIVEN_BACK, CODE_MADE, NEARLY_EMPTY: not NUL-terminated */
    size_t bytes_length;
    const char* name;         /* CLEANUP: the group, e.g. "hyphen compressions" */
    int32_t codes_made;       /* codes made so far in this call */
    int32_t codes_given_back; /* codes given back so far in this call */
    int32_t recombinations;   /* occurrences replaced again so far in this call */
    /* The command's progress lines this event completes, ending in a line feed and followed by
     * a NUL; length 0 when it completes none (a step's line ends with its pair's event). */
    const char* line;
    size_t line_length;
    int32_t reserved[8]; /* zero: room for figures to come without a new ABI */
} lumq_progress_event;

/* Receives each event; returns 0 to go on, nonzero to cancel: the call then stops at once and
 * returns LUMQ_ERROR_CANCELLED, with nothing written and nothing left allocated. */
typedef int (*lumq_progress_event_fn)(const lumq_progress_event* event, void* context);

/* Makes a compressor in *compressor (NULL on failure). Its tables are made at its first text. */
LUMQ_API lumq_error lumq_compressor_new(lumq_compressor** compressor);

/* Releases a compressor and its threads; NULL is allowed. */
LUMQ_API void lumq_compressor_free(lumq_compressor* compressor);

/* lumq_compress on the compressor's kept tables and threads: the same bytes in a new buffer
 * (*output, *output_size; NULL and 0 on failure), the same report, `progress` (NULL: silent)
 * given every event. After any failure, a cancellation included, the compressor is as good as
 * new. */
LUMQ_API lumq_error lumq_compressor_compress(lumq_compressor* compressor, const char* input,
                                             size_t input_size, const lumq_options* options,
                                             char** output, size_t* output_size,
                                             lumq_report* report, lumq_progress_event_fn progress,
                                             void* progress_context);

/* The same, written into the caller's `capacity` bytes at `output` (no NUL added), its length
 * in *output_size. When they cannot hold it the call fails with LUMQ_ERROR_OUTPUT_TOO_SMALL,
 * leaves `output` untouched and sets *output_size to the length needed (`output` may be NULL
 * with a capacity of 0 to ask for it); a capacity of lumq_compress_bound(input_size) always
 * suffices. On any other failure *output_size is 0. */
LUMQ_API lumq_error lumq_compressor_compress_into(lumq_compressor* compressor, const char* input,
                                                  size_t input_size, const lumq_options* options,
                                                  char* output, size_t capacity,
                                                  size_t* output_size, lumq_report* report,
                                                  lumq_progress_event_fn progress,
                                                  void* progress_context);

/* lumq_compressor_compress_into on a compressor of its own, made and released in the call. */
LUMQ_API lumq_error lumq_compress_into(const char* input, size_t input_size,
                                       const lumq_options* options, char* output, size_t capacity,
                                       size_t* output_size, lumq_report* report,
                                       lumq_progress_event_fn progress, void* progress_context);

/* The most bytes the compressed file of `input_size` bytes of input can take, whatever the
 * options: input_size + 4106 (the header's 256 lines at their longest and what preparation may
 * add). 0 for an input too large to compress (over 2147483637 bytes). */
LUMQ_API size_t lumq_compress_bound(size_t input_size);

/* Expands the bytes of a compressed file back into its text, in a new buffer. */
LUMQ_API lumq_error lumq_expand(const char* input, size_t input_size, char** output,
                                size_t* output_size);

/* Expands only lines first_line .. first_line + line_count - 1 of the text, in a new buffer.
 * Lines count from 0; each ends with its line feed, and a last piece without one is a line too.
 * A range past the end gives the lines that exist, possibly none; a line_count of 0 gives none
 * (the header is still checked). The lines before the range are passed over by counting their
 * line feeds, never expanded, which takes a small part of the time expanding them would. The
 * failures are those of lumq_expand(), except that text after the range is not looked at. */
LUMQ_API lumq_error lumq_expand_lines(const char* input, size_t input_size, size_t first_line,
                                      size_t line_count, char** output, size_t* output_size);

/* lumq_expand() and lumq_expand_lines() with a cap on the result: a few megabytes of compressed
 * file can expand to gigabytes. A text (or range of lines) of more than `max_output` bytes fails
 * with LUMQ_ERROR_EXPANSION_LIMIT, no more than about `max_output` bytes having been allocated;
 * SIZE_MAX is no cap. */
LUMQ_API lumq_error lumq_expand_bounded(const char* input, size_t input_size, size_t max_output,
                                        char** output, size_t* output_size);
LUMQ_API lumq_error lumq_expand_lines_bounded(const char* input, size_t input_size,
                                              size_t first_line, size_t line_count,
                                              size_t max_output, char** output,
                                              size_t* output_size);

/* ---- Search: the lines of a compressed text that hold fixed strings, found without expanding
 * the lines in between. Every code stands for one fixed string and a line feed is never a
 * code, so the compressed bytes are filtered and verified one code at a time; only the lines
 * that are selected are expanded. */

#define LUMQ_SEARCH_IGNORE_CASE 1u /* ASCII letters match either case (the C locale's fold) */
#define LUMQ_SEARCH_WHOLE_WORDS 2u /* a match has no letter, digit or underscore beside it */
#define LUMQ_SEARCH_WHOLE_LINES 4u /* a match is a whole line (wins over WHOLE_WORDS) */
#define LUMQ_SEARCH_INVERT 8u      /* select the lines that hold no match */

/* Receives one selected line: its `length` bytes without the line feed (valid only during the
 * call, not NUL-terminated), its number counting from 1 and the offset of its first byte in the
 * expanded text. Returning nonzero ends the search. */
typedef int (*lumq_search_fn)(const char* line, size_t length, uint64_t line_number,
                              uint64_t byte_offset, void* context);

/* Searches the compressed file in `input` for `pattern_count` fixed strings (pattern i is
 * patterns[i], pattern_lengths[i] bytes; a line feed inside one separates two patterns, as
 * grep takes them; an empty pattern matches every line) and calls `callback` with `context`
 * for each selected line, in order. `flags` is 0 or LUMQ_SEARCH_* values or'ed together; any
 * other bit is refused as LUMQ_ERROR_INVALID_ARGUMENT. *selected_count (NULL: not wanted) is
 * the number of lines passed to the callback. A damaged text gives the lines before the
 * damage and then LUMQ_ERROR_CORRUPT, as lumq_expand() gives the text before it. */
LUMQ_API lumq_error lumq_search(const char* input, size_t input_size, const char* const* patterns,
                                const size_t* pattern_lengths, size_t pattern_count, unsigned flags,
                                lumq_search_fn callback, void* context, uint64_t* selected_count);

/* Releases a buffer the library allocated; NULL is allowed. Each result buffer also ends with a
 * NUL after its *output_size bytes, so a text can be printed as a string. */
LUMQ_API void lumq_free(void* buffer);

/* The message of a failure, as the command prints it ("not a compressed file", "corrupt
 * compressed file", ...); "ok" for LUMQ_OK, "unknown failure" for a value outside the enum. */
LUMQ_API const char* lumq_error_message(lumq_error code);

/* The library's version as LUMQ_VERSION_STRING gives it, e.g. "1.2". */
LUMQ_API const char* lumq_version(void);

/* The library's version as LUMQ_VERSION_NUMBER gives it, e.g. 10200: a program built against
 * one header may check at run time that the library it loaded is at least as new. */
LUMQ_API int lumq_version_number(void);

/* ---- Reading a compressed file ------------------------------------------------------------
 *
 * A reader gives the text of one compressed file without expanding what it is not asked for:
 * its number of lines, its size, any line, any run of lines, or all of it a buffer at a time.
 *
 * Opening reads and checks the header once. The text is checked and its line feeds counted a
 * block of 4096 compressed bytes at a time, as far as a call needs, and never twice: these
 * counts are the index of line starts, 8 bytes for every 4096 compressed bytes (100 KB for a
 * 50 MB file), which a reader builds as it goes (the whole of it, for a 50 MB file, in a few
 * milliseconds: a vector pass over the bytes). Once the index reaches a line, going to it is a
 * binary search and a search through one block: a few microseconds on any file.
 *
 * The reader gives exactly the bytes lumq_expand() gives and reports the failures it reports,
 * each from the first call that reaches it: a missing magic line or a damaged header when it
 * is opened, a NUL in the text from the call that reads up to it (after the bytes before it),
 * and from a call that must pass it (a line count, the size, going to a line beyond it). A call
 * that stays before a damaged place gives its bytes.
 *
 * Threads: one reader is used by one thread at a time. Readers made by lumq_reader_clone()
 * share the file's bytes (a mapping, or the memory given) and nothing that changes, so each
 * may be used on a thread of its own. A file opened by path or descriptor is mapped read-only:
 * the file must not be truncated while a reader is open on it. */

typedef struct lumq_reader lumq_reader;

/* Opens a reader on the `size` bytes at `data`, which must stay unchanged until every reader
 * on them is closed; nothing is copied. */
LUMQ_API lumq_error lumq_reader_open_memory(const char* data, size_t size, lumq_reader** reader);

/* Opens a reader on the file at `path`, mapped read-only (a file that cannot be mapped, such
 * as a pipe, is read into memory). LUMQ_ERROR_OPEN_INPUT when it cannot be opened. */
LUMQ_API lumq_error lumq_reader_open_path(const char* path, lumq_reader** reader);

/* The same for an open descriptor, from its start whatever its offset. The descriptor is not
 * closed and may be closed once this returns. */
LUMQ_API lumq_error lumq_reader_open_fd(int fd, lumq_reader** reader);

/* A second reader on the same bytes, at the same place, with the index built so far. */
LUMQ_API lumq_error lumq_reader_clone(const lumq_reader* reader, lumq_reader** clone);

/* Closes a reader; NULL is allowed. A mapping goes when its last reader is closed. */
LUMQ_API void lumq_reader_close(lumq_reader* reader);

/* The number of lines of the text; a last piece without a line feed counts as a line. */
LUMQ_API lumq_error lumq_reader_line_count(lumq_reader* reader, uint64_t* lines);

/* The length of the text in bytes, from the header's expansion lengths and a count of each
 * byte of the compressed text: nothing is expanded. */
LUMQ_API lumq_error lumq_reader_expanded_size(lumq_reader* reader, uint64_t* size);

/* Lets lumq_reader_expanded_size() count with up to `threads` threads on a long text (each
 * takes 2 MB or more); the default is 1, the calling thread alone. */
LUMQ_API lumq_error lumq_reader_set_threads(lumq_reader* reader, int threads);

/* The size of the compressed file in bytes, and the codes its header defines (slots that do
 * not stand for themselves). */
LUMQ_API uint64_t lumq_reader_compressed_size(const lumq_reader* reader);
LUMQ_API int lumq_reader_codes_defined(const lumq_reader* reader);

/* Goes to the start of line `line` (counted from 0); past the last line, to the end. Reads are
 * no longer limited to lines chosen before. */
LUMQ_API lumq_error lumq_reader_seek_line(lumq_reader* reader, uint64_t line);

/* Goes to line `first_line` and lets reads give no more than `line_count` lines from there:
 * then lumq_reader_read() gives 0. A range past the end gives the lines that exist. */
LUMQ_API lumq_error lumq_reader_select_lines(lumq_reader* reader, uint64_t first_line,
                                             uint64_t line_count);

/* Writes up to `capacity` bytes of the text from the current place into `buffer` and moves on;
 * *written is 0 only at the end (of the text or of the lines selected). */
LUMQ_API lumq_error lumq_reader_read(lumq_reader* reader, char* buffer, size_t capacity,
                                     size_t* written);

/* The same, stopping after the next line feed: like fgets(), a line longer than `capacity`
 * comes in several pieces, only the last ending with its line feed. */
LUMQ_API lumq_error lumq_reader_read_line(lumq_reader* reader, char* buffer, size_t capacity,
                                          size_t* written);

/* Lines first_line .. first_line + line_count - 1 in a new buffer, as lumq_expand_lines() gives
 * them; the reader is left after them. */
LUMQ_API lumq_error lumq_reader_expand_lines(lumq_reader* reader, uint64_t first_line,
                                             uint64_t line_count, char** output,
                                             size_t* output_size);

/* The length of the text that lumq_expand() would give, without expanding it. */
LUMQ_API lumq_error lumq_expanded_size(const char* input, size_t input_size, uint64_t* size);

/* lumq_expand() into the caller's `capacity` bytes at `output`; *output_size is the text's
 * length. When that is more than `capacity`, nothing is written and the result is
 * LUMQ_ERROR_OUTPUT_TOO_SMALL, with *output_size still the length needed. */
LUMQ_API lumq_error lumq_expand_into(const char* input, size_t input_size, char* output,
                                     size_t capacity, size_t* output_size);

/* ---- Expanding a compressed file that arrives in pieces -------------------------------------
 *
 * For input from a pipe, a socket or a file object: feed the pieces as they come, in any sizes
 * down to one byte, and take the text they made (or have it handed to a callback). The bytes
 * and the failure are exactly those of lumq_expand() on the whole input: the text before a NUL
 * comes out before the failure is reported. Memory stays fixed (the header's definitions and a
 * 128 KB buffer): no piece and no text is kept beyond the call that fed it, except the output a
 * caller without a callback has not taken yet. One expander is used by one thread at a time. */

typedef struct lumq_stream_expander lumq_stream_expander;

/* Receives text as it is made: `length` bytes at `bytes`, valid only during the call. */
typedef void (*lumq_output_fn)(const char* bytes, size_t length, void* context);

/* A new expander. With `output` NULL, the text is kept for lumq_stream_expander_take(); else
 * each piece's text goes to `output` with `context` before the feeding call returns. */
LUMQ_API lumq_error lumq_stream_expander_new(lumq_output_fn output, void* context,
                                             lumq_stream_expander** expander);

/* Feeds the next `size` bytes of the compressed file. After a failure every later call
 * returns the same failure. */
LUMQ_API lumq_error lumq_stream_expander_feed(lumq_stream_expander* expander, const char* piece,
                                              size_t size);

/* The input is over: a file that ended inside its header fails here. */
LUMQ_API lumq_error lumq_stream_expander_finish(lumq_stream_expander* expander);

/* Without a callback: the text made since the last take, in *bytes and *size, valid until the
 * next call on the expander (also after a failure, the text made before it). */
LUMQ_API lumq_error lumq_stream_expander_take(lumq_stream_expander* expander, const char** bytes,
                                              size_t* size);

/* Releases an expander; NULL is allowed. */
LUMQ_API void lumq_stream_expander_free(lumq_stream_expander* expander);

#ifdef __cplusplus
}
#endif

#endif
