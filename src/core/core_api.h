// What the desktop service needs from the proxy core. The real one is the
// in-process libcore; tests may substitute their own.
#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <string>

class CoreApi {
public:
    virtual ~CoreApi() = default;
    // Makes the core ready for the calls below; a start awaits it first.
    // Throws when the core cannot be loaded.
    virtual QCoro::Task<void> load() { co_return; }
    // "" when the core runs, else the reason. Throws when the core library is
    // not available.
    virtual std::string startCore(const std::string& config) = 0;
    virtual void stopCore() = 0;
    virtual std::string getTraffic() = 0;
    virtual QCoro::Task<qint64> measureOutboundDelay(std::string config) = 0;
    virtual QCoro::Task<qint64> measureDelay() = 0;
};

// libcore, through LibcoreFfi.
class LibcoreCoreApi : public CoreApi {
public:
    // The library is loaded on first use, off the calling thread.
    QCoro::Task<void> load() override;
    std::string startCore(const std::string& config) override;
    void stopCore() override;
    std::string getTraffic() override;
    QCoro::Task<qint64> measureOutboundDelay(std::string config) override;
    QCoro::Task<qint64> measureDelay() override;
};
