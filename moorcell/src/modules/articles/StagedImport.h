#pragma once

#include "ArticleStore.h"

#include <cstdint>
#include <vector>

namespace moorcell {

class Store;

// An import of many articles, written in batches of a short transaction each
// so that the store is never held for long, and kept all or nothing: until
// the import finishes, its articles are marked (article_import_rows, with a
// random id of the import). An import that does not finish takes its
// articles away again, a few per transaction; the start of the service takes
// away those of an import that a stop cut short.
class StagedImport
{
public:
    StagedImport(Store &store, std::int64_t time);
    // Takes the articles away unless the import finished.
    ~StagedImport();

    StagedImport(const StagedImport &) = delete;
    StagedImport &operator=(const StagedImport &) = delete;

    // Writes the articles, marked, in one transaction.
    void write(const std::vector<NewArticle> &articles);
    // Articles handed to write (written, or tried).
    std::size_t written() const { return m_written; }
    // Keeps every article written.
    void finish();

    // Takes away the articles of every import that did not finish.
    static void removeUnfinished(Store &store);

private:
    Store &m_store;
    std::int64_t m_time;
    std::int64_t m_id;
    std::size_t m_written = 0;
    bool m_finished = false;
};

} // namespace moorcell
