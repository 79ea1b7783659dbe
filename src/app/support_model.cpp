#include "app/support_model.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "app/app_services.h"
#include "app/dialog_hub.h"
#include "app/log.h"
#include "app/ui_translations.h"
#include "platform/device_info.h"
#include "service/toast.h"
#include "store/deployment.h"

namespace {

QString textOf(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}
}  // namespace

SupportModel::Settings SupportModel::fromDeployment(const Json& document) {
    Settings s;
    s.website = textOf(document, "website");
    const auto support = document.is_object() ? document.find("support") : document.end();
    if (!document.is_object() || support == document.end() || !support->is_object()) return s;
    s.zalo = textOf(*support, "zalo");
    s.telegram = textOf(*support, "telegram");
    s.telegramHandle = textOf(*support, "telegramHandle");
    s.whatsapp = textOf(*support, "whatsapp");
    s.footerNotice = textOf(*support, "aboutNotice");
    const auto hotlines = support->find("hotlines");
    if (hotlines != support->end() && hotlines->is_array()) {
        for (const Json& entry : *hotlines) {
            Hotline h{textOf(entry, "display"), textOf(entry, "number"), textOf(entry, "country")};
            if (!h.number.isEmpty()) s.hotlines.push_back(std::move(h));
        }
    }
    return s;
}

SupportModel::SupportModel(DialogHub* dialogs, QObject* parent)
    : QObject(parent),
      dialogs_(dialogs),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    try {
        settings_ = fromDeployment(Deployment::current()->document);
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "support settings:" << e.what();
    }
    connect(UiTranslations::notifier(), &UiLanguageNotifier::changed, this, &SupportModel::changed);
}

SupportModel* SupportModel::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).support());
}

void SupportModel::setSettings(Settings settings) {
    settings_ = std::move(settings);
    Q_EMIT changed();
}

void SupportModel::setOpener(Opener opener) {
    opener_ = std::move(opener);
}

QVariantList SupportModel::channels() const {
    auto channel = [](const char* key, const QString& label, const QString& sub, const char* color,
                      const char* icon) {
        return QVariantMap{{QStringLiteral("key"), QLatin1String(key)},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("subLabel"), sub},
                           {QStringLiteral("color"), QLatin1String(color)},
                           {QStringLiteral("icon"), QLatin1String(icon)}};
    };
    return {
        channel("zalo", QStringLiteral("Zalo"),
                QCoreApplication::translate("SupportModel", "Kênh chính · tiếng Việt"), "#FF0068FF",
                "message-circle"),
        channel("telegram", QStringLiteral("Telegram"),
                settings_.telegramHandle + QStringLiteral(" · русский / tiếng Việt"), "#FF0088CC",
                "send"),
        channel("whatsapp", QStringLiteral("WhatsApp"),
                QCoreApplication::translate("SupportModel", "Nhóm hỗ trợ"), "#FF25D366",
                "message-square"),
        channel("hotline", QStringLiteral("Hotline"),
                QCoreApplication::translate("SupportModel", "Gọi trực tiếp"), "#FFE50914", "phone"),
    };
}

QVariantList SupportModel::hotlines() const {
    QVariantList list;
    for (const Hotline& h : settings_.hotlines) {
        list.append(QVariantMap{{QStringLiteral("display"), h.display},
                                {QStringLiteral("number"), h.number},
                                {QStringLiteral("country"), h.country.toLower()}});
    }
    return list;
}

QString SupportModel::privacyUrl() const {
    QString base = settings_.website;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + QStringLiteral("privacy.html");
}

QString SupportModel::versionName() const {
    return applicationVersionName();
}

bool SupportModel::openWebLink(const QString& link) {
    const QString scheme = QUrl(link).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        Utils::showToast(QCoreApplication::translate("SupportModel", "Không thể mở liên kết: ") +
                         link);
        return false;
    }
    return openLink(link);
}

bool SupportModel::openLink(const QString& link) {
    const QUrl url(link);
    const bool opened = !link.isEmpty() && url.isValid() && opener_ && opener_(url);
    if (!opened) {
        qCInfo(lcApp) << "cannot open" << url.scheme() << "link";
        Utils::showToast(QCoreApplication::translate("SupportModel", "Không thể mở liên kết: ") +
                         link);
    }
    return opened;
}

void SupportModel::openChannel(const QString& key) {
    if (key == QLatin1String("zalo")) {
        openLink(settings_.zalo);
    } else if (key == QLatin1String("telegram")) {
        openLink(settings_.telegram);
    } else if (key == QLatin1String("whatsapp")) {
        openLink(settings_.whatsapp);
    } else if (key == QLatin1String("hotline")) {
        dialogs_->showHotlineDialog();
    }
}

bool SupportModel::callHotline(const QString& number) {
    return openLink(QStringLiteral("tel:") + number);
}
