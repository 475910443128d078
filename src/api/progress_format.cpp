// progress_format: the exact bytes of the command's progress lines.
#include "progress_format.h"

#include <cstdarg>
#include <cstdio>

#include "print_readable.h"

namespace lumq {

// Appends to `line_` without delivering it, so one line can be built from several calls. A result
// too long for `piece` is cut: 300 characters give the first 255, since vsnprintf returns the full
// length but keeps the last byte for the terminator. A negative result adds nothing.
void progress_formatter::format(const char* pattern, ...) {
    char piece[256];
    va_list arguments;
    va_start(arguments, pattern);
    const int length = std::vsnprintf(piece, sizeof piece, pattern, arguments);
    va_end(arguments);
    // Every pattern here is a short line with numbers; a group name is the longest part.
    if (length > 0)
        line_.append(piece, static_cast<size_t>(length) < sizeof piece ? length : sizeof piece - 1);
}

// Emptying `line_` after delivery is what keeps the next event from repeating this one.
void progress_formatter::emit(bool flush) {
    deliver(line_, flush);
    line_.clear();
}

// The flush request is ignored, as a string has nothing to push out. Without a capture the text is
// dropped.
void progress_formatter::deliver(const std::string& text, bool) {
    if (capture_ != nullptr) capture_->append(text);
}

void progress_formatter::original_size(int32_t characters) {
    if (quiet_) return;
    format("original size: %d characters\n", characters);
    emit();
}

void progress_formatter::cleanup_count(const char* group, int32_t count) {
    if (quiet_) return;
    format("%s: %d\n", group, count);
    emit();
}

void progress_formatter::empty_slots(int count) {
    if (quiet_) return;
    format("empty character slots: %d\n", count);
    emit();
}

void progress_formatter::step_begins(int32_t length, int32_t original_size) {
    if (quiet_) return;
    // An original size of 0 would divide by zero, so it reports 0.0. Otherwise 1000 characters now
    // at 750 give 250 * 100 / 1000, down 25.0%. A text that has grown gives a negative figure.
    const double reduction =
        original_size == 0 ? 0.0
                           : static_cast<double>(static_cast<int64_t>(original_size) - length) *
                                 100.0 / original_size;
    format("size now %d (down %2.1f%%) ", length, reduction);
    // The rest of the line comes after the count, which on a large text takes a moment.
    emit(true);
}

void progress_formatter::top_pair(unsigned first, unsigned second, int32_t benefit,
                                  uint32_t dropped) {
    if (quiet_) return;
    format("top %d-gram is \"", 2);
    // print_readable writes into `line_` directly, so these calls must stay between the two format
    // calls that supply the quotes.
    print_readable(line_, static_cast<unsigned char>(first));
    print_readable(line_, static_cast<unsigned char>(second));
    format("\" (benefit %d", benefit);
    // The drop part appears only when it is not 0: benefit 12 with 3 dropped ends in "(benefit 12,
    // drop 3)", with none in "(benefit 12)".
    if (dropped != 0) format(", drop %u", dropped);
    format(")\n");
    emit();
}

void progress_formatter::code_given_back(unsigned code, int32_t cost,
                                         const unsigned char* expansion, size_t length) {
    if (quiet_) return;
    format("   resubstituted %u cost %d was \"", code, cost);
    // Appended by length rather than through format, so a long expansion is not cut at the size of
    // `piece` and a zero byte would not end it. The bytes go out as they are, unlike in code_made.
    line_.append(reinterpret_cast<const char*>(expansion), length);
    format("\"\n");
    emit();
}

void progress_formatter::recombined(int32_t count) {
    if (quiet_) return;
    format("   with %d recombinations\n", count);
    emit();
}

void progress_formatter::code_made(unsigned code, const unsigned char* expansion, size_t length) {
    if (quiet_) return;
    format("   character value %u now expands to \"", code);
    print_readable_string(line_, expansion, length);
    format("\"\n");
    emit();
}

void progress_formatter::nearly_empty_slots(const unsigned char* values, size_t count) {
    if (quiet_) return;
    format("nearly empty character slots: %zu\n", count);
    // With no values the indented second line is left out altogether.
    if (count != 0) {
        format("   ");
        print_readable_string(line_, values, count);
        format("\n");
    }
    emit();
}

// The three lines gather in `line_` and reach deliver as one piece.
void progress_formatter::summary(const counters& totals) {
    if (quiet_) return;
    format("compressions:     %d\n", totals.codes_made);
    format("decompressions:   %d\n", totals.give_back_steps);
    format("recombinations:   %d\n", totals.recombinations);
    emit();
}

// The one event without a `quiet_` test. The expanded length is 64 bits wide, and the cast makes
// it match %lld on platforms where int64_t is a long.
void progress_formatter::length_mismatch(int32_t uncompressed_length, int64_t expanded_length) {
    format("un %d de %lld\n", uncompressed_length, static_cast<long long>(expanded_length));
    emit();
}

}  // namespace lumq
