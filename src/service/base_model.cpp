/*
 * Gates the changed signal behind the disposed flag: dispose sets it and cuts the listeners off,
 * later notifications are only logged, and a change time of zero means that no change was marked.
 */
#include "service/base_model.h"

#include <QDateTime>

#include "service/log.h"

void BaseModel::notifyListeners() {
    qCDebug(lcService) << "view model notifyListeners";
    if (!disposed_) Q_EMIT changed();
}

void BaseModel::dispose() {
    disposed_ = true;
    qCDebug(lcService) << "view model dispose";
    disconnect(this, &BaseModel::changed, nullptr, nullptr);
}

void StateModel::doTimeServerChange() {
    timeServerChange_ = QDateTime::currentMSecsSinceEpoch();
    notifyListeners();
}

void StateModel::listenServerChanged(const std::function<void(qint64)>& callback) const {
    if (timeServerChange_ != 0 && callback) callback(timeServerChange_);
}
