#pragma once

#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <QtGlobal>

class DocumentArena;

// Parses one element of a top-level array (a whole JSON text of its own) into
// an arena, with Boost.JSON's parser and the same steps as boost::json::parser
// takes to build the value, so the value is the same. On the way it tells the
// arena which key or text each allocation is for, so that keys and short texts
// that repeat share their memory (DocumentArena). Used by one thread at a time.
class ElementParser final
{
public:
    explicit ElementParser(const boost::json::parse_options& options);
    ~ElementParser();
    Q_DISABLE_COPY_MOVE(ElementParser)

    // The value of the `size` bytes at `bytes`, allocated from `arena`;
    // nothing when they are not exactly one well-formed JSON value or go
    // deeper than the options allow.
    std::optional<boost::json::value> parse(const char* bytes, std::size_t size,
                                            DocumentArena& arena);

private:
    class Parser;
    std::unique_ptr<Parser> m_parser;
};
