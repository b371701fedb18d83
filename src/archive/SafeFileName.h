#pragma once

#include <QString>
#include <string_view>

// A name that a user gave a file, made fit to name a copy of it: ASCII
// letters, digits, ".", "-" and "_" only (each run of anything else one "_"),
// never beginning with a dot, at most MAX_LENGTH characters, never empty. It
// cannot name a folder, lead out of one, or mean anything to a shell.
class SafeFileName final
{
public:
    SafeFileName() = delete;

    static constexpr qsizetype MAX_LENGTH = 100;

    static QString of(std::string_view utf8_name);

    // The extension of a safe name, lower-cased, without its dot; empty when
    // it has none.
    static QString extension_of(const QString& safe_name);
};
