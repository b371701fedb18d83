/*
 * Filters the watched widget's events and calls the callback once Qt reports a changed enabled
 * state; the widget, as parent, deletes the filter with itself.
 */
#include "WidgetEnabledWatcher.h"

#include <QEvent>
#include <QWidget>

WidgetEnabledWatcher::WidgetEnabledWatcher(QWidget* watched,
                                           std::function<void(bool enabled)> changed)
    : QObject(watched), m_watched(watched), m_changed(std::move(changed))
{
    watched->installEventFilter(this);
}

bool WidgetEnabledWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched && event->type() == QEvent::EnabledChange)
        m_changed(m_watched->isEnabled());
    return QObject::eventFilter(watched, event);
}
