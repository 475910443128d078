// file_lines: a range of lines of compressed files, and the listing of their sizes.
#pragma once
#include <cstdint>

namespace lumq {

// Writes lines first .. last (from 1, inclusive; last UINT64_MAX: to the end) of the text of
// the compressed file `name` ("-": standard input) to standard output, as sed -n 'first,lastp'
// prints them from the expanded text, through a reader: only those lines are expanded, and
// the lines before them are found by the index of line starts. Fails as lumq -d does.
void print_file_lines(const char* name, uint64_t first, uint64_t last);

// Prints, as gzip -l does, a line for each compressed file: its size and its text's size in
// bytes, the share of the text's size saved, its lines, the codes its header defines and its
// name, then a line of totals when there are several. Nothing is expanded. A file that cannot
// be listed is named with its failure on standard error and the others are still listed;
// returns the first such failure's code, LUMQ_OK when there was none.
int list_files(char* const names[], int count);

}  // namespace lumq
