/*
 * Tells whether windows are composited by asking the X server, when the program talks to one,
 * whether any client owns the compositing-manager selection of screen 0. Without an X connection,
 * or when the atom cannot be looked up, it answers yes.
 */
#include "Platform/Compositor.h"

#include <QByteArray>
#include <QGuiApplication>

#ifdef ZORVEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace Compositor {

bool isRunning()
{
#ifdef ZORVEL_HAVE_XCB
    // No X11 native interface or no connection means the program is not on X, so the answer is
    // that windows are composited.
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t *connection = x11->connection();
    // A compositing manager owns _NET_WM_CM_Sn for the screen it composites.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(0);
    // only_if_exists is 0, so the atom is created if missing; the lookup succeeds even with no
    // manager running, and the owner query decides.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return true;
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    // A failed owner reply counts as no owner. xcb allocates both replies, and they are freed
    // here.
    const bool running = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return running;
#else
    return true;
#endif
}

} // namespace Compositor
