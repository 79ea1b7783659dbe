// Where the user gets help: the support channels (Zalo, Telegram, WhatsApp,
// the hotlines), the product website and its privacy page, and the About
// screen's footer notice, all taken from the deployment settings. Links open
// in the desktop's own application for them; one that cannot be opened is
// named in a toast.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>

#include "common/json.h"

class DialogHub;
class QQmlEngine;
class QJSEngine;

class SupportModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // {key, label, subLabel, color, icon}, in display order.
    Q_PROPERTY(QVariantList channels READ channels NOTIFY changed)
    // {display, number, country}.
    Q_PROPERTY(QVariantList hotlines READ hotlines NOTIFY changed)
    Q_PROPERTY(QString website READ website NOTIFY changed)
    Q_PROPERTY(QString privacyUrl READ privacyUrl NOTIFY changed)
    Q_PROPERTY(QString footerNotice READ footerNotice NOTIFY changed)
    // The client's version name.
    Q_PROPERTY(QString versionName READ versionName CONSTANT)

public:
    // Asks the platform to open a link; false when it could not.
    using Opener = std::function<bool(const QUrl&)>;

    struct Hotline {
        QString display;
        QString number;
        QString country;
    };
    struct Settings {
        QString zalo, telegram, telegramHandle, whatsapp, website, footerNotice;
        std::vector<Hotline> hotlines;
    };
    // The "support" and "website" members of a deployment document; what is
    // missing or of another type stays empty.
    static Settings fromDeployment(const Json& document);

    // The hotline picker is asked of `dialogs` (not owned, outlives this).
    explicit SupportModel(DialogHub* dialogs, QObject* parent = nullptr);
    static SupportModel* create(QQmlEngine* engine, QJSEngine*);

    // Tests replace the deployment's values and the platform's opener.
    void setSettings(Settings settings);
    void setOpener(Opener opener);

    QVariantList channels() const;
    QVariantList hotlines() const;
    QString website() const { return settings_.website; }
    // The website's "privacy.html".
    QString privacyUrl() const;
    QString footerNotice() const { return settings_.footerNotice; }
    QString versionName() const;

    // launchUrlContact: opens the link outside the client; on failure the
    // toast "Không thể mở liên kết: " + the link. False when it failed.
    Q_INVOKABLE bool openLink(const QString& link);
    // The same for a link from outside the client (the update manifest's):
    // only an http or https address is opened.
    Q_INVOKABLE bool openWebLink(const QString& link);
    // A channel's action by key ("zalo", "telegram", "whatsapp"); "hotline"
    // asks the window for the hotline picker.
    Q_INVOKABLE void openChannel(const QString& key);
    // "tel:" + the number, through openLink.
    Q_INVOKABLE bool callHotline(const QString& number);

Q_SIGNALS:
    void changed();

private:
    DialogHub* dialogs_;
    Settings settings_;
    Opener opener_;
};
