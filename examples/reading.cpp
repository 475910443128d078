// reading: a compressed text read the ways a text file is read, through <lumq/reader.hpp>: its
// lines and size, one line sought, a range, and the whole of it arriving in small pieces.
#include <lumq/reader.hpp>

#include <cstdio>
#include <string>

int main() {
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\n";
    lumq::settings options;
    options.filter = false;  // keep the lines as they are
    const std::string compressed = lumq::compress(text, options);

    lumq::reader reader = lumq::reader::on_memory(compressed);
    std::printf("lines:           %llu\n", static_cast<unsigned long long>(reader.line_count()));
    std::printf("size:            %s\n",
                reader.expanded_size() == text.size() ? "that of the text" : "WRONG");
    reader.seek_line(29);  // lines count from 0
    std::printf("line 30:         %s", reader.next_line().c_str());
    std::printf("lines 3 to 4:    %s", reader.lines(2, 2).c_str());

    // A file that comes in pieces, here of 7 bytes.
    lumq::stream_expander streaming;
    std::string streamed;
    for (size_t at = 0; at < compressed.size(); at += 7)
        streamed += streaming.feed(std::string_view(compressed).substr(at, 7));
    streamed += streaming.finish();
    std::printf("streamed:        %s\n", streamed == text ? "identical to the text" : "WRONG");

    try {
        lumq::reader::on_memory("just a text\n");
    } catch (const lumq::failure& failed) {
        std::printf("plain text:      refused (%s)\n", failed.what());
    }
    return streamed == text ? 0 : 1;
}
