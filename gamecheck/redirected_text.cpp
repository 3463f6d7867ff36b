#include "gamecheck/redirected_text.h"

#include <cstddef>

namespace gamecheck {

OutputForm ChooseOutputForm(const OutputTarget& target) {
    if (target.console) return OutputForm::Console;
    return target.diskFile && target.atStart ? OutputForm::Utf8WithMark : OutputForm::Utf8;
}

void RedirectedText::Write(const char* text) {
    if (*text == '\0') return;
    if (markDue_) out_.Write(kUtf8Mark);
    markDue_ = false;
    char piece[256];
    std::size_t used = 0;
    for (; *text; ++text) {
        if (used + 3 > sizeof piece) {  // room for "\r\n" and the end
            piece[used] = '\0';
            out_.Write(piece);
            used = 0;
        }
        if (*text == '\n') piece[used++] = '\r';
        piece[used++] = *text;
    }
    piece[used] = '\0';
    out_.Write(piece);
}

}  // namespace gamecheck
