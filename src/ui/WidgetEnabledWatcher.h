#pragma once

#include <functional>
#include <QObject>

class QWidget;

// Tells when a widget is enabled or disabled, however that came about, so a
// control can follow another's state without each place that changes it
// knowing of the follower. A child of the watched widget.
class WidgetEnabledWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WidgetEnabledWatcher)

public:
    WidgetEnabledWatcher(QWidget* watched, std::function<void(bool enabled)> changed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* const m_watched;
    const std::function<void(bool enabled)> m_changed;
};
