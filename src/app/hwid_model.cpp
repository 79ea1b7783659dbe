#include "app/hwid_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "app/log.h"
#include "platform/device_info.h"
#include "service/toast.h"

HwidModel::HwidModel(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFutureWatcher<QString>::finished, this, [this] {
        const QString id = watcher_.result();
        finished_ = true;
        if (!id.isEmpty()) {
            hardwareId_ = id;
            known_ = true;
        }
        Q_EMIT changed();
    });
    // The identity may run system tools; keep that off the interface thread.
    watcher_.setFuture(QtConcurrent::run([]() -> QString {
        try {
            return Utils::getDeviceID().getMD5ID();
        } catch (const std::exception& e) {
            qCWarning(lcApp) << "no device identity:" << e.what();
            return {};
        }
    }));
}

HwidModel::~HwidModel() {
    watcher_.disconnect(this);
    watcher_.waitForFinished();
}

QString HwidModel::mask(const QString& hardwareId, bool known) {
    if (!known) return QStringLiteral("...");
    if (hardwareId.size() <= 16) return hardwareId;
    return hardwareId.left(8) + QChar(0x2026) + hardwareId.right(6);
}

bool HwidModel::copy() {
    if (!known_) return false;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        app->clipboard()->setText(hardwareId_);
    }
    Utils::showToast(tr("Đã sao chép Device ID"));
    return true;
}
