// The window's palette: the colour roles of the light and dark themes and
// the design tokens, as one QML singleton. A change of theme moves every
// colour from one palette to the other over 200 ms, driven by one value
// (darkness, 0 = light, 1 = dark), so the whole window fades together.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QVariantAnimation>

#include <array>

class AppModel;
class QQmlEngine;
class QJSEngine;

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The theme being shown or faded to.
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(qreal darkness READ darkness NOTIFY paletteChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY paletteChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY paletteChanged)
    Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY paletteChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY paletteChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY paletteChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY paletteChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY paletteChanged)
    Q_PROPERTY(QColor error READ error NOTIFY paletteChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY paletteChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY paletteChanged)
    Q_PROPERTY(QColor success READ success NOTIFY paletteChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY paletteChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor card READ card NOTIFY paletteChanged)
    Q_PROPERTY(QColor border READ border NOTIFY paletteChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY paletteChanged)
    Q_PROPERTY(QColor segmentTrack READ segmentTrack NOTIFY paletteChanged)
    Q_PROPERTY(QColor softShadow READ softShadow NOTIFY paletteChanged)
    Q_PROPERTY(QColor cardShadow READ cardShadow NOTIFY paletteChanged)
    Q_PROPERTY(QColor toastShadow READ toastShadow NOTIFY paletteChanged)
    Q_PROPERTY(QColor knobShadow READ knobShadow NOTIFY paletteChanged)
    Q_PROPERTY(QColor successGlow READ successGlow NOTIFY paletteChanged)
    Q_PROPERTY(QColor toastBackground READ toastBackground NOTIFY paletteChanged)
    Q_PROPERTY(QColor toastText READ toastText NOTIFY paletteChanged)
    Q_PROPERTY(QColor toastErrIcon READ toastErrIcon NOTIFY paletteChanged)
    Q_PROPERTY(QColor toastInfoIcon READ toastInfoIcon NOTIFY paletteChanged)
    Q_PROPERTY(QColor toastSuccessIcon READ toastSuccessIcon NOTIFY paletteChanged)
    // Colours that are the same in both themes, so they never fade.
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor knob READ knob CONSTANT)
    Q_PROPERTY(QColor logoTile READ logoTile CONSTANT)
    Q_PROPERTY(QColor logoTileDark READ logoTileDark CONSTANT)
    Q_PROPERTY(QColor actionGreen READ actionGreen CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QColor scrimStrong READ scrimStrong CONSTANT)
    Q_PROPERTY(QColor scrimSoft READ scrimSoft CONSTANT)
    Q_PROPERTY(QColor scrimSheet READ scrimSheet CONSTANT)

public:
    enum class Role {
        Primary,
        OnPrimary,
        Secondary,
        OnSecondary,
        Tertiary,
        OnTertiary,
        Surface,
        OnSurface,
        OnSurfaceVariant,
        SurfaceContainerHighest,
        Outline,
        OutlineVariant,
        Error,
        OnError,
        PageBackground,
        Accent,
        AccentTint,
        Success,
        TextPrimary,
        TextSecondary,
        Card,
        Border,
        Divider,
        SegmentTrack,
        SoftShadow,
        CardShadow,
        ToastShadow,
        KnobShadow,
        SuccessGlow,
        ToastBackground,
        ToastText,
        ToastErrIcon,
        ToastInfoIcon,
        ToastSuccessIcon,
        Count
    };
    Q_ENUM(Role)
    static constexpr int kRoleCount = static_cast<int>(Role::Count);
    static constexpr int kFadeMs = 200;

    // Follows `model` (not owned); starts on its current theme without a fade.
    explicit Theme(AppModel* model, QObject* parent = nullptr);

    static Theme* create(QQmlEngine* engine, QJSEngine*);

    // The colour of a role in one theme, and as currently shown.
    static QColor lightColor(Role role);
    static QColor darkColor(Role role);
    QColor color(Role role) const;
    // A role in a given variant, for components drawn in a variant other
    // than the window's (their dark flag differs from `dark`).
    Q_INVOKABLE QColor fixed(Theme::Role role, bool dark) const;

    bool dark() const { return dark_; }
    qreal darkness() const { return darkness_; }
    bool animating() const;

    QColor primary() const { return color(Role::Primary); }
    QColor onPrimary() const { return color(Role::OnPrimary); }
    QColor secondary() const { return color(Role::Secondary); }
    QColor onSecondary() const { return color(Role::OnSecondary); }
    QColor tertiary() const { return color(Role::Tertiary); }
    QColor onTertiary() const { return color(Role::OnTertiary); }
    QColor surface() const { return color(Role::Surface); }
    QColor onSurface() const { return color(Role::OnSurface); }
    QColor onSurfaceVariant() const { return color(Role::OnSurfaceVariant); }
    QColor surfaceContainerHighest() const { return color(Role::SurfaceContainerHighest); }
    QColor outline() const { return color(Role::Outline); }
    QColor outlineVariant() const { return color(Role::OutlineVariant); }
    QColor error() const { return color(Role::Error); }
    QColor onError() const { return color(Role::OnError); }
    QColor pageBackground() const { return color(Role::PageBackground); }
    QColor accent() const { return color(Role::Accent); }
    QColor accentTint() const { return color(Role::AccentTint); }
    QColor success() const { return color(Role::Success); }
    QColor textPrimary() const { return color(Role::TextPrimary); }
    QColor textSecondary() const { return color(Role::TextSecondary); }
    QColor card() const { return color(Role::Card); }
    QColor border() const { return color(Role::Border); }
    QColor divider() const { return color(Role::Divider); }
    QColor segmentTrack() const { return color(Role::SegmentTrack); }
    QColor softShadow() const { return color(Role::SoftShadow); }
    QColor cardShadow() const { return color(Role::CardShadow); }
    QColor toastShadow() const { return color(Role::ToastShadow); }
    QColor knobShadow() const { return color(Role::KnobShadow); }
    QColor successGlow() const { return color(Role::SuccessGlow); }
    QColor toastBackground() const { return color(Role::ToastBackground); }
    QColor toastText() const { return color(Role::ToastText); }
    QColor toastErrIcon() const { return color(Role::ToastErrIcon); }
    QColor toastInfoIcon() const { return color(Role::ToastInfoIcon); }
    QColor toastSuccessIcon() const { return color(Role::ToastSuccessIcon); }

    // Text and marks on an accent or green fill.
    QColor onAccent() const { return QColor::fromRgba(0xFFFFFFFF); }
    // The knob of a switch or toggle.
    QColor knob() const { return QColor::fromRgba(0xFFFFFFFF); }
    // The logo's tile, light and dark variants.
    QColor logoTile() const { return QColor::fromRgba(0xFFFFFFFF); }
    QColor logoTileDark() const { return QColor::fromRgba(0xFF101828); }
    // Green fills and icons of an action (install, call).
    QColor actionGreen() const { return QColor::fromRgba(0xFF12A15E); }
    // A warning level: a slow server, a plan running low.
    QColor warning() const { return QColor::fromRgba(0xFFF59E0B); }
    // The dimming behind modal sheets and dialogs, by strength.
    QColor scrim() const { return QColor::fromRgba(0x73000000); }
    QColor scrimStrong() const { return QColor::fromRgba(0x8C000000); }
    QColor scrimSoft() const { return QColor::fromRgba(0x59000000); }
    QColor scrimSheet() const { return QColor::fromRgba(0x66000000); }

Q_SIGNALS:
    void paletteChanged();
    void darkChanged();
    void animatingChanged();

private:
    void follow();

    AppModel* model_;
    QVariantAnimation fade_;
    bool dark_ = false;
    qreal darkness_ = 0;
};
