#pragma once

#include <cstddef>
#include <QtGlobal>

// The bytes of one JSON text in one writable mapping of their own, so that
// parts of it can be filled by several threads and each part handed back to
// the system as soon as it has been parsed: a text of hundreds of megabytes
// then never sits in memory whole beside the tree it becomes.
class ExportText final
{
public:
    // `spare` more bytes are mapped behind the text, for a caller that
    // stages data there (see ZipArchive::inflate_member()) and gives them
    // back with release_spare(). Throws std::bad_alloc when the mapping
    // cannot be made.
    explicit ExportText(std::size_t size, std::size_t spare = 0);
    ~ExportText();
    Q_DISABLE_COPY_MOVE(ExportText)

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // The text's bytes and the spare ones behind them.
    std::size_t capacity() const { return m_size + m_spare; }
    // The whole pages behind the text go back to the system; no byte of the
    // text changes.
    void release_spare();

    // Makes every page resident, with up to `threads` threads side by side,
    // each over its own share. A single writer meets each fresh page as a
    // fault of its own and waits for the system to clear it: an inflater
    // writes a text into resident pages in about half the time.
    void make_resident(int threads);

    // The bytes from `begin` to `end` are no longer read: the memory of the
    // whole pages among them goes back to the system (they would read as
    // zeros), of those that hold any of the bytes from `from` to `to` (the
    // others the caller has given back before). Safe on several threads at
    // once.
    void release(std::size_t begin, std::size_t end, std::size_t from, std::size_t to);

private:
    char* m_data = nullptr;
    std::size_t m_size;
    std::size_t m_spare;
    std::size_t m_mapped;
};
