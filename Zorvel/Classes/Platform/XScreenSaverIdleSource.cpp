/*
 * Asks the X server how long the user has been idle, over the Qt application's own xcb connection,
 * and hands the result to the polling base through the answer callback. isAvailable() checks that
 * connection for the extension. query() sends one blocking request for the root window of the
 * setup's first screen. It answers with nullopt when the build lacks the extension, there is no X
 * connection, or no reply comes.
 */
#include "Platform/XScreenSaverIdleSource.h"

#include "Platform/Clock.h"

#include <QGuiApplication>

#ifdef ZORVEL_HAVE_XCB_SCREENSAVER
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#endif

namespace {
#ifdef ZORVEL_HAVE_XCB_SCREENSAVER
// Null when there is no application object or the platform is not X11.
xcb_connection_t *connection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
#endif
} // namespace

XScreenSaverIdleSource::XScreenSaverIdleSource(qint64 thresholdMs, QObject *parent)
    : PollingIdleSource(thresholdMs, parent)
{ }

bool XScreenSaverIdleSource::isAvailable()
{
#ifdef ZORVEL_HAVE_XCB_SCREENSAVER
    xcb_connection_t *x = connection();
    if (!x)
        return false;
    // The reply is cached per connection; present is false when the server lacks the extension.
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(x, &xcb_screensaver_id);
    return extension && extension->present;
#else
    return false;
#endif
}

QString XScreenSaverIdleSource::name() const
{
    return QStringLiteral("the X server (MIT-SCREEN-SAVER)");
}

void XScreenSaverIdleSource::query(std::function<void(std::optional<Look>)> answer)
{
#ifdef ZORVEL_HAVE_XCB_SCREENSAVER
    xcb_connection_t *x = connection();
    if (!x) {
        answer(std::nullopt);
        return;
    }
    // One short round trip a minute at most: not worth a thread.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // With a null error pointer any X error is dropped and the reply comes back null.
    xcb_screensaver_query_info_reply_t *info
        = xcb_screensaver_query_info_reply(x, xcb_screensaver_query_info(x, root), nullptr);
    if (!info) {
        answer(std::nullopt);
        return;
    }
    Look look;
    look.idleMs = info->ms_since_user_input;
    // While the saver runs, the field counts from its start.
    if (info->state == XCB_SCREENSAVER_STATE_ON)
        look.lockedSince = Clock::now().addMSecs(-qint64(info->ms_until_server));
    // The reply is malloc'd by xcb; look already holds copies of the fields it needs.
    free(info);
    answer(look);
#else
    answer(std::nullopt);
#endif
}
