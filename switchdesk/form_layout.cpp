/*
 * Turns the constant twips description into pixels while the window is built, then searches the
 * same tables by identifier for each control notification and Tab press.
 */
#include "switchdesk/form_layout.h"

#include "build_config.h"

namespace switchdesk {

const char kLabelCaption[] = "Vexmoor, By Dorvane, " MAKER_URL;

PixelRect FormPixelRect(const ControlSpec& control, ScreenDpi dpi) {
    PixelRect r = {TwipsToPixels(control.left, dpi.x), TwipsToPixels(control.top, dpi.y),
                   TwipsToPixels(control.width, dpi.x), TwipsToPixels(control.height, dpi.y)};
    if (control.container == Container::Frame) {
        // The offset is rounded apart from the control's own, so everything in the frame shifts by
        // the same whole pixels as the frame.
        r.x += TwipsToPixels(kFrameSpec.left, dpi.x);
        r.y += TwipsToPixels(kFrameSpec.top, dpi.y);
    }
    return r;
}

PixelSize FormClientPixels(ScreenDpi dpi) {
    return {TwipsToPixels(kFormClientWidth, dpi.x), TwipsToPixels(kFormClientHeight, dpi.y)};
}

const ControlSpec* FindControl(int id) {
    for (const ControlSpec& c : kFormControls)
        if (c.id == id) return &c;
    return nullptr;
}

int NextTabStop(int currentId, bool backwards) {
    const int count = static_cast<int>(kTabOrder.size());
    for (int i = 0; i < count; ++i) {
        if (kTabOrder[static_cast<std::size_t>(i)] != currentId) continue;
        // Adding count keeps the remainder from going negative: backwards from i = 0 gives count -
        // 1, not -1.
        const int next = backwards ? (i + count - 1) % count : (i + 1) % count;
        return kTabOrder[static_cast<std::size_t>(next)];
    }
    // Form::TakeTabKey passes 0, no control's identifier, when the form itself has the focus.
    return backwards ? kTabOrder.back() : kTabOrder.front();
}

}  // namespace switchdesk
