#pragma once

#include "ArticleStore.h"
#include "ReadBudget.h"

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
    // What a batch holds at most; an article larger than that is written alone.
    static constexpr std::uint64_t batchTextBytes = std::uint64_t(8) << 20;
    static constexpr std::uint64_t batchArticles = 200;

    StagedImport(Store &store, std::int64_t time);
    // Takes the articles away unless the import finished.
    ~StagedImport();

    StagedImport(const StagedImport &) = delete;
    StagedImport &operator=(const StagedImport &) = delete;

    // Holds the article for the batch being gathered; writes the batch (its
    // articles marked, in one transaction) once the article does not fit.
    void add(NewArticle article);
    // Articles added (written, held, or tried).
    std::size_t added() const { return m_added; }
    // Writes the batch held and keeps every article of the import.
    void finish();

    // Takes away the articles of every import that did not finish.
    static void removeUnfinished(Store &store);

private:
    // Writes the batch held, marked, in one transaction.
    void writeBatch();

    Store &m_store;
    std::int64_t m_time;
    std::int64_t m_id;
    std::vector<NewArticle> m_batch;
    ReadBudget m_batchRoom{batchTextBytes, batchArticles};
    std::size_t m_added = 0;
    // Some batch was written (or tried).
    bool m_wrote = false;
    bool m_finished = false;
};

} // namespace moorcell
