// A model that tells its listeners when it changed; once disposed it stays
// silent. Screens and the window bind to its `changed` signal.
#pragma once

#include <QObject>

#include <functional>

class BaseModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool disposed READ disposed NOTIFY changed)

public:
    using QObject::QObject;

    bool disposed() const { return disposed_; }

    Q_INVOKABLE void notifyListeners();
    Q_INVOKABLE virtual void dispose();

Q_SIGNALS:
    void changed();

private:
    bool disposed_ = false;
};

// The home screen's model: when the server list last changed. One lives as
// long as the dashboard route; a new one starts at 0.
class StateModel : public BaseModel {
    Q_OBJECT
    Q_PROPERTY(qint64 timeServerChange READ timeServerChange NOTIFY changed)

public:
    using BaseModel::BaseModel;

    qint64 timeServerChange() const { return timeServerChange_; }
    // Marks the stored server list as changed now (ms since the epoch).
    Q_INVOKABLE void doTimeServerChange();
    // Calls `callback` with that time when the list changed since this model
    // was created; does nothing otherwise.
    void listenServerChanged(const std::function<void(qint64)>& callback) const;

private:
    qint64 timeServerChange_ = 0;
};
