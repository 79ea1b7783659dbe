import QtQuick
import OrvelVPN

// The chosen location: flag (a country, or the automatic-choice icons), title, a green dot and subtitle, and a "Đổi"
// button that calls changeCallback.
OrvelCard {
    id: pinned
    property string flag: ""
    property string title: ""
    property string subtitle: ""
    property var changeCallback: null

    padding: 14
    implicitHeight: 72

    Row {
        anchors.fill: parent
        spacing: 12

        FlagIcon {
            objectName: "locationFlag"
            anchors.verticalCenter: parent.verticalCenter
            flag: pinned.flag
            size: 34
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 34 - change.width - 2 * parent.spacing
            spacing: 3
            V6Text {
                width: parent.width
                textStyle: "bodyStrong"
                text: pinned.title
                elide: Text.ElideRight
                maximumLineCount: 1
                color: pinned.dark === Theme.dark ? Theme.textPrimary : Theme.fixed(Theme.TextPrimary, pinned.dark)
            }
            Row {
                width: parent.width
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: Theme.success
                }
                V6Text {
                    width: parent.width - 13
                    textStyle: "sub"
                    text: pinned.subtitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: pinned.dark === Theme.dark ? Theme.textSecondary : Theme.fixed(Theme.TextSecondary, pinned.dark)
                }
            }
        }
        V6Text {
            id: change
            objectName: "changeAction"
            anchors.verticalCenter: parent.verticalCenter
            textStyle: "action"
            text: qsTr("Đổi")
            color: pinned.dark === Theme.dark ? Theme.accent : Theme.fixed(Theme.Accent, pinned.dark)
            TapHandler {
                onTapped: if (typeof pinned.changeCallback === "function") pinned.changeCallback()
            }
            KeyTarget {
                objectName: "changeKey"
                name: qsTr("Đổi vị trí")
                description: pinned.title
                radius: 6
                onActivated: if (typeof pinned.changeCallback === "function") pinned.changeCallback()
            }
        }
    }
}
