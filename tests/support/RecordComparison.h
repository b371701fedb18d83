#pragma once

#include <bit>
#include <boost/json/value.hpp>
#include <cstring>
#include <ExportDocument.h>
#include <ExportLoadError.h>
#include <ExportText.h>
#include <JsonDocumentParser.h>
#include <memory>
#include <QThread>
#include <RecordDocumentParser.h>
#include <RecordView.h>
#include <string>
#include <string_view>
#include <utility>

// Walks a Boost.JSON value and a record side by side: the same kinds, the
// same numbers to the bit, the same texts, the same elements and members in
// the same order, each member found again by its key.
namespace record_comparison {

// Where the two first differ (a path from "$"), or an empty text.
inline std::string difference(const boost::json::value& expected, RecordView actual,
                              const std::string& path = "$")
{
    namespace json = boost::json;
    if (!actual)
        return path + ": missing";
    if (expected.kind() != actual.kind())
        return path + ": kind " + std::string(json::to_string(actual.kind())) + " instead of " +
               std::string(json::to_string(expected.kind()));
    switch (expected.kind()) {
    case json::kind::null:
        return {};
    case json::kind::bool_:
        return actual.if_bool() == expected.get_bool() ? std::string() : path + ": boolean";
    case json::kind::int64:
        return actual.if_int64() == expected.get_int64() ? std::string() : path + ": int64";
    case json::kind::uint64:
        return actual.if_uint64() == expected.get_uint64() ? std::string() : path + ": uint64";
    case json::kind::double_:
        return actual.if_double() && std::bit_cast<std::uint64_t>(*actual.if_double()) ==
                                         std::bit_cast<std::uint64_t>(expected.get_double())
                   ? std::string()
                   : path + ": double";
    case json::kind::string:
        return actual.if_string() == std::string_view(expected.get_string()) ? std::string()
                                                                             : path + ": text";
    case json::kind::array: {
        const json::array& array = expected.get_array();
        if (array.size() != actual.size())
            return path + ": " + std::to_string(actual.size()) + " elements instead of " +
                   std::to_string(array.size());
        std::size_t index = 0;
        for (const RecordView element : actual.elements()) {
            std::string found =
                difference(array[index], element, path + "[" + std::to_string(index) + "]");
            if (!found.empty())
                return found;
            ++index;
        }
        return {};
    }
    case json::kind::object: {
        const json::object& object = expected.get_object();
        if (object.size() != actual.size())
            return path + ": " + std::to_string(actual.size()) + " members instead of " +
                   std::to_string(object.size());
        auto member = object.begin();
        for (const RecordMember record_member : actual.members()) {
            const std::string at = path + "." + std::string(member->key());
            if (record_member.key != std::string_view(member->key()))
                return at + ": key " + std::string(record_member.key);
            if (!(actual.find(record_member.key) == record_member.value))
                return at + ": not found by its key";
            std::string found = difference(member->value(), record_member.value, at);
            if (!found.empty())
                return found;
            ++member;
        }
        if (actual.find("\x01 no such key") || actual.find(std::string(40, '\x01')))
            return path + ": a key found that is not there";
        return {};
    }
    }
    return {};
}

// The records of `bytes` parsed on two threads, each element a slice of its
// own, so that even a small text lies in several stores; nothing where the
// parallel parse gives up.
inline RecordDocumentPtr parse_in_small_slices(std::string_view bytes)
{
    if (bytes.empty())
        return nullptr;
    ExportText text(bytes.size());
    std::memcpy(text.data(), bytes.data(), bytes.size());
    ParallelArrayParser::Options options;
    options.piece_size = 64;
    options.task_size = 1;
    options.threads = 2;
    auto document = std::make_shared<RecordDocument>();
    if (!RecordDocumentParser::parse_in_parallel(text, {}, *document, {}, options))
        return nullptr;
    return document;
}

// How the parse into Boost.JSON values and the parse into records, each way
// (PARALLEL and IN_ONE_PIECE), differ on `bytes`: in accepting them, in the
// message of their refusal, in a value; an empty text when they agree.
inline std::string outcome_difference_here(std::string_view bytes)
{
    const QString name = QStringLiteral("conversations.json");
    ExportDocument expected;
    std::string expected_error;
    try {
        MemoryChunkSource source(bytes.data(), bytes.size());
        JsonDocumentParser parser(expected.storage(), name);
        expected.root = parser.parse(source);
    } catch (const ExportLoadError& error) {
        expected_error = error.what();
    }
    for (const ExportParsing parsing : {ExportParsing::PARALLEL, ExportParsing::IN_ONE_PIECE}) {
        const std::string way =
            parsing == ExportParsing::PARALLEL ? "parallel: " : "in one piece: ";
        RecordDocumentPtr actual;
        std::string actual_error;
        try {
            actual = RecordDocumentParser::parse_bytes(bytes, name, parsing);
        } catch (const ExportLoadError& error) {
            actual_error = error.what();
        }
        if (actual_error != expected_error)
            return way + "\"" + actual_error + "\" instead of \"" + expected_error + "\"";
        if (actual == nullptr)
            continue;
        std::string found = difference(expected.root, actual->root());
        if (!found.empty())
            return way + found;
    }
    if (const RecordDocumentPtr sliced = parse_in_small_slices(bytes)) {
        if (!expected_error.empty())
            return "in small slices: accepted, instead of \"" + expected_error + "\"";
        std::string found = difference(expected.root, sliced->root());
        if (!found.empty())
            return "in small slices: " + found;
    }
    return {};
}

// Runs `work` on a thread of its own and waits for it: the whole-text parse
// and the walks recurse once per level of nesting, down to the parser's
// depth limit, which a sanitizer's larger frames take past the 8 MiB of a
// main thread (the loader parses on a thread of 64 MiB for the same reason).
template <typename Work> void on_large_stack(Work&& work)
{
    constexpr uint COMPARISON_STACK_SIZE = 512u * 1024u * 1024u;
    std::unique_ptr<QThread> thread(QThread::create(std::forward<Work>(work)));
    thread->setStackSize(COMPARISON_STACK_SIZE);
    thread->start();
    thread->wait();
}

// outcome_difference_here() on a thread of its own.
inline std::string outcome_difference(std::string_view bytes)
{
    std::string found;
    on_large_stack([&found, bytes] { found = outcome_difference_here(bytes); });
    return found;
}

// difference() on a thread of its own, for values nested deeply.
inline std::string difference_of_deep(const boost::json::value& expected, RecordView actual)
{
    std::string found;
    on_large_stack([&found, &expected, actual] { found = difference(expected, actual); });
    return found;
}

} // namespace record_comparison
