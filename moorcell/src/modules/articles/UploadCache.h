#pragma once

#include "ApiRequest.h"
#include "Caller.h"

#include <Poco/Timestamp.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace moorcell {

// Files uploaded for a later request ("file.upload"): each kept under a
// random handle that only the session that uploaded it can use, until it
// expires or is dropped. The content stays in the upload's temporary file,
// which goes with the last reference to it. Never a path: requests name a
// file only by a handle this cache issued.
class UploadCache
{
public:
    struct Entry
    {
        std::shared_ptr<const TempFile> file;
        std::string fileName;
        std::string ownerToken;
        Poco::Timestamp expires;
    };

    static constexpr Poco::Timestamp::TimeDiff keepFor = Poco::Timestamp::TimeDiff(3600) * 1000000;
    // Uploads one session keeps at once; a further one replaces its oldest.
    static constexpr std::size_t perSession = 8;

    // Keeps the upload for the caller; gives its handle (48 hexadecimal
    // characters).
    std::string put(const Caller &caller, const FileUpload &upload, const Poco::Timestamp &now);
    // The caller's upload under the handle, when it is still kept.
    std::optional<Entry> find(const Caller &caller, const std::string &handle, const Poco::Timestamp &now);
    void remove(const std::string &handle);

private:
    void dropExpired(const Poco::Timestamp &now);

    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

} // namespace moorcell
