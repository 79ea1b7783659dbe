#include "app/theme.h"

#include "app/app_model.h"
#include "app/app_services.h"

namespace {

using Palette = std::array<const char*, Theme::kRoleCount>;

// In the order of Theme::Role. Shadow and tint colours carry their opacity
// as #AARRGGBB.
constexpr Palette kLight = {
    "#D41835",   "#FFFFFF", "#D41835", "#FFFFFF",   "#12A15E",   "#FFFFFF",   "#FFFFFF",
    "#111827",   "#5E697D", "#F9FAFB", "#DEE2E8",   "#EAECF0",   "#D41835",   "#FFFFFF",
    "#F9FAFB",   "#D41835", "#FCEEF0", "#12A15E",   "#111827",   "#5E697D",   "#FFFFFF",
    "#DEE2E8",   "#EAECF0", "#E7E9EE", "#0F000000", "#0D000000", "#1F000000", "#21000000",
    "#4712A15E", "#FFFFFF", "#111827", "#D41835",   "#5E697D",   "#12A15E"};
constexpr Palette kDark = {
    "#D41835",   "#FFFFFF", "#EC5168",   "#101828",   "#12A15E",   "#FFFFFF",   "#162137",
    "#F2F4F7",   "#98A2B3", "#162137",   "#232E45",   "#232E45",   "#EC5168",   "#101828",
    "#101828",   "#EC5168", "#1AEC5168", "#12A15E",   "#F2F4F7",   "#98A2B3",   "#162137",
    "#232E45",   "#232E45", "#232E45",   "#52000000", "#3D000000", "#73000000", "#21000000",
    "#4712A15E", "#162137", "#F2F4F7",   "#EC5168",   "#98A2B3",   "#12A15E"};

QColor mix(const QColor& a, const QColor& b, qreal t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
}  // namespace

Theme::Theme(AppModel* model, QObject* parent) : QObject(parent), model_(model) {
    dark_ = model_->isDarkMode();
    darkness_ = dark_ ? 1 : 0;
    fade_.setDuration(kFadeMs);
    fade_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        darkness_ = value.toReal();
        Q_EMIT paletteChanged();
    });
    connect(&fade_, &QVariantAnimation::stateChanged, this, &Theme::animatingChanged);
    connect(model_, &AppModel::changed, this, &Theme::follow);
}

Theme* Theme::create(QQmlEngine* engine, QJSEngine*) {
    return AppServices::serve(AppServices::of(engine).theme());
}

QColor Theme::lightColor(Role role) {
    return QColor::fromString(QLatin1String(kLight[static_cast<size_t>(role)]));
}

QColor Theme::darkColor(Role role) {
    return QColor::fromString(QLatin1String(kDark[static_cast<size_t>(role)]));
}

QColor Theme::color(Role role) const {
    return mix(lightColor(role), darkColor(role), darkness_);
}

QColor Theme::fixed(Role role, bool dark) const {
    return dark ? darkColor(role) : lightColor(role);
}

bool Theme::animating() const {
    return fade_.state() == QAbstractAnimation::Running;
}

void Theme::follow() {
    const bool dark = model_->isDarkMode();
    if (dark == dark_) return;
    dark_ = dark;
    Q_EMIT darkChanged();
    fade_.stop();
    fade_.setStartValue(darkness_);
    fade_.setEndValue(dark ? 1.0 : 0.0);
    fade_.start();
}
