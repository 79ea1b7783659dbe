// The screen a service call was started from. Results that arrive after the
// screen was closed are dropped; a screen inside the dashboard also carries
// the home screen's state model.
#pragma once

#include <QObject>
#include <QPointer>

#include "service/base_model.h"

struct ScreenContext {
    QPointer<QObject> screen;
    QPointer<StateModel> stateModel;

    bool isShown() const { return !screen.isNull(); }
};
