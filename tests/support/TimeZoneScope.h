#pragma once

#include <ctime>
#include <QByteArray>
#include <QtGlobal>

// Puts the process into a time zone (TZ) for the lifetime of the object;
// programs the test starts meanwhile inherit it.
class TimeZoneScope final
{
public:
    explicit TimeZoneScope(const QByteArray& zone)
        : m_had_zone(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (m_had_zone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    Q_DISABLE_COPY_MOVE(TimeZoneScope)

private:
    bool m_had_zone;
    QByteArray m_previous;
};
