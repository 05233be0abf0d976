// SPDX-License-Identifier: MIT
#pragma once

// A timing probe for the benchmarks, off unless VIREO_SHOW_PROBE is set in the
// environment (then one line on stderr per show, nothing else changes):
//
//   show probe: show 1, first paint 12.3 ms, last event 20.4 ms, 812 events
//
// From the call (the tray item's activation) to the window's first paint, and to the last
// event any widget of that window received within the next OBSERVE milliseconds (layout
// requests, update requests, paints, queued calls: the work the show left behind). The
// window being watched is the only thing looked at; the program's other events are not
// counted. Header-only, so that a baseline tray program can carry the same probe.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace showprobe {

inline bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("VIREO_SHOW_PROBE");
    return on;
}

class Probe : public QObject {
public:
    explicit Probe(QWidget *window, int number) : m_window(window), m_number(number)
    {
        m_clock.start();
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(qEnvironmentVariableIntValue("VIREO_SHOW_PROBE_OBSERVE_MS") > 0
                               ? qEnvironmentVariableIntValue("VIREO_SHOW_PROBE_OBSERVE_MS")
                               : 2000,
                           this, [this] { finish(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_window || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() != m_window)
            return false;
        const qint64 now = m_clock.nsecsElapsed();
        if (event->type() == QEvent::Paint && m_firstPaint < 0)
            m_firstPaint = now;
        m_last = now;
        ++m_events;
        return false;
    }

private:
    void finish()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        std::fprintf(stderr, "show probe: show %d, first paint %.1f ms, last event %.1f ms, %d events\n", m_number,
                     m_firstPaint / 1e6, m_last / 1e6, m_events);
        std::fflush(stderr);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    int m_number;
    QElapsedTimer m_clock;
    qint64 m_firstPaint = -1;
    qint64 m_last = 0;
    int m_events = 0;
};

// Starts timing a show of `window`; nothing when the probe is off.
inline void start(QWidget *window)
{
    if (!enabled())
        return;
    static int shows = 0;
    new Probe(window, ++shows);
}

} // namespace showprobe
