#include "core/libcore_ffi.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

#include "libcore.h"
#include "store/deployment.h"

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#include <QDir>
#include <cstring>
#include <string>
#else
#include <dlfcn.h>
#include <cstdlib>
#endif

Q_LOGGING_CATEGORY(lcCore, "orvel.core")

namespace {

// ---- platform: where the library lives, how it is opened, and which allocator
// the texts crossing the boundary use

#ifdef _WIN32
constexpr const char* kLibraryName = "libcore.dll";

std::filesystem::path executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) throw LibcoreError("cannot find the running executable");
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::canonical(std::filesystem::path(buffer));
}

void* openLibrary(const QString& path, std::string& error) {
    const QString native = QDir::toNativeSeparators(path);
    HMODULE module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(native.utf16()), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void releaseText(char* text) {
    CoTaskMemFree(text);
}

// Argument texts live in COM task memory for the duration of one call.
struct ArgumentText {
    explicit ArgumentText(const QByteArray& utf8)
        : data(static_cast<char*>(CoTaskMemAlloc(size_t(utf8.size()) + 1))) {
        if (!data) throw std::bad_alloc();
        std::memcpy(data, utf8.constData(), size_t(utf8.size()) + 1);
    }
    ~ArgumentText() { CoTaskMemFree(data); }
    ArgumentText(const ArgumentText&) = delete;
    ArgumentText& operator=(const ArgumentText&) = delete;
    char* get() const { return data; }
    char* data;
};
#else
constexpr const char* kLibraryName = "libcore.so";

std::filesystem::path executablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw LibcoreError("cannot find the running executable: " + error.message());
    return path;
}

void* openLibrary(const QString& path, std::string& error) {
    // An absolute path: the dynamic loader searches nowhere else.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = dlerror();
    return handle;
}

void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void releaseText(char* text) {
    std::free(text);
}

// Argument texts only need to outlive the call; the byte array owns them.
struct ArgumentText {
    explicit ArgumentText(QByteArray utf8) : bytes(std::move(utf8)) {}
    char* get() { return bytes.data(); }
    QByteArray bytes;
};
#endif

// ---- texts returned by the library: copied, then released exactly once

class ReturnedText {
public:
    explicit ReturnedText(char* text) : text_(text) {}
    ~ReturnedText() {
        if (text_) releaseText(text_);
    }
    ReturnedText(const ReturnedText&) = delete;
    ReturnedText& operator=(const ReturnedText&) = delete;
    QString toString() const { return text_ ? QString::fromUtf8(text_) : QString(); }

private:
    char* text_;
};

// The exports as libcore.h declares them; the library is never linked, only
// opened, so the header serves as the one statement of the types.
using InitEnvFn = decltype(&InitEnv);
using SetMemoryLimitFn = decltype(&SetMemoryLimit);
using StartCoreFn = decltype(&StartCore);
using StopCoreFn = decltype(&StopCore);
using GetTrafficFn = decltype(&GetTraffic);
using MeasureDelayFn = decltype(&MeasureDelay);
using MeasureOutboundDelayFn = decltype(&MeasureOutboundDelay);
using LibVersionFn = decltype(&LibVersion);

// Class-wide state of the binding. It is written once, under the load
// mutex, by whichever thread loads the library first (a worker, so the
// interface does not wait for the Go runtime to start); `initialized` is set
// last and read without the lock, and publishes the pointers with it. The
// probe workers open the library on their own.
struct Bindings {
    LibcoreHandle library;
    StartCoreFn startCore = nullptr;
    StopCoreFn stopCore = nullptr;
    GetTrafficFn getTraffic = nullptr;
    SetMemoryLimitFn setMemoryLimit = nullptr;
    InitEnvFn initEnv = nullptr;
    LibVersionFn libVersion = nullptr;
    std::atomic<bool> initialized{false};
};

Bindings& bindings() {
    static Bindings state;
    return state;
}

std::mutex gLoadMutex;
std::mutex gDirectoryMutex;
QString gDirectoryOverride;

template <typename Fn>
Fn bind(const LibcoreHandle& library, const char* name) {
    return reinterpret_cast<Fn>(library.symbol(name));
}

template <typename Fn>
Fn require(Fn fn, const char* name) {
    if (!fn) throw LibcoreError(std::string("libcore is not loaded: ") + name + " is not bound");
    return fn;
}

// Lives as long as the process.
QThreadPool* newPool(int workers) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(workers);
    return pool;
}

QThreadPool& probePool() {
    // The server list measures at most eight servers at a time.
    static QThreadPool* pool = newPool(8);
    return *pool;
}

// The running connection's check has workers of its own: it never waits
// behind eight server probes of up to ten seconds each.
QThreadPool& runningCheckPool() {
    static QThreadPool* pool = newPool(2);
    return *pool;
}

struct PingOutcome {
    qint64 delay = 0;
    std::exception_ptr error;
};

std::string probeUrl() {
    return Deployment::current()->probeUrl;
}

// Starts one probe on the pool. Kept apart from the coroutine below: the
// request is moved into the worker here, outside any coroutine frame.
QFuture<PingOutcome> startProbe(const QString& config, bool viaRunningCore) {
    PingRequest request{config.toStdString(), std::string(), viaRunningCore};
    try {
        request.url = probeUrl();
    } catch (...) {
        return QtFuture::makeReadyFuture(PingOutcome{0, std::current_exception()});
    }
    QThreadPool* pool = viaRunningCore ? &runningCheckPool() : &probePool();
    return QtConcurrent::run(pool, [request = std::move(request)] {
        PingOutcome outcome;
        try {
            outcome.delay = LibcoreFfi::pingInWorker(request);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

QCoro::Task<qint64> finishProbe(QFuture<PingOutcome> future) {
    const PingOutcome outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return outcome.delay;
}

}  // namespace

// ---- LibcoreHandle

LibcoreHandle LibcoreHandle::open(const QString& path) {
    std::string error;
    void* native = openLibrary(path, error);
    if (!native) {
        throw LibcoreError("cannot load " + QFile::encodeName(path).toStdString() + ": " + error);
    }
    return LibcoreHandle(native);
}

void* LibcoreHandle::symbol(const char* name) const {
    void* address = native_ ? findSymbol(native_, name) : nullptr;
    if (!address) throw LibcoreError(std::string("libcore has no export ") + name);
    return address;
}

// ---- LibcoreFfi

QString LibcoreFfi::libraryPath() {
    QString directory;
    {
        std::lock_guard lock(gDirectoryMutex);
        directory = gDirectoryOverride;
    }
    if (directory.isEmpty()) {
        directory = QString::fromStdU16String(executablePath().parent_path().u16string());
#ifndef Q_OS_WIN
        // Installed, the programs are in /usr/bin and the core in
        // /usr/lib/orvelvpn; a build tree has it beside them.
        const QString installed = directory + QStringLiteral("/../lib/orvelvpn");
        if (!QFile::exists(directory + QLatin1Char('/') + QLatin1String(kLibraryName)) &&
            QFile::exists(installed + QLatin1Char('/') + QLatin1String(kLibraryName))) {
            directory = QDir::cleanPath(installed);
        }
#endif
    }
    return directory + QLatin1Char('/') + QLatin1String(kLibraryName);
}

void LibcoreFfi::setLibraryDirectoryForTests(const QString& directory) {
    std::lock_guard lock(gDirectoryMutex);
    gDirectoryOverride = directory;
}

LibcoreHandle LibcoreFfi::loadLib() {
    return LibcoreHandle::open(libraryPath());
}

void LibcoreFfi::init() {
    Bindings& b = bindings();
    if (b.initialized.load(std::memory_order_acquire)) return;
    std::lock_guard lock(gLoadMutex);
    if (b.initialized.load(std::memory_order_relaxed)) return;
    b.library = loadLib();
    b.startCore = bind<StartCoreFn>(b.library, "StartCore");
    b.stopCore = bind<StopCoreFn>(b.library, "StopCore");
    b.getTraffic = bind<GetTrafficFn>(b.library, "GetTraffic");
    // The probes bind these afresh in their workers; only check they exist.
    b.library.symbol("MeasureOutboundDelay");
    b.library.symbol("MeasureDelay");
    b.setMemoryLimit = bind<SetMemoryLimitFn>(b.library, "SetMemoryLimit");
    b.initEnv = bind<InitEnvFn>(b.library, "InitEnv");
    b.libVersion = bind<LibVersionFn>(b.library, "LibVersion");
    b.initialized.store(true, std::memory_order_release);
    qCDebug(lcCore) << "libcore loaded from" << libraryPath();
}

bool LibcoreFfi::isInitialized() {
    return bindings().initialized.load(std::memory_order_acquire);
}

void LibcoreFfi::initEnv(const QString& directory) {
    auto fn = require(bindings().initEnv, "InitEnv");
    ArgumentText dir(directory.toUtf8());
    ArgumentText empty(QByteArray(""));
    fn(dir.get(), empty.get());
}

void LibcoreFfi::setMemoryLimit() {
    require(bindings().setMemoryLimit, "SetMemoryLimit")();
}

QString LibcoreFfi::startCore(const QString& config) {
    auto fn = require(bindings().startCore, "StartCore");
    ArgumentText text(config.toUtf8());
    // The result is released before the argument (declared after it).
    const ReturnedText result(fn(text.get()));
    return result.toString();
}

void LibcoreFfi::stopCore() {
    const ReturnedText note(require(bindings().stopCore, "StopCore")());
}

QString LibcoreFfi::getTraffic() {
    return ReturnedText(require(bindings().getTraffic, "GetTraffic")()).toString();
}

QString LibcoreFfi::version() {
    return ReturnedText(require(bindings().libVersion, "LibVersion")()).toString();
}

QString LibcoreFfi::builtVersion() {
#ifdef ORVEL_LIBCORE_VERSION
    return QStringLiteral(ORVEL_LIBCORE_VERSION);
#else
    return {};
#endif
}

qint64 LibcoreFfi::pingInWorker(const PingRequest& request) {
    const LibcoreHandle library = loadLib();
    ArgumentText url(QByteArray::fromStdString(request.url));
    if (request.viaRunningCore) {
        const auto measure = bind<MeasureDelayFn>(library, "MeasureDelay");
        return qint64(measure(url.get()));
    }
    const auto measure = bind<MeasureOutboundDelayFn>(library, "MeasureOutboundDelay");
    ArgumentText config(QByteArray::fromStdString(request.config));
    return qint64(measure(config.get(), url.get()));
}

QCoro::Task<qint64> LibcoreFfi::measureOutboundDelayAsync(QString config) {
    return finishProbe(startProbe(config, false));
}

QCoro::Task<qint64> LibcoreFfi::measureDelayAsync() {
    return finishProbe(startProbe(QString(), true));
}
