/*
 * Forwards SQLite's file operations to the previous default VFS and can refuse writes on demand.
 * openFile pairs each file SQLite opens with a real one, and the shared method table passes calls
 * on to it; writeThrough alone consults the full flag. The state is global to the process, so the
 * switch affects every file opened through the layer. Connections opened before install keep the
 * real layer and are not affected.
 */
#include "DiskFaults.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace moorcell::DiskFaults {

namespace {

// Atomic, so that one thread may flip the switch while connections write on others.
std::atomic<bool> g_full = false;
std::atomic<std::int64_t> g_refused = 0;
sqlite3_vfs *g_real = nullptr;
// SQLite keeps pointers to this and to the method table, so both need static storage.
sqlite3_vfs g_layer = {};
sqlite3_io_methods g_methods = {};

// What the layer hands SQLite as a file: the real file follows it in memory.
struct LayerFile
{
    // Must stay the first member: SQLite passes a sqlite3_file pointer, and the casts here treat
    // the same address as a LayerFile.
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<LayerFile *>(file)->real;
}

int writeThrough(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    // Checked before forwarding, so a refused write leaves the real file untouched. The flag is
    // read on each write, so clearing it lets the next one through.
    if (g_full) {
        ++g_refused;
        return SQLITE_FULL;
    }
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

void fillMethods()
{
    sqlite3_io_methods &m = g_methods;
    // Version 3 tells SQLite that the shared-memory calls and xFetch/xUnfetch exist, so both
    // groups must be filled in below.
    m.iVersion = 3;
    m.xClose = [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); };
    m.xRead = [](sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    };
    m.xWrite = &writeThrough;
    m.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
    m.xSync = [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
    m.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); };
    m.xLock = [](sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); };
    m.xUnlock = [](sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); };
    m.xCheckReservedLock = [](sqlite3_file *f, int *out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    m.xFileControl = [](sqlite3_file *f, int op, void *arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    m.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
    m.xShmMap = [](sqlite3_file *f, int page, int size, int extend, void volatile **out) {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    };
    m.xShmLock = [](sqlite3_file *f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); };
    m.xShmUnmap = [](sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); };
    m.xFetch = [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    };
    m.xUnfetch = [](sqlite3_file *f, sqlite3_int64 offset, void *page) {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
    };
}

int openFile(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *layer = reinterpret_cast<LayerFile *>(file);
    // The real file starts right behind the LayerFile, in the space that szOsFile reserves. With
    // 8-byte pointers LayerFile takes 16 bytes, so the real file begins at offset 16.
    layer->real = reinterpret_cast<sqlite3_file *>(layer + 1);
    const int result = g_real->xOpen(g_real, name, layer->real, flags, outFlags);
    // SQLite calls xClose after a failed open if pMethods is set. Copying the real file's null or
    // non-null state makes that close happen exactly when the real file needs it.
    layer->base.pMethods = layer->real->pMethods ? &g_methods : nullptr;
    return result;
}

// Every other call goes to the real layer as it is.
void fillLayer()
{
    sqlite3_vfs &v = g_layer;
    v.iVersion = 3;
    // SQLite allocates this many bytes per file; without the real layer's share, its xOpen would
    // write past the end.
    v.szOsFile = int(sizeof(LayerFile)) + g_real->szOsFile;
    v.mxPathname = g_real->mxPathname;
    v.zName = "moorcell-disk-faults";
    v.xOpen = &openFile;
    // The forwards pass g_real instead of the layer's own pointer, because a VFS may reach its
    // private data through that argument.
    v.xDelete = [](sqlite3_vfs *, const char *name, int sync) { return g_real->xDelete(g_real, name, sync); };
    v.xAccess = [](sqlite3_vfs *, const char *name, int flags, int *out) {
        return g_real->xAccess(g_real, name, flags, out);
    };
    v.xFullPathname = [](sqlite3_vfs *, const char *name, int size, char *out) {
        return g_real->xFullPathname(g_real, name, size, out);
    };
    v.xDlOpen = [](sqlite3_vfs *, const char *name) { return g_real->xDlOpen(g_real, name); };
    v.xDlError = [](sqlite3_vfs *, int size, char *out) { g_real->xDlError(g_real, size, out); };
    v.xDlSym = [](sqlite3_vfs *, void *handle, const char *symbol) { return g_real->xDlSym(g_real, handle, symbol); };
    v.xDlClose = [](sqlite3_vfs *, void *handle) { g_real->xDlClose(g_real, handle); };
    v.xRandomness = [](sqlite3_vfs *, int size, char *out) { return g_real->xRandomness(g_real, size, out); };
    v.xSleep = [](sqlite3_vfs *, int micros) { return g_real->xSleep(g_real, micros); };
    v.xCurrentTime = [](sqlite3_vfs *, double *out) { return g_real->xCurrentTime(g_real, out); };
    v.xGetLastError = [](sqlite3_vfs *, int size, char *out) { return g_real->xGetLastError(g_real, size, out); };
    v.xCurrentTimeInt64 = [](sqlite3_vfs *, sqlite3_int64 *out) { return g_real->xCurrentTimeInt64(g_real, out); };
    v.xSetSystemCall = [](sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call) {
        return g_real->xSetSystemCall(g_real, name, call);
    };
    v.xGetSystemCall = [](sqlite3_vfs *, const char *name) { return g_real->xGetSystemCall(g_real, name); };
    v.xNextSystemCall = [](sqlite3_vfs *, const char *name) { return g_real->xNextSystemCall(g_real, name); };
}

std::once_flag g_installed;
std::atomic<bool> g_ready = false;

} // namespace

void install()
{
    // Runs once, and later calls do nothing. This holds after an early return too: a first attempt
    // that found no suitable layer is not repeated.
    std::call_once(g_installed, [] {
        sqlite3_initialize();
        // Looked up before registering. Afterwards the default would be this layer itself, and
        // each forward would call itself without end.
        g_real = sqlite3_vfs_find(nullptr);
        if (!g_real || g_real->iVersion < 3)
            return;
        fillMethods();
        fillLayer();
        // Registered only when both tables are complete, as SQLite may use them from then on. The
        // 1 makes the layer the default; if registration fails, isInstalled stays false.
        g_ready = sqlite3_vfs_register(&g_layer, 1) == SQLITE_OK;
    });
}

bool isInstalled()
{
    return g_ready;
}

void setFull(bool full)
{
    // Also reaches files already open through the layer, from their next write on.
    g_full = full;
}

bool isFull()
{
    return g_full;
}

std::int64_t refusedWrites()
{
    // Keeps growing across switches; a test compares readings from before and after, as setFull
    // does not reset it.
    return g_refused;
}

} // namespace moorcell::DiskFaults
