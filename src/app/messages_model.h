// The localized messages for QML, as the singleton "S": one property per
// message, re-read whenever the application's language changes.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "i18n/l10n.h"

class AppModel;
class QQmlEngine;
class QJSEngine;

class MessagesModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(S)
    QML_SINGLETON
    Q_PROPERTY(QString noServer READ noServer NOTIFY changed)
    Q_PROPERTY(QString updateServerSuccess READ updateServerSuccess NOTIFY changed)
    Q_PROPERTY(QString updateServerFailed READ updateServerFailed NOTIFY changed)
    Q_PROPERTY(QString gettingServer READ gettingServer NOTIFY changed)
    Q_PROPERTY(QString buySubsWeb READ buySubsWeb NOTIFY changed)
    Q_PROPERTY(QString connected READ connected NOTIFY changed)
    Q_PROPERTY(QString loginFailed READ loginFailed NOTIFY changed)
    Q_PROPERTY(QString loginSuccess READ loginSuccess NOTIFY changed)
    Q_PROPERTY(QString requiredPass READ requiredPass NOTIFY changed)
    Q_PROPERTY(QString inputPass READ inputPass NOTIFY changed)
    Q_PROPERTY(QString inputMail READ inputMail NOTIFY changed)
    Q_PROPERTY(QString contactSupport READ contactSupport NOTIFY changed)
    Q_PROPERTY(QString logoutSuccess READ logoutSuccess NOTIFY changed)
    Q_PROPERTY(QString close READ close NOTIFY changed)
    Q_PROPERTY(QString loading READ loading NOTIFY changed)

public:
    explicit MessagesModel(AppModel* model, QObject* parent = nullptr);
    static MessagesModel* create(QQmlEngine* engine, QJSEngine*);

    QString noServer() const { return S::current().noServer(); }
    QString updateServerSuccess() const { return S::current().updateServerSuccess(); }
    QString updateServerFailed() const { return S::current().updateServerFailed(); }
    QString gettingServer() const { return S::current().gettingServer(); }
    QString buySubsWeb() const { return S::current().buySubsWeb(); }
    QString connected() const { return S::current().connected(); }
    QString loginFailed() const { return S::current().loginFailed(); }
    QString loginSuccess() const { return S::current().loginSuccess(); }
    QString requiredPass() const { return S::current().requiredPass(); }
    QString inputPass() const { return S::current().inputPass(); }
    QString inputMail() const { return S::current().inputMail(); }
    QString contactSupport() const { return S::current().contactSupport(); }
    QString logoutSuccess() const { return S::current().logoutSuccess(); }
    QString close() const { return S::current().close(); }
    QString loading() const { return S::current().loading(); }

Q_SIGNALS:
    void changed();
};
