#pragma once

#include <array>
#include <string_view>

// The member names under which a message's text may stand, at any depth.
// `MessageExtractor::extract_text` tries CHATGPT_KEYS, then PRIMARY_KEYS,
// then FALLBACK_KEYS; the declaration order below is not that order.
class MessageKeys final
{
public:
    MessageKeys() = delete;

    static constexpr std::array<std::string_view, 4> PRIMARY_KEYS{"content", "text", "message",
                                                                  "body"};
    static constexpr std::array<std::string_view, 4> FALLBACK_KEYS{"parts", "segments", "messages",
                                                                   "chat_messages"};
    static constexpr std::array<std::string_view, 3> CHATGPT_KEYS{"content", "parts", "text"};
};
