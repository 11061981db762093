/*
 * Keeps uploads in a map under random handles, guarded by one mutex. Storing and finding first
 * drop what has expired at the given time, so no timer is needed. An upload is found again only
 * with the token of the caller that stored it.
 */
#include "UploadCache.h"

#include "SessionCrypto.h"

namespace moorcell {

std::string UploadCache::put(const Caller &caller, const FileUpload &upload, const Poco::Timestamp &now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    auto oldest = m_entries.end();
    std::size_t owned = 0;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second.ownerToken != caller.token)
            continue;
        ++owned;
        if (oldest == m_entries.end() || it->second.expires < oldest->second.expires)
            oldest = it;
    }
    // Making room before the insert holds a session at eight entries; the one expiring first is
    // the oldest.
    if (owned >= perSession && oldest != m_entries.end())
        m_entries.erase(oldest);
    std::string handle;
    do
        handle = SessionCrypto::randomHex(24);
    while (m_entries.count(handle) > 0);
    m_entries[handle] = Entry{upload.file, upload.fileName, caller.token, now + keepFor};
    return handle;
}

std::optional<UploadCache::Entry> UploadCache::find(const Caller &caller, const std::string &handle,
                                                    const Poco::Timestamp &now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    const auto found = m_entries.find(handle);
    if (found == m_entries.end() || !SessionCrypto::equalConstantTime(found->second.ownerToken, caller.token))
        return std::nullopt;
    // The copy shares ownership of the temporary file, so it stays usable if the entry is removed
    // meanwhile.
    return found->second;
}

void UploadCache::remove(const std::string &handle)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(handle);
}

// Takes no lock itself: the caller must already hold the mutex, which is not recursive.
void UploadCache::dropExpired(const Poco::Timestamp &now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.expires <= now)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

} // namespace moorcell
