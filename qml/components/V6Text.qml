import QtQuick
import OrvelVPN

// A text in one of the named styles (V6Type.styles).
Text {
    textFormat: Text.PlainText
    property string textStyle: "body"
    readonly property var styleSpec: V6Type.styles[textStyle] || V6Type.styles.body

    font: V6Type.font(textStyle)
    color: styleSpec.secondary ? Theme.textSecondary : Theme.textPrimary
    lineHeight: styleSpec.lineHeight || 1
    wrapMode: Text.NoWrap
}
