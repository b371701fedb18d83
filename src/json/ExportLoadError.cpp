/*
 * Builds the one-line texts of failed loads; the named functions choose the wording, and the
 * private constructor keeps it both as UTF-8 for what() and as a QString for message().
 */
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

ExportLoadError ExportLoadError::of_source(const QString& source, const QString& line)
{
    QString description = line;
    // The prefix comes off because described() puts it on again: for the source a.zip, "Error
    // loading conversations: x" becomes "Error loading conversations: a.zip: x".
    if (description.startsWith(PREFIX))
        description.remove(0, PREFIX.size());
    else if (description == MISSING_MEMBER)
        description[0] = description.at(0).toLower();
    return described(source + QStringLiteral(": ") + description);
}
