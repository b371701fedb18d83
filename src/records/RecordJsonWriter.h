#pragma once

#include "RecordView.h"

#include <string>

// Writes a record back as JSON text that parses to the same values: members
// in their order, texts as they are (escaping only what JSON requires),
// integers exactly, doubles as Boost.JSON's serializer writes them, so that
// they read back to the same bits and stay doubles.
class RecordJsonWriter final
{
public:
    RecordJsonWriter() = delete;

    // Appends `value` (null for no value) to `out`. No recursion, so any depth.
    static void append(std::string& out, RecordView value);
    static std::string write(RecordView value);
};
