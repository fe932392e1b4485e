// Answers read at a Windows console with the console's own line editing
// (its history with the arrow keys, F7); no Tab completion. Ctrl-Z and
// Enter on an empty line ends the input, as Ctrl-D does on a POSIX terminal.
#include <windows.h>

#include <string>

#include "terminal/terminal.h"

namespace {

// How long a read that Ctrl-C cut short waits for its handler, which the
// system runs on a thread of its own, to have set the flag.
constexpr DWORD k_interrupt_settle_ms = 50;
constexpr wchar_t k_end_of_input = L'\x1a';

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                            nullptr);
    }
    return narrow;
}

}  // namespace

bool read_answer(const std::string& prompt, std::string& answer,
                 const volatile std::sig_atomic_t& interrupted) {
    write_stderr(prompt);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line;
    wchar_t part[256];
    for (;;) {
        if (interrupted != 0) {
            write_stderr("\n");
            return false;
        }
        DWORD read = 0;
        if (ReadConsoleW(input, part, sizeof part / sizeof part[0], &read, nullptr) == 0) return false;
        if (read == 0) {
            Sleep(k_interrupt_settle_ms);
            continue;
        }
        line.append(part, read);
        if (line.back() == L'\n') break;
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    if (!line.empty() && line.front() == k_end_of_input) return false;
    answer = utf8(line);
    return true;
}
