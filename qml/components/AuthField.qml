import QtQuick
import QtQuick.Controls.Basic
import OrvelVPN

// The input of the account screens: a rounded box with a borderless input,
// an optional floating label, a hint, an optional trailing control (eye or
// code button, at least 44 × 44) and the error 8 below the box.
Item {
    id: field
    property alias text: input.text
    property alias input: input
    property string hint: ""
    property string label: ""
    property bool hidden: false
    // Input method hints (e-mail, digits) and the Enter key's action.
    property int keyboard: Qt.ImhNone
    property int action: Qt.EnterKeyDefault
    property string error: ""
    default property alias trailing: trailingSlot.data

    signal edited(string text)
    signal submitted()

    implicitWidth: 320
    implicitHeight: box.height + (error !== "" ? 8 + errorText.implicitHeight : 0)

    SoftShadow {
        anchors.fill: box
        radius: 24
        blur: V6Shadow.card.blur
        offsetY: V6Shadow.card.y
        color: Theme.cardShadow
    }
    Rectangle {
        id: box
        width: parent.width
        height: 68
        radius: 24
        color: Theme.card

        readonly property bool labelUp: input.activeFocus || input.text !== ""

        Text {
            textFormat: Text.PlainText
            id: floating
            visible: field.label !== ""
            x: 20
            y: box.labelUp ? 12 : (box.height - height) / 2
            text: field.label
            color: Theme.textSecondary
            font: V6Type.ui(box.labelUp ? 700 : 500, box.labelUp ? 12 : 15)
            Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        }

        TextField {
            id: input
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: trailingSlot.left
            anchors.rightMargin: 8
            y: field.label !== "" ? 28 : (box.height - height) / 2
            height: field.label !== "" ? 32 : 44
            padding: 0
            background: null
            color: Theme.textPrimary
            font: V6Type.ui(600, 15)
            selectByMouse: true
            echoMode: field.hidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            inputMethodHints: field.keyboard
            EnterKey.type: field.action
            placeholderText: field.label === "" || box.labelUp ? field.hint : ""
            placeholderTextColor: Theme.textSecondary
            verticalAlignment: TextInput.AlignVCenter
            Accessible.name: field.label !== "" ? field.label : field.hint
            Accessible.description: field.error
            onTextEdited: field.edited(text)
            onAccepted: field.submitted()
        }

        Row {
            id: trailingSlot
            anchors.right: parent.right
            anchors.rightMargin: children.length > 0 ? 10 : 12
            anchors.verticalCenter: parent.verticalCenter
            height: Math.max(44, implicitHeight)
        }
    }

    Text {
        textFormat: Text.PlainText
        id: errorText
        objectName: "fieldError"
        visible: field.error !== ""
        anchors.top: box.bottom
        anchors.topMargin: 8
        x: 20
        width: parent.width - 40
        text: field.error
        color: Theme.error
        font: V6Type.ui(800, 13)
        wrapMode: Text.WordWrap
    }
}
