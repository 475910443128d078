// extra_cleanup_rows: rows the cleanup table takes in the test build of added_row_test alone.
// Their bytes are in no other search string, and one is two bytes long, so the fold scanner
// finds them only if it derives its bytes and windows from the table.
{"+=+", "#", STAR}, {"~~", "%", HYPHEN},
