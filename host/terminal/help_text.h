// The --help of the console programs: option descriptions wrapped so that
// every line of the help fits a terminal of k_help_width columns.
#pragma once

#include <cstddef>
#include <string>

#include <CLI/CLI.hpp>

inline constexpr std::size_t k_help_width = 80;

// `text` with its blanks turned into line ends where a line would pass
// `width`; its own line ends stay. A word longer than `width` stands alone.
inline std::string wrap_words(const std::string& text, std::size_t width) {
    std::string wrapped;
    std::size_t line_start = 0;  // in `wrapped`
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '\n') {
            wrapped.push_back('\n');
            line_start = wrapped.size();
            ++at;
            continue;
        }
        const std::size_t word_end = text.find_first_of(" \n", at);
        const std::string word = text.substr(at, word_end == std::string::npos ? std::string::npos : word_end - at);
        const bool line_empty = wrapped.size() == line_start;
        if (!line_empty && wrapped.size() - line_start + 1 + word.size() > width) {
            wrapped.push_back('\n');
            line_start = wrapped.size();
        } else if (!line_empty) {
            wrapped.push_back(' ');
        }
        wrapped += word;
        at = word_end == std::string::npos ? text.size() : word_end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    return wrapped;
}

// Wraps the description of every option of `app` to the room its help
// leaves beside the names (CLI11 indents the lines after the first).
inline void wrap_option_help(CLI::App& app) {
    const std::size_t column = app.get_formatter()->get_column_width();
    const std::size_t room = k_help_width > column + 20 ? k_help_width - column : 20;
    for (CLI::Option* const option : app.get_options()) {
        option->description(wrap_words(option->get_description(), room));
    }
}
