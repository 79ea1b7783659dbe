pragma Singleton
import QtQuick
import OrvelVPN

// Shadow tokens: colour (opacity included), offset down and blur.
QtObject {
    readonly property var soft: ({ color: Theme.softShadow, y: 12, blur: 24 })
    readonly property var card: ({ color: Theme.cardShadow, y: 8, blur: 16 })
}
