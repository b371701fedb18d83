#pragma once

#include <QStringList>

class QMimeData;

// Decides whether what is dragged onto the window is a set of exports to load:
// one or more local files, each named *.zip or *.json in any case (as the
// file dialog's filter shows them). Anything else - a web address, text, a folder, a
// file of another kind beside the exports - is refused whole.
class DroppedExports final
{
public:
    DroppedExports() = delete;

    // The local paths of the dragged files in the order of the drag, or an
    // empty list when the drag is to be refused.
    static QStringList paths(const QMimeData* mime_data);
};
