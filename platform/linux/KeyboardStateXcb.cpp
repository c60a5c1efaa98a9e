#include "platform/KeyboardState.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

// One connection for the process, opened at the first question and kept; a
// connection that failed is not tried again. The query is one round trip
// (the server answers at once: its key state is a table it keeps anyway).

namespace KeyboardState {

namespace {

struct Answer
{
    std::uint32_t scanCode = 0;
    std::uint64_t time = 0;
    bool down = false;
};

// The answers for the latest events; a key event reaches several filters
// and widgets, each of which may ask.
constexpr std::size_t KeptAnswers = 8;

xcb_connection_t *connection()
{
    static bool tried = false;
    static xcb_connection_t *c = nullptr;
    if (!tried) {
        tried = true;
        if (std::getenv("DISPLAY")) {
            c = xcb_connect(nullptr, nullptr);
            if (c && xcb_connection_has_error(c)) {
                xcb_disconnect(c);
                c = nullptr;
            }
        }
    }
    return c;
}

bool askServer(std::uint32_t scanCode)
{
    xcb_connection_t *c = connection();
    if (!c || scanCode > 255)
        return false;
    xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!reply)
        return false;
    const bool down = (reply->keys[scanCode / 8] >> (scanCode % 8)) & 1;
    std::free(reply);
    return down;
}

} // namespace

bool isHeldDown(std::uint32_t nativeScanCode, std::uint64_t eventTime)
{
    if (nativeScanCode == 0)
        return false;
    static std::array<Answer, KeptAnswers> answers;
    static std::size_t next = 0;
    for (const Answer &a : answers) {
        if (a.scanCode == nativeScanCode && a.time == eventTime)
            return a.down;
    }
    Answer a;
    a.scanCode = nativeScanCode;
    a.time = eventTime;
    a.down = askServer(nativeScanCode);
    answers[next] = a;
    next = (next + 1) % KeptAnswers;
    return a.down;
}

} // namespace KeyboardState
