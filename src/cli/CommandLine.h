#pragma once

#include <optional>
#include <QString>
#include <QStringList>

// What the user asked for on the command line, checked for its shape only:
// whether the exports can be read or INDEX lies inside the list is found out
// once the exports are loaded.
class CommandLine final
{
public:
    enum class Command
    {
        LIST,
        STATS,
        SEARCH,
        PAGE,
        EXPORT,
        HELP,
        VERSION
    };

    enum class Format
    {
        HTML,
        MARKDOWN
    };

    // Parses the arguments after the program name. Gives nothing (and sets
    // `error`) when they do not fit any form of the usage.
    static std::optional<CommandLine> parse(const QStringList& arguments, QString* error);

    static QString usage();

    Command command = Command::HELP;
    QStringList export_paths; // in the order given, which settles ties between copies
    QString query;
    QString index;
    QString output_dir;
    bool force = false;
    Format format = Format::HTML; // of export
};
