/*
 * Stores package content under its MD5, first as a file and then as a record. The bytes go to a
 * temporary file, are synced and renamed to the final name, and only then is the row written, so a
 * failed write leaves no new record. The digest names the file and is the conflict key of the row,
 * so adding the same content again replaces the file and updates the one record.
 */
#include "LocalPacks.h"

#include "ApiError.h"
#include "DataDirLock.h"
#include "FileBytes.h"
#include "PackFiles.h"
#include "SessionCrypto.h"
#include "Store.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moorcell {

namespace LocalPacks {

using namespace Poco::Data::Keywords;

std::string add(Store &store, const std::string &dataDir, const Pack &pack, const std::string &content)
{
    Poco::MD5Engine engine;
    engine.update(content);
    const std::string md5 = Poco::DigestEngine::digestToHex(engine.digest());

    const std::string folder = PackFiles::packsDir(dataDir);
    makePrivateFolder(folder);
    // The temporary file sits in the packs folder because a rename is atomic only within one file
    // system; the random suffix keeps parallel adds apart.
    const std::string incoming = folder + ".incoming-" + SessionCrypto::randomHex(8);
    const int fd = ::open(incoming.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw writeFailure(errno, 500, "站包保存失败");
    bool written = FileBytes::writeAll(fd, content) && ::fsync(fd) == 0;
    // errno is saved before close, which may overwrite it.
    int failure = written ? 0 : errno;
    ::close(fd);
    const std::string target = PackFiles::localPack(dataDir, md5);
    if (written && std::rename(incoming.c_str(), target.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (!written) {
        ::unlink(incoming.c_str());
        throw writeFailure(failure, 500, "站包保存失败");
    }

    store.transaction([&](Poco::Data::Session &session) {
        // use() keeps references, so the values live in named locals until the statement has run.
        std::string md5Text = md5;
        std::string name = pack.name;
        std::string fileName = pack.fileName;
        Poco::Int64 size = Poco::Int64(content.size());
        Poco::Int64 created = pack.createTime;
        std::string version = pack.version;
        std::string description = pack.description;
        std::string image = pack.image;
        std::string depName = pack.depName;
        std::string depSite = pack.depSite;
        std::string base = pack.base;
        // For an md5 already recorded, file_name, size and create_time keep their first values;
        // the other fields are overwritten.
        session << "INSERT INTO app_packs (md5, name, file_name, size, create_time, version, description, image, "
                   "dep_name, dep_site, base) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT(md5) DO UPDATE SET name = excluded.name, version = excluded.version, "
                   "description = excluded.description, image = excluded.image, dep_name = excluded.dep_name, "
                   "dep_site = excluded.dep_site, base = excluded.base",
            use(md5Text), use(name), use(fileName), use(size), use(created), use(version), use(description),
            use(image), use(depName), use(depSite), use(base), now;
    });
    return md5;
}

} // namespace LocalPacks

} // namespace moorcell
