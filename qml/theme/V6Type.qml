pragma Singleton
import QtQuick

// The two type families and the named text styles. V6Text applies a style
// (font, default colour and line height) to a text.
QtObject {
    readonly property string uiFamily: "BeVietnamPro"
    readonly property string monoFamily: "IBMPlexMono"

    function ui(weight, size, letterSpacing) {
        return Qt.font({ family: uiFamily, weight: weight, pixelSize: size, letterSpacing: letterSpacing || 0 })
    }
    function mono(size, weight) {
        return Qt.font({ family: monoFamily, weight: weight === undefined ? 600 : weight, pixelSize: size })
    }

    // secondary: drawn in the text-secondary colour instead of text-primary.
    readonly property var styles: ({
        title:     { mono: false, weight: 800, size: 20 },
        h2:        { mono: false, weight: 800, size: 24, lineHeight: 1.1 },
        cardTitle: { mono: false, weight: 800, size: 17 },
        body:      { mono: false, weight: 500, size: 15 },
        bodyStrong:{ mono: false, weight: 700, size: 15 },
        sub:       { mono: false, weight: 500, size: 13, secondary: true },
        action:    { mono: false, weight: 800, size: 16 },
        section:   { mono: false, weight: 700, size: 12, secondary: true, letterSpacing: 0.6 },
        statLabel: { mono: false, weight: 700, size: 11, secondary: true, letterSpacing: 0.4 },
        statValue: { mono: true,  weight: 700, size: 21 },
        ping:      { mono: true,  weight: 600, size: 13, secondary: true }
    })

    function font(style) {
        const s = styles[style] || styles.body
        return s.mono ? mono(s.size, s.weight) : ui(s.weight, s.size, s.letterSpacing)
    }
}
