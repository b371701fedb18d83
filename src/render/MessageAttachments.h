#pragma once

#include "PageItem.h"

#include <RecordView.h>
#include <string_view>
#include <vector>

// The files a user attached to a message, as its metadata.attachments[] lists
// them: each with its file ID ("file-..."), name, size in bytes and media
// type. An entry whose ID is not a file ID keeps an empty one, and without a
// name it is left out; one of a file ID keeps an empty name, which the page
// may learn from the export (PageItemWriter::attachment_chips).
class MessageAttachments final
{
public:
    MessageAttachments() = delete;

    // The longest name taken whole; a longer one is cut at a character's edge.
    static constexpr std::size_t MAX_NAME_BYTES = 255;

    static std::vector<PageAttachment> of(RecordView message);
};
