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
    if (m_finished || m_written == 0)
        return;
    try {
        removeMarked(m_store, m_id);
    } catch (const std::exception &e) {
        // The next start takes them away.
        std::cerr << "moorcell: cannot take back an unfinished import: " << e.what() << std::endl;
    }
}

void StagedImport::write(const std::vector<NewArticle> &articles)
{
    if (articles.empty())
        return;
    m_written += articles.size();
    m_store.transaction([&](Poco::Data::Session &session) {
        Poco::Int64 importId = m_id;
        for (const NewArticle &article : articles) {
            Poco::Int64 id = insertArticle(session, article, m_time);
            session << "INSERT INTO article_import_rows (article_id, import_id) VALUES (?, ?)", use(id), use(importId),
                now;
        }
    });
}

void StagedImport::finish()
{
    Poco::Int64 id = m_id;
    m_store.transaction([&](Poco::Data::Session &session) {
        session << "DELETE FROM article_import_rows WHERE import_id = ?", use(id), now;
    });
    m_finished = true;
}

void StagedImport::removeUnfinished(Store &store)
{
    removeMarked(store, 0);
}

} // namespace moorcell
