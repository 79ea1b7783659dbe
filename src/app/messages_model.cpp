#include "app/messages_model.h"

#include "app/app_model.h"
#include "app/app_services.h"

MessagesModel::MessagesModel(AppModel* model, QObject* parent) : QObject(parent) {
    // AppModel loads the new locale's messages before it notifies.
    connect(model, &AppModel::changed, this, &MessagesModel::changed);
}

MessagesModel* MessagesModel::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).messages());
}
