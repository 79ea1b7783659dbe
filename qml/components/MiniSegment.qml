import QtQuick
import OrvelVPN

// A small segmented control: the options side by side on a track, the chosen
// one raised in the card colour. `interactive: false` draws it at half
// opacity and ignores every input.
Item {
    id: seg
    property var options: []
    property int currentIndex: 0
    // The option in effect. It differs from the one shown when what is in
    // effect has no option here: a tap on the shown one then applies it.
    property int activeIndex: currentIndex
    property bool interactive: true
    property string accessibleName: ""
    signal activated(int index)

    implicitWidth: row.implicitWidth + 6
    implicitHeight: 32
    opacity: interactive ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.segmentTrack
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            model: seg.options
            delegate: Item {
                objectName: "segment" + index
                width: Math.max(label.implicitWidth + 20, 44)
                height: seg.height - 6
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: Theme.card
                    visible: index === seg.currentIndex
                    border.width: 1
                    border.color: Theme.border
                }
                Text {
                    id: label
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: modelData
                    font: V6Type.ui(index === seg.currentIndex ? 800 : 600, 12)
                    color: index === seg.currentIndex ? Theme.accent : Theme.textSecondary
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: seg.interactive
                    onClicked: if (index !== seg.activeIndex) seg.activated(index)
                }
                KeyTarget {
                    enabled: seg.interactive
                    visible: seg.interactive
                    name: seg.accessibleName + " " + modelData
                    role: Accessible.RadioButton
                    checkable: true
                    checked: index === seg.currentIndex
                    radius: height / 2
                    onActivated: if (index !== seg.activeIndex) seg.activated(index)
                }
            }
        }
    }
}
