// SPDX-License-Identifier: MIT
#include "shell/NativeTrayWatch.h"

#include "core/Logging.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

#if QT_CONFIG(xcb)

// The screen a display name points at: ":1" is screen 0 of display 1, "host:1.2" screen 2.
// Qt connects to the screen the DISPLAY variable names, and docks its item there.
int screenOfDisplay(const QByteArray &display)
{
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

// The XEmbed tray of one screen, followed through Qt's own connection to the X server. A
// tray host owns the selection _NET_SYSTEM_TRAY_S<screen>; a new one announces itself with
// a MANAGER client message on the root window (which Qt listens to for its own docking),
// and the owner window is destroyed when the host goes or loses the selection, which a
// DestroyNotify on that window tells. So the X server is asked only when one of those
// comes, never while nothing changes.
class XEmbedTrayWatch final : public NativeTrayWatch, public QAbstractNativeEventFilter {
public:
    XEmbedTrayWatch(xcb_connection_t *connection, int screen, std::function<void()> changed)
        : m_connection(connection), m_changed(std::move(changed))
    {
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen && roots.rem > 1; ++i)
            xcb_screen_next(&roots);
        m_root = roots.data->root;
        const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
        const xcb_intern_atom_cookie_t selectionCookie =
            xcb_intern_atom(m_connection, false, uint16_t(selection.size()), selection.constData());
        const xcb_intern_atom_cookie_t managerCookie = xcb_intern_atom(m_connection, false, 7, "MANAGER");
        m_selection = atomFrom(selectionCookie);
        m_manager = atomFrom(managerCookie);

        // MANAGER goes to the root window with StructureNotify: Qt selects it there for its
        // own tray docking; added here only should a Qt version stop doing so.
        ++m_questions;
        if (xcb_get_window_attributes_reply_t *root =
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_root),
                                                nullptr)) {
            if (!(root->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
                const uint32_t mask = root->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
            }
            std::free(root);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_owner = settle(askOwner());
        qCDebug(lcTray) << "XEmbed tray selection" << selection << "owner" << m_owner;
    }

    bool present() const override { return m_owner != XCB_NONE; }
    int questions() const override { return m_questions; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto *announced = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (announced->type == m_manager && announced->format == 32 && announced->window == m_root &&
                announced->data.data32[1] == m_selection)
                follow(announced->data.data32[2]);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
            if (m_owner != XCB_NONE && destroyed->window == m_owner)
                follow(askOwner()); // another host may have taken the selection already
            break;
        }
        default:
            break;
        }
        return false; // Qt docks its item on the same events
    }

private:
    xcb_atom_t atomFrom(xcb_intern_atom_cookie_t cookie)
    {
        ++m_questions;
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_window_t askOwner()
    {
        ++m_questions;
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        return owner;
    }

    // The owner to follow from now on, starting from `candidate`: its destruction is
    // listened to, and only then is it taken as the owner, asked again, since a window
    // destroyed before the listening began would never tell.
    xcb_window_t settle(xcb_window_t candidate)
    {
        for (int attempt = 0; attempt < 8 && candidate != XCB_NONE; ++attempt) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            ++m_questions;
            xcb_generic_error_t *error =
                xcb_request_check(m_connection, xcb_change_window_attributes_checked(m_connection, candidate,
                                                                                     XCB_CW_EVENT_MASK, &mask));
            const bool gone = error != nullptr;
            std::free(error);
            const xcb_window_t now = askOwner();
            if (!gone && now == candidate)
                return candidate;
            candidate = now;
        }
        return candidate;
    }

    void follow(xcb_window_t candidate)
    {
        const xcb_window_t before = m_owner;
        m_owner = settle(candidate);
        if (m_owner != before) {
            qCDebug(lcTray) << "XEmbed tray owner" << before << "->" << m_owner;
            m_changed();
        }
    }

    xcb_connection_t *m_connection;
    std::function<void()> m_changed;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
    xcb_window_t m_owner = XCB_NONE;
    int m_questions = 0;
};

#endif // QT_CONFIG(xcb)

} // namespace

std::unique_ptr<NativeTrayWatch> NativeTrayWatch::create(std::function<void()> changed)
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<XEmbedTrayWatch>(x11->connection(), screenOfDisplay(qgetenv("DISPLAY")),
                                             std::move(changed));
#else
    Q_UNUSED(changed);
    return nullptr;
#endif
}

std::optional<QColor> NativeTrayWatch::backgroundBehind(QWindow *window)
{
#if QT_CONFIG(xcb)
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const auto id = xcb_window_t(window->winId());
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    const int screen = screenOfDisplay(qgetenv("DISPLAY"));
    for (int i = 0; i < screen && roots.rem > 1; ++i)
        xcb_screen_next(&roots);
    xcb_screen_t *root = roots.data;
    // The corner as the screen shows it: the tray's background where our window lets it
    // through (an XEmbed icon's background is its parent's), whatever the depths.
    xcb_translate_coordinates_reply_t *where =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root->root, 0, 0),
                                        nullptr);
    if (!where)
        return std::nullopt;
    const int16_t x = where->dst_x;
    const int16_t y = where->dst_y;
    std::free(where);
    if (x < 0 || y < 0 || x >= root->width_in_pixels || y >= root->height_in_pixels)
        return std::nullopt;
    xcb_get_image_reply_t *image =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, x, y, 1, 1, ~0u), nullptr);
    if (!image)
        return std::nullopt;
    std::optional<QColor> colour;
    // A true-colour root of 24 or 32 bits a pixel, as every X server of today has.
    if (image->depth >= 24 && xcb_get_image_data_length(image) >= 4) {
        const uint8_t *data = xcb_get_image_data(image);
        const bool msbFirst = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const uint32_t pixel =
            msbFirst ? (uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3])
                     : (uint32_t(data[3]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[1]) << 8 | data[0]);
        colour = QColor((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
    }
    std::free(image);
    return colour;
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}
