import QtQuick 2.12

// One guided widget: the guide layer shows it over the widget whose tag is
// this element's object name, and sizes it to the widget.
Item {
    property string caption
    property string shortHelp
    property string longHelp

    visible: false
    Behavior on width { NumberAnimation { duration: 250 } }
    Behavior on height { NumberAnimation { duration: 250 } }
}
