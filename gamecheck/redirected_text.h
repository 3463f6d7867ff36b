// How the verdict reaches standard output on Windows. A console is given
// UTF-16 and shows every letter; a file or a pipe gets UTF-8, which keeps
// every letter of a path too, where a code page would turn the ones it lacks
// into '?' in the one report a player sends to say which file was checked.
#pragma once

#include "gamecheck/text.h"

namespace gamecheck {

enum class OutputForm {
    Console,       // written as UTF-16, drawn as it comes
    Utf8WithMark,  // a file begun afresh (">"): the mark first, so that every
                   // Notepad and PowerShell's Get-Content read it as UTF-8
    Utf8,          // a pipe, a device, or a file that already holds text (">>"):
                   // no mark, which would land in the middle of what its reader gets
};

// What Windows says of the standard output handle.
struct OutputTarget {
    bool console;   // GetConsoleMode succeeds
    bool diskFile;  // GetFileType is FILE_TYPE_DISK
    bool atStart;   // its file pointer is at 0
};

OutputForm ChooseOutputForm(const OutputTarget& target);

// UTF-8's byte order mark, U+FEFF.
inline constexpr char kUtf8Mark[] = "\xef\xbb\xbf";

// Passes UTF-8 text on for a file or a pipe: each '\n' as "\r\n", as a
// Windows program's text file has it, and for Utf8WithMark the mark before
// the first text. Bytes are passed on as they come, so a Write may end
// inside a character.
class RedirectedText final : public TextSink {
public:
    RedirectedText(TextSink& out, OutputForm form) : out_(out), markDue_(form == OutputForm::Utf8WithMark) {}
    void Write(const char* text) override;

private:
    TextSink& out_;
    bool markDue_;
};

}  // namespace gamecheck
