#include "StagedImport.h"

#include "SessionCrypto.h"
#include "Store.h"

#include <cstring>
#include <iostream>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// Articles taken away per transaction (each may hold megabytes of text that
// secure_delete overwrites).
constexpr int removedPerTransaction = 8;

// Takes away the marked articles of the import (0: of every import).
void removeMarked(Store &store, std::int64_t importId)
{
    for (;;) {
        const bool removed = store.transaction([&](Poco::Data::Session &session) {
            std::vector<Poco::Int64> ids;
            Poco::Int64 id = importId;
            int limit = removedPerTransaction;
            session << "SELECT article_id FROM article_import_rows WHERE ? = 0 OR import_id = ? LIMIT ?", use(id),
                use(id), use(limit), into(ids), now;
            // The trigger articles_delete_import_rows takes the marks along.
            for (Poco::Int64 &articleId : ids)
                session << "DELETE FROM articles WHERE id = ?", use(articleId), now;
            return !ids.empty();
        });
        if (!removed)
            return;
    }
}

// The text the article brings into the store.
std::uint64_t textBytes(const NewArticle &article)
{
    std::uint64_t bytes = article.title.size() + article.content.size() + article.description.size()
                          + article.thumbnail.size() + article.extra.size();
    for (const std::string &keyword : article.keywords)
        bytes += keyword.size();
    return bytes;
}

} // namespace

StagedImport::StagedImport(Store &store, std::int64_t time)
    : m_store(store)
    , m_time(time)
{
    // A random positive mark: imports running at once never share one.
    const std::string bytes = SessionCrypto::randomBytes(sizeof(std::uint64_t));
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    m_id = std::int64_t(value >> 1) | 1;
}

StagedImport::~StagedImport()
{
    if (m_finished || !m_wrote)
        return;
    try {
        removeMarked(m_store, m_id);
    } catch (const std::exception &e) {
        // The next start takes them away.
        std::cerr << "moorcell: cannot take back an unfinished import: " << e.what() << std::endl;
    }
}

void StagedImport::add(NewArticle article)
{
    const std::uint64_t bytes = textBytes(article);
    const bool fits = m_batchRoom.take(bytes);
    if (!fits)
        writeBatch();
    m_batch.push_back(std::move(article));
    ++m_added;
    // One larger than a batch is written alone.
    if (!fits && !m_batchRoom.take(bytes))
        writeBatch();
}

void StagedImport::writeBatch()
{
    if (m_batch.empty())
        return;
    m_wrote = true;
    m_store.transaction([&](Poco::Data::Session &session) {
        Poco::Int64 importId = m_id;
        for (const NewArticle &article : m_batch) {
            Poco::Int64 id = insertArticle(session, article, m_time);
            session << "INSERT INTO article_import_rows (article_id, import_id) VALUES (?, ?)", use(id), use(importId),
                now;
        }
    });
    m_batch.clear();
    m_batchRoom = ReadBudget(batchTextBytes, batchArticles);
}

void StagedImport::finish()
{
    writeBatch();
    if (m_wrote) {
        Poco::Int64 id = m_id;
        m_store.transaction([&](Poco::Data::Session &session) {
            session << "DELETE FROM article_import_rows WHERE import_id = ?", use(id), now;
        });
    }
    m_finished = true;
}

void StagedImport::removeUnfinished(Store &store)
{
    removeMarked(store, 0);
}

} // namespace moorcell
