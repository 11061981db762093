// Site programs, the online package catalogue and the packages kept on this
// machine: "app.basic.search", "app.agent.cate.search", "app.agent.search",
// "app.pack.search", "app.pack.add", "app.pack.delete" and "app.pack.path.get".
// Sites exported as packages ("web.export") join the local packages through
// LocalPacks.
//
// A local package is identified by the MD5 of its content; moorcell keeps its
// own copy as <data dir>/packs/<md5>.zmo.gz, so the operator's file may move
// or vanish afterwards. The path sent to "app.pack.add" is only ever opened
// for reading, as a regular file. A site program or catalogue package is
// fetched into the data folder the first time the install page asks for its
// path (PackFiles).

#include "AdminRights.h"
#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "DataDirLock.h"
#include "JsonReply.h"
#include "LocalFile.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "PackFiles.h"
#include "RequestLists.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DeflatingStream.h>
#include <Poco/DigestEngine.h>
#include <Poco/LocalDateTime.h>
#include <Poco/MD5Engine.h>
#include <Poco/String.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr const char *packMarker = PackFiles::marker;
constexpr std::int64_t maxPackSize = std::int64_t(512) * 1024 * 1024;

// The fields a site program and a catalogue package share, read from the
// columns name, base, version, md5, image, description, dep_name, dep_site
// that start at column first, set in the order the application reads them.
void setProgramFields(Poco::JSON::Object &record, const Poco::Data::RecordSet &rows, std::size_t row,
                      std::size_t first)
{
    record.set("name", textAt(rows, first, row));
    record.set("image", textAt(rows, first + 4, row));
    record.set("version", textAt(rows, first + 2, row));
    record.set("md5", textAt(rows, first + 3, row));
    record.set("base", textAt(rows, first + 1, row));
    record.set("desc", textAt(rows, first + 5, row));
    record.set("dep_name", textAt(rows, first + 6, row));
    record.set("dep_site", textAt(rows, first + 7, row));
}

// A package holds at least one byte and at most maxPackSize. Checked on the
// file's stated size and again on what was read, since the file may change
// while it is copied.
void requirePackSize(std::int64_t size)
{
    if (size <= 0)
        throw ApiError(failureCode, "站包文件为空");
    if (size > maxPackSize)
        throw ApiError(failureCode, "站包文件过大（最大 512 MB）");
}

constexpr std::int64_t defaultPageSize = 50;
constexpr const char *packColumns =
    "id, md5, name, file_name, size, create_time, version, description, image, dep_name, dep_site, base";

std::string dateTimeText(std::int64_t unixSeconds)
{
    const Poco::LocalDateTime local(Poco::Timestamp::fromEpochTime(std::time_t(unixSeconds)));
    return Poco::DateTimeFormatter::format(local, "%Y-%m-%d %H:%M:%S");
}

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Removes a file when it goes out of scope, unless released.
struct TemporaryFile
{
    std::string path;
    ~TemporaryFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// Writes all of data; false when the file takes no more.
bool writeAll(int fd, const char *data, std::size_t size)
{
    for (std::size_t written = 0; written < size;) {
        const ssize_t put = ::write(fd, data + written, size - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        written += std::size_t(put);
    }
    return true;
}

class PackageMethods
{
public:
    explicit PackageMethods(ServiceContext &context)
        : m_context(context)
        , m_dataDir(context.options().dataDir)
        , m_packsDir(PackFiles::packsDir(m_dataDir))
    {
    }

    Poco::JSON::Object::Ptr basicSearch(ApiRequest &)
    {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        m_context.store().withSession([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT id, name, base, version, md5, image, description, dep_name, dep_site FROM app_basic"
                      " ORDER BY sort, id";
            select.execute();
            Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr record = JsonReply::object();
                record->set("id", Poco::Int64(integerAt(rows, 0, row)));
                setProgramFields(*record, rows, row, 1);
                record->set("is_basic", true);
                record->set("is_agent", false);
                list->add(record);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("app_list", list);
        return reply;
    }

    Poco::JSON::Object::Ptr categorySearch(ApiRequest &)
    {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        m_context.store().withSession([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT id, name FROM app_categories ORDER BY sort, id";
            select.execute();
            Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr record = JsonReply::object();
                record->set("id", Poco::Int64(integerAt(rows, 0, row)));
                record->set("name", textAt(rows, 1, row));
                list->add(record);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("cate_list", list);
        return reply;
    }

    // One page of the catalogue: "page" (from 1), "page_size", "cid_list"
    // (none = every category). "total" counts the whole filtered catalogue, so
    // the pages 1..ceil(total/page_size) deliver exactly total records.
    // "re_index" is accepted; the catalogue's order is fixed.
    Poco::JSON::Object::Ptr agentSearch(ApiRequest &request)
    {
        std::int64_t page = request.integer("page", 1);
        std::int64_t pageSize = request.integer("page_size", defaultPageSize);
        if (page < 1)
            page = 1;
        if (pageSize < 1)
            pageSize = defaultPageSize;
        const std::vector<std::int64_t> categoryIds = integerValues(request, "cid_list");
        Poco::JSON::Array::Ptr idList = JsonReply::array();
        for (const std::int64_t id : categoryIds)
            idList->add(Poco::Int64(id));
        const std::string idsJson = JsonReply::stringify(idList);
        const Poco::Int64 filtered = categoryIds.empty() ? 0 : 1;
        const std::string where = " WHERE (? = 0 OR cid IN (SELECT value FROM json_each(?)))";

        Poco::JSON::Array::Ptr list = JsonReply::array();
        Poco::Int64 total = 0;
        m_context.store().withSession([&](Poco::Data::Session &session) {
            Poco::Data::Statement count(session);
            count << "SELECT COUNT(*) FROM app_agent" + where;
            count.addBind(bind(filtered));
            count.addBind(bind(idsJson));
            count.addExtract(into(total));
            count.execute();
            if (page - 1 > std::numeric_limits<std::int64_t>::max() / pageSize)
                return;

            Poco::Data::Statement select(session);
            select << "SELECT id, cid, name, base, version, md5, image, description, dep_name, dep_site, preview"
                      " FROM app_agent"
                          + where + " ORDER BY sort, id LIMIT ? OFFSET ?";
            select.addBind(bind(filtered));
            select.addBind(bind(idsJson));
            select.addBind(bind(Poco::Int64(pageSize)));
            select.addBind(bind(Poco::Int64((page - 1) * pageSize)));
            select.execute();
            Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr record = JsonReply::object();
                record->set("id", Poco::Int64(integerAt(rows, 0, row)));
                record->set("cid", Poco::Int64(integerAt(rows, 1, row)));
                setProgramFields(*record, rows, row, 2);
                record->set("preview", textAt(rows, 10, row));
                record->set("is_basic", false);
                record->set("is_agent", true);
                list->add(record);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("app_list", list);
        reply->set("total", total);
        return reply;
    }

    Poco::JSON::Object::Ptr packSearch(ApiRequest &)
    {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        m_context.store().withSession([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT " + std::string(packColumns) + " FROM app_packs ORDER BY id DESC";
            select.execute();
            Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row)
                list->add(storedPackRecord(rows, row));
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("app_pack_list", list);
        return reply;
    }

    // "pack_path" (or "path"): the full path of a package file on this machine.
    Poco::JSON::Object::Ptr packAdd(ApiRequest &request)
    {
        requireFirstAdministrator(request);
        const std::string source = request.has("pack_path") ? request.text("pack_path") : request.text("path");
        if (Poco::trim(source).empty())
            throw ApiError(failureCode, "请选择站包文件");
        const auto slash = source.find_last_of("/\\");
        const std::string fileName = slash == std::string::npos ? source : source.substr(slash + 1);
        const auto marker = fileName.find(packMarker);
        if (marker == std::string::npos)
            throw ApiError(failureCode, "站包格式错误");
        if (source.front() != '/')
            throw ApiError(failureCode, "站包路径必须是完整路径");
        std::string name = fileName;
        name.erase(marker, std::string(packMarker).size());
        if (Poco::trim(name).empty())
            name = "未命名站包";

        std::lock_guard lock(m_packsMutex);
        TemporaryFile copy;
        const auto [md5, size] = copyIn(source, copy);

        Poco::JSON::Object::Ptr reply = JsonReply::object();
        const std::int64_t created = m_context.clock().unixSeconds();
        const auto existing = findPack(md5);
        if (existing) {
            reply->set("msg", std::string("站包已存在"));
            reply->set("app_pack", existing);
            return reply;
        }
        const std::string target = packFile(md5);
        if (std::rename(copy.path.c_str(), target.c_str()) != 0)
            throw writeFailure(errno, 500, "站包保存失败");
        copy.path.clear();
        std::int64_t id = 0;
        try {
            id = m_context.store().transaction([&](Poco::Data::Session &session) {
                std::string md5Text = md5;
                std::string nameText = name;
                std::string fileText = fileName;
                Poco::Int64 sizeValue = size;
                Poco::Int64 createdValue = created;
                session << "INSERT INTO app_packs (md5, name, file_name, size, create_time) VALUES (?, ?, ?, ?, ?)",
                    use(md5Text), use(nameText), use(fileText), use(sizeValue), use(createdValue), now;
                Poco::Int64 rowId = 0;
                session << "SELECT last_insert_rowid()", into(rowId), now;
                return std::int64_t(rowId);
            });
        } catch (...) {
            ::unlink(target.c_str());
            throw;
        }
        reply->set("msg", std::string("站包添加成功"));
        reply->set("app_pack", packRecord(id, md5, name, fileName, size, created));
        return reply;
    }

    // Any signed-in user may delete a local package; only adding one is kept
    // for the first administrator.
    Poco::JSON::Object::Ptr packDelete(ApiRequest &request)
    {
        request.signedInCaller();
        std::string md5 = Poco::toLower(Poco::trim(request.text("md5")));
        std::lock_guard lock(m_packsMutex);
        // The file name comes from the stored record, never from the request.
        const std::optional<std::string> stored = m_context.store().transaction(
            [&](Poco::Data::Session &session) -> std::optional<std::string> {
                std::string found;
                Poco::Data::Statement select(session);
                select << "SELECT md5 FROM app_packs WHERE md5 = ?", use(md5), into(found), limit(1);
                if (select.execute() == 0)
                    return std::nullopt;
                session << "DELETE FROM app_packs WHERE md5 = ?", use(found), now;
                return found;
            });
        if (!stored)
            throw ApiError(failureCode, "站包不存在");
        ::unlink(packFile(*stored).c_str());
        return nullptr;
    }

    // "md5" of a site program ("is_basic" true), of a catalogue package
    // ("is_agent" true) or of a local package -> "pack_path", its file in the
    // data folder. A program or catalogue package is fetched on first use.
    Poco::JSON::Object::Ptr packPathGet(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string md5 = Poco::toLower(Poco::trim(request.text("md5")));
        const bool basic = request.flag("is_basic", false);
        const bool agent = request.flag("is_agent", false);
        std::string path;
        if (basic || agent) {
            const auto program = findProgram(basic, md5);
            if (!program)
                throw ApiError(failureCode, "站包不存在");
            path = PackFiles::cataloguePack(m_dataDir, program->md5);
            std::lock_guard lock(m_packsMutex);
            if (!PackFiles::isKeptPack(m_dataDir, path))
                fetch(*program, path);
        } else {
            const auto stored = findPack(md5);
            if (!stored)
                throw ApiError(failureCode, "站包不存在");
            path = packFile(stored->getValue<std::string>("md5"));
            if (!PackFiles::isKeptPack(m_dataDir, path))
                throw ApiError(failureCode, "站包文件不存在，请重新上传。");
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("pack_path", path);
        return reply;
    }

private:
    // A site program or catalogue package as the catalogue describes it.
    struct CataloguePack
    {
        std::string md5;
        std::string name;
        std::string base;
        std::string version;
    };

    std::string packFile(const std::string &md5) const
    {
        return PackFiles::localPack(m_dataDir, md5);
    }

    std::optional<CataloguePack> findProgram(bool basic, const std::string &md5)
    {
        return m_context.store().read([&](Poco::Data::Session &session) -> std::optional<CataloguePack> {
            Poco::Data::Statement select(session);
            select << (basic ? "SELECT md5, name, base, version FROM app_basic WHERE md5 = ?"
                             : "SELECT md5, name, base, version FROM app_agent WHERE md5 = ?");
            select.addBind(bind(md5));
            select.execute();
            Poco::Data::RecordSet rows(select);
            if (rows.rowCount() == 0)
                return std::nullopt;
            return CataloguePack{textAt(rows, 0, 0), textAt(rows, 1, 0), textAt(rows, 2, 0), textAt(rows, 3, 0)};
        });
    }

    // Writes the package file as the download would leave it: a gzip file
    // (here with a short manifest), complete before it appears under path.
    void fetch(const CataloguePack &pack, const std::string &path)
    {
        std::ostringstream compressed;
        {
            Poco::DeflatingOutputStream gzip(compressed, Poco::DeflatingStreamBuf::STREAM_GZIP);
            gzip << "name: " << pack.name << "\nbase: " << pack.base << "\nversion: " << pack.version
                 << "\nmd5: " << pack.md5 << "\n";
            gzip.close();
        }
        const std::string content = compressed.str();
        TemporaryFile copy;
        Descriptor out;
        out.fd = createIncoming(path.substr(0, path.find_last_of('/') + 1), copy);
        if (out.fd < 0)
            throw writeFailure(errno, 500, "站包下载失败");
        if (!writeAll(out.fd, content.data(), content.size()))
            throw writeFailure(errno, 500, "站包下载失败");
        if (::fsync(out.fd) != 0 || std::rename(copy.path.c_str(), path.c_str()) != 0)
            throw writeFailure(errno, 500, "站包下载失败");
        copy.path.clear();
    }

    Poco::JSON::Object::Ptr packRecord(std::int64_t id, const std::string &md5, const std::string &name,
                                       const std::string &fileName, std::int64_t size, std::int64_t created) const
    {
        Poco::JSON::Object::Ptr record = JsonReply::object();
        record->set("id", Poco::Int64(id));
        record->set("name", name);
        record->set("image", std::string());
        record->set("version", std::string());
        record->set("md5", md5);
        record->set("base", std::string());
        record->set("desc", std::string());
        record->set("dep_name", std::string());
        record->set("dep_site", std::string());
        record->set("is_basic", false);
        record->set("is_agent", false);
        record->set("file_name", fileName);
        record->set("path", packFile(md5));
        record->set("size", Poco::Int64(size));
        record->set("create_time", dateTimeText(created));
        return record;
    }

    // A row of packColumns; an exported package also has its version,
    // description, cover, developer and program.
    Poco::JSON::Object::Ptr storedPackRecord(const Poco::Data::RecordSet &rows, std::size_t row) const
    {
        Poco::JSON::Object::Ptr record =
            packRecord(integerAt(rows, 0, row), textAt(rows, 1, row), textAt(rows, 2, row), textAt(rows, 3, row),
                       integerAt(rows, 4, row), integerAt(rows, 5, row));
        record->set("image", textAt(rows, 8, row));
        record->set("version", textAt(rows, 6, row));
        record->set("base", textAt(rows, 11, row));
        record->set("desc", textAt(rows, 7, row));
        record->set("dep_name", textAt(rows, 9, row));
        record->set("dep_site", textAt(rows, 10, row));
        return record;
    }

    Poco::JSON::Object::Ptr findPack(const std::string &md5)
    {
        return m_context.store().withSession([&](Poco::Data::Session &session) -> Poco::JSON::Object::Ptr {
            std::string key = md5;
            Poco::Data::Statement select(session);
            select << "SELECT " + std::string(packColumns) + " FROM app_packs WHERE md5 = ?";
            select.addBind(bind(key));
            select.execute();
            Poco::Data::RecordSet rows(select);
            if (rows.rowCount() == 0)
                return nullptr;
            return storedPackRecord(rows, 0);
        });
    }

    // Opens a new private file in folder (a folder of the packs folder, made
    // when missing) for writing and names it in copy; -1 when it cannot.
    int createIncoming(const std::string &folder, TemporaryFile &copy) const
    {
        makePrivateFolder(folder);
        ::chmod(m_packsDir.c_str(), 0700);
        copy.path = folder + ".incoming-" + SessionCrypto::randomHex(8);
        const int fd = ::open(copy.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            copy.path.clear();
        return fd;
    }

    // Copies the regular file at source into a new file of the packs folder
    // (named in copy) and gives its MD5 and size.
    std::pair<std::string, std::int64_t> copyIn(const std::string &source, TemporaryFile &copy)
    {
        LocalFile in(source, "站包文件");
        requirePackSize(in.size());

        Descriptor out;
        out.fd = createIncoming(m_packsDir, copy);
        if (out.fd < 0)
            throw writeFailure(errno, 500, "站包保存失败");

        Poco::MD5Engine md5;
        std::int64_t size = 0;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = ::read(in.fd(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw ApiError(failureCode, "无法读取站包文件");
            if (got == 0)
                break;
            size += got;
            requirePackSize(size);
            md5.update(buffer.data(), std::size_t(got));
            if (!writeAll(out.fd, buffer.data(), std::size_t(got)))
                throw writeFailure(errno, 500, "站包保存失败");
        }
        requirePackSize(size);
        if (::fsync(out.fd) != 0)
            throw writeFailure(errno, 500, "站包保存失败");
        return {Poco::DigestEngine::digestToHex(md5.digest()), size};
    }

    ServiceContext &m_context;
    std::string m_dataDir;
    std::string m_packsDir; // ends with '/'
    std::mutex m_packsMutex;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<PackageMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("app.basic.search", &PackageMethods::basicSearch);
    bindMethod("app.agent.cate.search", &PackageMethods::categorySearch);
    bindMethod("app.agent.search", &PackageMethods::agentSearch);
    bindMethod("app.pack.search", &PackageMethods::packSearch);
    bindMethod("app.pack.add", &PackageMethods::packAdd);
    bindMethod("app.pack.delete", &PackageMethods::packDelete);
    bindMethod("app.pack.path.get", &PackageMethods::packPathGet);
}

const Module packagesModule("packages", &install);

} // namespace

} // namespace moorcell
