/*
 * Finds a window that belongs to a given process id and asks for it to be brought to the front.
 * raiseMain takes the id from the command line, findProcessWindow walks the window tree comparing
 * each window's _NET_WM_PID with it, and activate restacks the window and messages the window
 * manager. A window id of 0 means "none" throughout, so a failed search passes straight through
 * activate as false.
 */
#include "platform/ProcessWindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <memory>

// Through a connection of its own for each call, in xcb: a refused request
// (a window that vanished meanwhile) is an error reply here, never the fatal
// default handler of the host's Xlib. Top-level windows are the root's
// children (topmost last in the tree's order) or, under a window manager,
// the children of its frames.

namespace ProcessWindow {

namespace {

struct ConnectionCloser
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

Connection connect(xcb_window_t *root)
{
    int screenIndex = 0;
    Connection c(xcb_connect(nullptr, &screenIndex));
    if (!c || xcb_connection_has_error(c.get()))
        return nullptr;
    // The display string may name a screen: for ":0.1" screenIndex is 1, so the loop steps once.
    // Running out of screens leaves rem at 0 and fails the connection.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (int i = 0; i < screenIndex && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    *root = it.data->root;
    return c;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name, bool onlyIfExists)
{
    // Waits for the server's answer. With onlyIfExists, a name that no client has interned yields
    // XCB_ATOM_NONE, the same as an error does.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

bool windowOfProcess(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom, std::int64_t processId)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    bool match = false;
    // A window without the property replies with type none and no value, so the type, format and
    // length are checked before the 4 bytes are read.
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
        && xcb_get_property_value_length(reply) == 4) {
        std::uint32_t pid = 0;
        std::memcpy(&pid, xcb_get_property_value(reply), 4);
        match = std::int64_t(pid) == processId;
    }
    std::free(reply);
    return match;
}

xcb_window_t search(xcb_connection_t *c, xcb_window_t parent, xcb_atom_t pidAtom, std::int64_t processId, int depth)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    xcb_window_t found = 0;
    // Runs from the last child down, so the topmost match wins. A child is tested before its own
    // children, and depth limits how far below it the search goes.
    for (int i = count - 1; i >= 0 && !found; --i) {
        if (windowOfProcess(c, children[i], pidAtom, processId))
            found = children[i];
        else if (depth > 0)
            found = search(c, children[i], pidAtom, processId, depth - 1);
    }
    // children points into this reply, so it is freed only after the loop.
    std::free(tree);
    return found;
}

} // namespace

std::uint64_t findProcessWindow(std::int64_t processId)
{
    if (processId <= 0)
        return 0;
    xcb_window_t root = 0;
    Connection c = connect(&root);
    if (!c)
        return 0;
    // If the atom does not exist, no window can carry the property, and the walk is spared.
    const xcb_atom_t pidAtom = atom(c.get(), "_NET_WM_PID", true);
    if (pidAtom == XCB_ATOM_NONE)
        return 0;
    // Depth 1 covers the root's children and their children, which reaches windows inside a window
    // manager's frames.
    return search(c.get(), root, pidAtom, processId, 1);
}

bool activate(std::uint64_t window)
{
    if (window == 0)
        return false;
    xcb_window_t root = 0;
    Connection c = connect(&root);
    if (!c)
        return false;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c.get(), xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.window = xcb_window_t(window);
    event.type = atom(c.get(), "_NET_ACTIVE_WINDOW", false);
    event.format = 32;
    event.data.data32[0] = 2; // asked for by a tool, not by the window's own program
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c.get(), 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // The connection closes on return and would drop requests still in the buffer. True means that
    // they were sent, not that the window came forward.
    xcb_flush(c.get());
    return true;
}

int raiseMain(int argc, char *argv[])
{
    if (argc < 3)
        return 1;
    char *end = nullptr;
    // strtoll reports overflow only through errno, so it is cleared first. "12x" stops at the x
    // and is refused, as is an empty argument.
    errno = 0;
    const long long processId = std::strtoll(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0')
        return 1;
    return activate(findProcessWindow(processId)) ? 0 : 1;
}

} // namespace ProcessWindow
