// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

// The platform's own tray, watched through what its host announces, never asked again on
// a timer. On X11 the owner of the XEmbed tray selection of the program's screen; on macOS
// the menu bar, which is always there.
class NativeTrayWatch {
public:
    virtual ~NativeTrayWatch() = default;
    // The watch for the platform the application runs on, or none where it has no tray of
    // its own to watch (Wayland, offscreen): there a StatusNotifier host or Qt's own answer
    // decides. `changed` is called whenever the host appears, goes or is replaced, from
    // inside the platform's event handling: a caller acts on it on a later turn.
    static std::unique_ptr<NativeTrayWatch> create(std::function<void()> changed);

    virtual bool present() const = 0;
    // How many questions the watch sent the display server (each waits for its answer);
    // tests and benchmarks read it to see that an idle program asks nothing.
    virtual int questions() const { return 0; }

    // The colour the tray shows behind `window`, one of ours docked in it, read from what
    // is on the screen at its top left corner (where the label leaves the tray's own
    // background). Nothing where it cannot be read (no X11, not docked). One question to
    // the display server.
    static std::optional<QColor> backgroundBehind(QWindow *window);
};
