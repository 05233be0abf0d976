// SPDX-License-Identifier: MIT
#pragma once

// A timing probe for the benchmarks, off unless VIREO_SHOW_PROBE is set in the
// environment (then one line on stderr per show, nothing else changes):
//
//   show probe: show 1, first paint 12.3 ms, settled 20.4 ms, last event 380.2 ms, 812 events
//
// From the call (the tray item's activation) to the window's first paint; to "settled",
// the last event any widget of that window received before the first pause of 20 ms
// without one after that paint (the layout requests, update requests, polishes, paints and
// deferred deletes the show left behind, worked off back to back); and to the last such
// event within
// VIREO_SHOW_PROBE_OBSERVE_MS (default 2000), which also counts what came later for other
// reasons (a spinner's frames while a discovery runs). Only that window's widgets are
// looked at. Header-only, so that a baseline tray program can carry the same probe.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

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
        switch (event->type()) {
        // What showing, laying out and painting widgets is made of; not queued calls, timers
        // or input, which the program's other work (a status pass, a spinner) brings too.
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::LayoutRequest:
        case QEvent::Polish:
        case QEvent::PolishRequest:
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::DeferredDelete:
            break;
        default:
            return false;
        }
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() != m_window)
            return false;
        const qint64 now = m_clock.nsecsElapsed();
        if (event->type() == QEvent::Paint && m_firstPaint < 0)
            m_firstPaint = now;
        m_times.push_back(now);
        return false;
    }

private:
    void finish()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        constexpr qint64 pause = 20'000'000;
        qint64 settled = m_firstPaint;
        for (const qint64 at : m_times) {
            if (at <= settled)
                continue;
            if (at - settled >= pause)
                break;
            settled = at;
        }
        const qint64 last = m_times.empty() ? 0 : m_times.back();
        std::fprintf(stderr,
                     "show probe: show %d, first paint %.1f ms, settled %.1f ms, last event %.1f ms, %zu events\n",
                     m_number, m_firstPaint / 1e6, settled / 1e6, last / 1e6, m_times.size());
        std::fflush(stderr);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    int m_number;
    QElapsedTimer m_clock;
    qint64 m_firstPaint = -1;
    std::vector<qint64> m_times;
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
