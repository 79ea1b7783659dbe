// What the desktop service needs from the proxy core. The real one is the
// in-process libcore; tests may substitute their own.
#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>
#include <string>

class CoreApi {
public:
    virtual ~CoreApi() = default;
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
    std::string startCore(const std::string& config) override;
    void stopCore() override;
    std::string getTraffic() override;
    QCoro::Task<qint64> measureOutboundDelay(std::string config) override;
    QCoro::Task<qint64> measureDelay() override;
};
