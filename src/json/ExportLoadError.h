#pragma once

#include <QString>
#include <stdexcept>

// A failed load, carrying the exact line the user is shown.
class ExportLoadError final : public std::runtime_error
{
public:
    static constexpr QLatin1StringView PREFIX{"Error loading conversations: "};
    static constexpr QLatin1StringView MISSING_MEMBER{
        "No conversations.json found in the zip file"};

    // "Error loading conversations: " followed by `description` (one line).
    static ExportLoadError described(const QString& description);
    static ExportLoadError missing_member();
    // The error of `line` (a message() of another load) said of `source`:
    // "Error loading conversations: <source>: <what the line says>", the
    // missing member's line lower-cased to follow the colon.
    static ExportLoadError of_source(const QString& source, const QString& line);

    const QString& message() const { return m_message; }

private:
    explicit ExportLoadError(const QString& message);

    QString m_message;
};

// Thrown where a load notices that it was asked to stop; never reported.
class ExportLoadInterrupted final : public std::exception
{
public:
    const char* what() const noexcept override { return "load interrupted"; }
};
