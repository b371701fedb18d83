#include "ExportLoadError.h"

ExportLoadError::ExportLoadError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{}

ExportLoadError ExportLoadError::described(const QString& description)
{
    QString line = description;
    // The description comes partly from libraries and the file; keep it on one line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return ExportLoadError(PREFIX + line);
}

ExportLoadError ExportLoadError::missing_member()
{
    return ExportLoadError(QString(MISSING_MEMBER));
}
