// Binding to libcore, the proxy core loaded in process. Finds the library next
// to the executable, binds its exports once, converts texts to and from its
// calling convention and runs the delay probes on background workers.
#pragma once

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <stdexcept>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcCore)

// The library or one of its exports cannot be found, or a call was made
// before the function was bound.
class LibcoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open handle of the core library. It is deliberately never closed: the
// library carries a Go runtime, whose threads and signal handlers cannot be
// torn down, so unloading it would crash the process. Dropping the handle
// only forgets it.
class LibcoreHandle {
public:
    LibcoreHandle() = default;
    LibcoreHandle(LibcoreHandle&& other) noexcept : native_(other.native_) {
        other.native_ = nullptr;
    }
    LibcoreHandle& operator=(LibcoreHandle&& other) noexcept {
        native_ = other.native_;
        other.native_ = nullptr;
        return *this;
    }
    LibcoreHandle(const LibcoreHandle&) = delete;
    LibcoreHandle& operator=(const LibcoreHandle&) = delete;
    ~LibcoreHandle() = default;

    // Opens the library at an absolute path, searching nowhere else.
    static LibcoreHandle open(const QString& path);

    // The address of an export; throws LibcoreError when it is missing.
    void* symbol(const char* name) const;

    void* native() const { return native_; }

private:
    explicit LibcoreHandle(void* native) : native_(native) {}
    void* native_ = nullptr;
};

// What one background probe measures.
struct PingRequest {
    std::string config;     // single-server configuration; unused for the running core
    std::string url;        // the delay test address
    bool viaRunningCore{};  // MeasureDelay through the running core instead
};

// Class-wide binding to the library. init() may run on any thread (the
// window loads the library on a worker: starting the Go runtime takes a
// while); the other calls except the probes are made on the UI thread once
// init() has returned, and block it for the duration of the native call.
class LibcoreFfi {
public:
    LibcoreFfi() = delete;

    // Loads the library and binds its exports; does nothing the second time.
    // Safe from several threads at once (one of them loads). Throws
    // LibcoreError for a missing file or export; the exports bound before
    // the failure stay bound.
    static void init();
    static bool isInitialized();

    // Opens the library by the path rule (used by the probe workers, which
    // share no bindings with the UI thread).
    static LibcoreHandle loadLib();

    // The library's path: the running executable's own directory.
    static QString libraryPath();

    static void initEnv(const QString& directory);
    static void setMemoryLimit();
    // Starts the core; returns the error text, empty on success.
    static QString startCore(const QString& config);
    static void stopCore();
    // "download,upload" in bytes, as the library reports it.
    static QString getTraffic();
    static QString version();
    // What version() answers for the library this program was built with,
    // known without loading it; empty when the build could not read it.
    static QString builtVersion();

    // Delay through a temporary core built from a single-server configuration,
    // in the library's units; zero or negative when the probe failed.
    static QCoro::Task<qint64> measureOutboundDelayAsync(QString config);
    // Delay through the running core.
    static QCoro::Task<qint64> measureDelayAsync();

    // The body of one probe, run on a worker thread.
    static qint64 pingInWorker(const PingRequest& request);

    // Tests run from a directory of their own; this replaces the executable's
    // directory in the path rule. An empty text restores the rule.
    static void setLibraryDirectoryForTests(const QString& directory);
};
